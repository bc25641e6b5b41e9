#!/usr/bin/env bash
# The layering check on a small checkout of its own: a platform header that
# includes the framework, a framework file that includes the game and a
# platform test that includes its service pass or fail as they should.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
git init -q .
mkdir -p scripts platform/engine platform/realtime framework selection servers/relay
cp "$here/check-layers" scripts/
echo '#pragma once' > framework/Fight.h
echo '#pragma once' > selection/Screen.h
echo '#pragma once' > servers/relay/Relay.h
printf '#include "engine/Log.h"\n#include <vector>\n' > platform/engine/Scene.h
echo '#pragma once' > platform/engine/Log.h
printf '#include "Relay.h"\n' > platform/realtime/Client_test.cpp
git add -A

scripts/check-layers > /dev/null || { echo "a clean tree was refused"; exit 1; }

printf '#include "framework/Fight.h"\n' >> platform/engine/Scene.h
printf '#include "selection/Screen.h"\n' >> framework/Fight.h
printf '#include "Relay.h"\n' > platform/realtime/Client.cpp
if scripts/check-layers 2> errors.txt; then
  echo "includes that reach up were let through"
  exit 1
fi
for expected in \
  "platform/engine/Scene.h:3: includes framework/Fight.h" \
  "framework/Fight.h:2: includes selection/Screen.h" \
  "platform/realtime/Client.cpp:1: includes servers/relay/Relay.h" \
  "3 include(s) reach above their layer"; do
  grep -qF "$expected" errors.txt || { echo "missing: $expected"; cat errors.txt; exit 1; }
done
if grep -q "Client_test.cpp" errors.txt; then
  echo "a platform test that includes its service was refused"
  exit 1
fi
echo "check-layers: refuses what reaches up and lets the rest through"
