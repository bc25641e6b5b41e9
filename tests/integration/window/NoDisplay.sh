#!/usr/bin/env bash
# NoDisplay.sh FIGHTGAME: with no display, or with no OpenGL 3.3 (Mesa told to
# offer less), a player's window cannot open: one line naming --headless,
# exit code 2, and none of the embedded services started.
set -uo pipefail
fightgame=$1
check() {
  local what=$1
  shift
  out=$(env "$@" "$fightgame" 2>err.log)
  rc=$?
  err=$(cat err.log)
  echo "$what: $err"
  [ "$rc" = 2 ] || { echo "$what: exit code $rc, expected 2"; exit 1; }
  [ "$(echo "$err" | wc -l)" = 1 ] || { echo "$what: expected one line"; exit 1; }
  [[ "$err" == *--headless* ]] || { echo "$what: the line should name --headless"; exit 1; }
  [[ "$out" != *embedded* ]] || { echo "$what: a service was started: $out"; exit 1; }
}
check "no display" -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER
check "no OpenGL 3.3" SDL_VIDEODRIVER=offscreen MESA_GL_VERSION_OVERRIDE=3.0 SDL_AUDIODRIVER=dummy
