#!/usr/bin/env bash
# WindowChecksums.sh FIGHTGAME SCRIPT [fightgame options...]
# The same fight script, headless and in a window: drawing and sound must not
# change the simulation, so both print the same state checksums.
set -euo pipefail
fightgame=$1 script=$2
shift 2
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
headless=$("$fightgame" --headless --script "$script" "$@" | grep 'checksum = ')
windowed=$("$fightgame" --window --script "$script" "$@" | grep 'checksum = ')
echo "$windowed"
if [ "$(echo "$headless" | sort -u | wc -l)" -lt 3 ]; then
  echo "the script should reach at least three different states"
  exit 1
fi
if [ "$headless" != "$windowed" ]; then
  echo "headless:"
  echo "$headless"
  echo "the window reached other states than headless"
  exit 1
fi
