#!/usr/bin/env bash
# ScreenshotTest.sh FIGHTGAME CHECK OUTDIR REFDIR SCRIPT [fightgame options...]
# Plays SCRIPT in a window on SDL's offscreen driver (its `screenshot` lines
# write into OUTDIR), then checks that every picture it took is not blank and
# looks like its reference in REFDIR (same file name) when there is one. With
# FG_REFRESH_REFERENCES=1 it writes the references instead.
set -euo pipefail
fightgame=$1 check=$2 out=$3 refs=$4 script=$5
shift 5
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# Its own data folder: the start-up scene's embedded gamesite keeps accounts there.
export XDG_DATA_HOME="$out/data" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# In the sanitizer build, LeakSanitizer's scan at exit can crash on the dynamic TLS that the
# GL driver's libraries (loaded and unloaded by SDL) leave behind in the main thread ("Tracer
# caught signal 11" after "DTLS ... at 0x...1151"), depending on where the run's files lie.
# These runs check pictures; every other test, the headless game's included, still checks
# for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$fightgame" --window --script "$script" "$@" > run.log 2>&1 || { cat run.log; exit 1; }
shots=$(sed -n 's/^screenshot: //p' run.log)
if [ -z "$shots" ]; then
  echo "the script took no screenshot"
  cat run.log
  exit 1
fi
refresh=()
[ "${FG_REFRESH_REFERENCES:-}" = 1 ] && refresh=(--refresh) && mkdir -p "$refs"
for shot in $shots; do "$check" "$shot" --reference "$refs/$(basename "$shot")" "${refresh[@]}"; done
