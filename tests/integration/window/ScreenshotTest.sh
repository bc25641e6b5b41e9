#!/usr/bin/env bash
# ScreenshotTest.sh FIGHTGAME CHECK OUTDIR SCRIPT [fightgame options...]
# Plays SCRIPT in a window on SDL's offscreen driver (its `screenshot` lines
# write into OUTDIR), then checks that every picture it took is not blank.
set -euo pipefail
fightgame=$1 check=$2 out=$3 script=$4
shift 4
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# Its own data folder: the start-up scene's embedded gamesite keeps accounts there.
export XDG_DATA_HOME="$out/data" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
"$fightgame" --window --script "$script" "$@" > run.log 2>&1 || { cat run.log; exit 1; }
shots=$(sed -n 's/^screenshot: //p' run.log)
if [ -z "$shots" ]; then
  echo "the script took no screenshot"
  cat run.log
  exit 1
fi
for shot in $shots; do "$check" "$shot"; done
