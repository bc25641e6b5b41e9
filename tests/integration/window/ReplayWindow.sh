#!/usr/bin/env bash
# ReplayWindow.sh FIGHTGAME OUTDIR RECORD_SCRIPT WATCH_SCRIPT
# A fight is played and saved as a replay; --replays lists it, and the replay
# plays in the window, with the watching player's controls, to the same end,
# with every stored hash agreeing, as headless.
set -euo pipefail
fightgame=$1 out=$2 record=$3 watch=$4
rm -rf "$out"
mkdir -p "$out"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
"$fightgame" --headless --scene fight --p2 script --script "$record" --data-dir "$out" > "$out/record.log"
list=$("$fightgame" --replays --data-dir "$out")
echo "$list"
file=$(echo "$list" | head -1 | cut -d' ' -f1)
if [ ! -f "$file" ]; then
  echo "--replays did not list the saved replay"
  exit 1
fi
headless=$("$fightgame" --headless --replay "$file" | sed -n 's/^.*: \(the replay played .*\)$/\1/p')
windowed=$("$fightgame" --window --script "$watch" --replay "$file" --data-dir "$out" | sed -n 's/^log: \(the replay played .*\)$/\1/p')
echo "headless: $headless"
echo "window:   $windowed"
case "$headless" in
  *unverified*|"") echo "the replay should check stored hashes"; exit 1 ;;
esac
if [ "$headless" != "$windowed" ]; then
  echo "the window's replay ended otherwise than headless"
  exit 1
fi
# A file name that holds control characters is listed with them escaped.
cp "$file" "$(dirname "$file")/fight-$(printf '\033')[2J.replay"
"$fightgame" --replays --data-dir "$out" > "$out/list.log"
grep -q 'fight-\\x1b\[2J\.replay' "$out/list.log" || { cat -v "$out/list.log"; echo "a name was listed raw"; exit 1; }
# A file that is not a replay is refused before any window opens.
echo "not a replay" > "$out/bad.replay"
if "$fightgame" --window --replay "$out/bad.replay" 2> "$out/bad.log"; then
  echo "a made-up replay was played"
  exit 1
fi
grep -q "bad.replay" "$out/bad.log" || { cat "$out/bad.log"; exit 1; }
