#!/usr/bin/env bash
# The match's rules from the command line and the preferences, through the
# real client: the command line wins, a value out of range is clamped with
# one warning naming the setting, and the fight plays by what was read.
# Usage: MatchRules_test.sh FIGHTGAME
set -u
fightgame=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check NAME WANTED-LINE OUTPUT
  if ! grep -qxF -- "$2" "$3"; then
    echo "FAILED: $1: no line '$2' in:"
    cat "$3"
    failed=1
  fi
}
printf 'frames 3\nprint Round roundsToWin\nprint //Battle/timerText text\nprint Player2 cpuLevel\n' > "$work/rules.txt"

# Out of range on the command line: clamped, one warning each.
timeout 60 "$fightgame" --headless --scene fight --data-dir "$work/a" --rounds-to-win 9 --round-seconds 45 \
  --cpu-level expert --script "$work/rules.txt" > "$work/out" 2>&1
check "clamped rounds" "Round roundsToWin = 5" "$work/out"
check "nearest round length" "//Battle/timerText text = 30" "$work/out"
check "unknown level" "Player2 cpuLevel = normal" "$work/out"
for setting in roundsToWin roundSeconds cpuLevel; do
  count=$(grep -c "^warning: $setting " "$work/out")
  if [ "$count" -ne 1 ]; then echo "FAILED: $count warnings for $setting"; cat "$work/out"; failed=1; fi
done

# From the preferences, and the command line over them.
mkdir -p "$work/b"
printf '{"roundsToWin": 3, "roundSeconds": "unlimited", "cpuLevel": "hard"}\n' > "$work/b/preferences.json"
timeout 60 "$fightgame" --headless --scene fight --data-dir "$work/b" --script "$work/rules.txt" > "$work/out" 2>&1
check "preference rounds" "Round roundsToWin = 3" "$work/out"
check "no time limit" "//Battle/timerText text = --" "$work/out"
check "preference level" "Player2 cpuLevel = hard" "$work/out"
timeout 60 "$fightgame" --headless --scene fight --data-dir "$work/b" --rounds-to-win 1 --script "$work/rules.txt" > "$work/out" 2>&1
check "command line first" "Round roundsToWin = 1" "$work/out"
exit $failed
