# Sourced by the scripts that make game processes meet online.
#
# start_services NAME makes a fresh work folder "$work" (removed on exit,
# together with every process whose id is in "$pids"), starts one gamesite
# and one relay on loopback, and sets "$site", "$ca" and "$relay_address"
# once both listen.
# fail MESSAGE prints the message and the last lines of every *.out file in
# the work folder, then exits 1.
# wait_for_line FILE PATTERN SECONDS waits until FILE has a line matching
# PATTERN, for at most SECONDS.
# wait_for_line_of PID FILE PATTERN SECONDS does the same, but gives up as
# soon as process PID (the one writing FILE) has ended without the line.

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAILED: $*"
  for f in "$work"/*.out; do
    [ -f "$f" ] || continue
    echo "---- last lines of $(basename "$f")"
    tail -n 40 "$f"
  done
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

wait_for_line_of() {
  local pid=$1 file=$2 pattern=$3 tenths=$(($4 * 10))
  for ((i = 0; i < tenths; ++i)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { grep -q -- "$pattern" "$file" 2>/dev/null; return; }
    sleep 0.1
  done
  return 1
}

start_services() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/fightgame-$1-XXXXXX") || exit 1
  "$gamesite" --data-dir "$work/gamesite" >"$work/gamesite.out" 2>&1 &
  pids+=($!)
  "$relay" --listen 127.0.0.1:0 >"$work/relay.out" 2>&1 &
  pids+=($!)
  wait_for_line "$work/gamesite.out" '^ca-file ' 20 || fail "gamesite did not start"
  wait_for_line "$work/relay.out" '^listening ' 20 || fail "relay did not start"
  site=$(sed -n 's/^listening //p' "$work/gamesite.out" | head -n 1)
  ca=$(sed -n 's/^ca-file //p' "$work/gamesite.out" | head -n 1)
  relay_address=$(sed -n 's/^listening //p' "$work/relay.out" | head -n 1)
}
