#!/usr/bin/env bash
# NoDisplay.sh FIGHTGAME: with no display, a player's window cannot open: one
# line naming --headless, exit code 2, and no service started.
set -uo pipefail
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$1" 2>err.log)
rc=$?
err=$(cat err.log)
echo "$err"
[ "$rc" = 2 ] || { echo "exit code $rc, expected 2"; exit 1; }
[ "$(echo "$err" | wc -l)" = 1 ] || { echo "expected one line"; exit 1; }
[[ "$err" == *--headless* ]] || { echo "the line should name --headless"; exit 1; }
[[ "$out" != *embedded* ]] || { echo "a service was started: $out"; exit 1; }
