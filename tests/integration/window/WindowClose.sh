#!/usr/bin/env bash
# WindowClose.sh FIGHTGAME GAMESITE RELAY SCRIPT_FOLDER
# Ann hosts an online match in a window (offscreen driver), Bob joins it
# headless; then Ann's window is closed (SDL turns SIGTERM into the close
# request) and Bob's game must show the connection-lost screen at once.
set -u
fightgame=$1 gamesite=$2 relay=$3 scripts=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/fightgame-window-close-XXXXXX") || exit 1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for f in "$work"/*.out; do echo "---- $(basename "$f")"; tail -n 30 "$f"; done
  exit 1
}
wait_for_line() {
  local file=$1 pattern=$2 tenths=$(($3 * 10))
  for ((i = 0; i < tenths; ++i)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
"$gamesite" --data-dir "$work/gamesite" >"$work/gamesite.out" 2>&1 &
pids+=($!)
"$relay" --listen 127.0.0.1:0 >"$work/relay.out" 2>&1 &
pids+=($!)
wait_for_line "$work/gamesite.out" '^ca-file ' 20 || fail "gamesite did not start"
wait_for_line "$work/relay.out" '^listening ' 20 || fail "relay did not start"
site=$(sed -n 's/^listening //p' "$work/gamesite.out" | head -n 1)
ca=$(sed -n 's/^ca-file //p' "$work/gamesite.out" | head -n 1)
relay_address=$(sed -n 's/^listening //p' "$work/relay.out" | head -n 1)
common=(--realtime --scene startup --site "$site" --ca "$ca" --relay "$relay_address")

SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$fightgame" --window "${common[@]}" \
  --script "$scripts/close-host.txt" --data-dir "$work/ann" >"$work/ann.out" 2>&1 &
ann=$!
pids+=($ann)
wait_for_line "$work/ann.out" '^//SearchMatch waitingForOpponent = true' 45 || fail "Ann did not come to host a match"
"$fightgame" --headless "${common[@]}" --script "$scripts/close-joiner.txt" --data-dir "$work/bob" >"$work/bob.out" 2>&1 &
bob=$!
pids+=($bob)
wait_for_line "$work/ann.out" '^//FightFramework currentScreen = CharacterSelection' 40 || fail "the two did not meet"
wait_for_line "$work/bob.out" '^//FightFramework currentScreen = CharacterSelection' 20 || fail "Bob did not join"
kill -TERM $ann
wait $bob || fail "Bob's game did not show the connection-lost screen at once"
wait $ann
grep -h '^//FightFramework currentScreen = ConnectionLost' "$work/bob.out"
grep -q 'the window was closed' "$work/ann.out" || fail "Ann's window did not take the close request"
echo "Ann closed her window; Bob saw the connection lost at once"
