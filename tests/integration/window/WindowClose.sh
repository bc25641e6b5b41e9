#!/usr/bin/env bash
# WindowClose.sh FIGHTGAME GAMESITE RELAY SCRIPT_FOLDER
# Ann hosts an online match in a window (offscreen driver), Bob joins it
# headless; then Ann's window is closed (SDL turns SIGTERM into the close
# request) and Bob's game must show the connection-lost screen at once: within
# a few seconds of the close, which the test tells Bob's script through the
# file ann-closed in the work folder, where Bob runs.
set -u
fightgame=$1 gamesite=$2 relay=$3 scripts=$4
. "$(dirname "$0")/../Services.sh"
start_services window-close
common=(--realtime --scene startup --site "$site" --ca "$ca" --relay "$relay_address")

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$fightgame" --window "${common[@]}" \
  --script "$scripts/close-host.txt" --data-dir "$work/ann" >"$work/ann.out" 2>&1 &
ann=$!
pids+=($ann)
wait_for_line "$work/ann.out" '^//SearchMatch waitingForOpponent = true' 45 || fail "Ann did not come to host a match"
(cd "$work" && exec "$fightgame" --headless "${common[@]}" --script "$scripts/close-joiner.txt" \
  --data-dir "$work/bob") >"$work/bob.out" 2>&1 &
bob=$!
pids+=($bob)
wait_for_line "$work/ann.out" '^//FightFramework currentScreen = CharacterSelection' 40 || fail "the two did not meet"
wait_for_line "$work/bob.out" '^//FightFramework currentScreen = CharacterSelection' 20 || fail "Bob did not join"
kill -TERM $ann
touch "$work/ann-closed"
wait $bob || fail "Bob's game did not show the connection-lost screen at once"
wait $ann
grep -h '^//FightFramework currentScreen = ConnectionLost' "$work/bob.out"
grep -q 'the window was closed' "$work/ann.out" || fail "Ann's window did not take the close request"
echo "Ann closed her window; Bob saw the connection lost at once"
