#!/usr/bin/env bash
# A training session recorded through the runner (the authored training
# script: settings from the menu, a recording played back, resets, a throw,
# frame by frame) plays back in the replay checker with every stored hash agreeing.
# Usage: TrainingSession.sh FIGHTGAME CHECKER SCRIPT WORK_DIR
set -euo pipefail
fightgame=$1 checker=$2 script=$3 work=$4

rm -rf "$work"
mkdir -p "$work"
"$fightgame" --headless --scene training --script "$script" --data-dir "$work/data" > "$work/session.log"
replays=("$work"/data/replays/*.replay)
if [ ${#replays[@]} -ne 1 ] || [ ! -f "${replays[0]}" ]; then
  echo "the session saved ${#replays[@]} replays, not one" >&2
  exit 1
fi
"$checker" "${replays[0]}" | tee "$work/check.log"
grep -Eq "ok: the replay played [0-9]+ frames; all [0-9]+ stored hashes agree; a training session" "$work/check.log"
