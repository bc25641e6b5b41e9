#!/usr/bin/env bash
# PlayerWindow.sh FIGHTGAME OUTDIR: `fightgame` with no flags opens the window
# on the start-up scene with its embedded services and passes the version
# check; asked to stop (as closing the window does), it ends cleanly and
# takes its services with it. A preferences file it cannot use is named in
# one warning, however many parts of the game read it.
set -uo pipefail
fightgame=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
export XDG_DATA_HOME="$out/data" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -p "$out/data/fightgame"
printf '{"username": "ann", ' > "$out/data/fightgame/preferences.json"
"$fightgame" > "$out/run.log" 2>&1 &
pid=$!
for _ in $(seq 300); do
  grep -q "Version Check Success" "$out/run.log" && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Version Check Success" "$out/run.log"; then
  kill $pid 2>/dev/null
  cat "$out/run.log"
  echo "the start-up scene did not pass its version check"
  exit 1
fi
children=$(pgrep -P $pid)
[ -n "$children" ] || { echo "no embedded services"; kill $pid; exit 1; }
kill -TERM $pid
wait $pid
rc=$?
[ "$rc" = 0 ] || { cat "$out/run.log"; echo "exit code $rc"; exit 1; }
for child in $children; do
  for _ in $(seq 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$child" 2>/dev/null; then
    echo "service $child is still running"
    kill "$child"
    exit 1
  fi
done
grep "embedded" "$out/run.log"
warnings=$(grep -c "preferences file .*preferences.json is not JSON" "$out/run.log")
[ "$warnings" = 1 ] || { cat "$out/run.log"; echo "$warnings warnings about the damaged preferences, not one"; exit 1; }
