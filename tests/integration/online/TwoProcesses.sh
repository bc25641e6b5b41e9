#!/usr/bin/env bash
# Two fightgame processes meet online: one gamesite and one relay on
# loopback, then two headless clients, each with its own data folder and
# script (scripts/host.txt, scripts/joiner.txt), each checking its own side.
# The joiner starts once the host hosts its match, so that its search finds it,
# and quits the fight once the host has taken its last look at it (the file
# host-looked in the work folder, where both run).
#
# With JOINER_FIGHTGAME the joiner is that program (a build made by another
# compiler with other flags), so that the match and both replays must agree
# across builds.
#
# Usage: TwoProcesses.sh FIGHTGAME GAMESITE RELAY SCRIPT_FOLDER [JOINER_FIGHTGAME]
set -u
if [ $# -ne 4 ] && [ $# -ne 5 ]; then
  echo "usage: $0 FIGHTGAME GAMESITE RELAY SCRIPT_FOLDER [JOINER_FIGHTGAME]" >&2
  exit 2
fi
fightgame=$1 gamesite=$2 relay=$3 scripts=$4 joiner_fightgame=${5:-$1}
if [ ! -x "$joiner_fightgame" ]; then
  echo "FAILED: the joiner's program $joiner_fightgame is not there" >&2
  exit 1
fi
[ "$joiner_fightgame" = "$fightgame" ] || echo "the host runs $fightgame, the joiner $joiner_fightgame"

. "$(dirname "$0")/../Services.sh"
start_services two-processes
echo "gamesite at $site, relay at $relay_address"

client() {
  local name=$1 program=$2
  (cd "$work" && exec "$program" --headless --realtime --scene startup --script "$scripts/$name.txt" --site "$site" \
    --ca "$ca" --relay "$relay_address" --data-dir "$work/$name") >"$work/$name.out" 2>&1 &
  pids+=($!)
}

client host "$fightgame"
host_pid=${pids[-1]}
if ! wait_for_line "$work/host.out" '^//SearchMatch waitingForOpponent = true' 45; then
  fail "the host did not come to host a match"
fi
echo "the host hosts its match; the joiner starts"
client joiner "$joiner_fightgame"
joiner_pid=${pids[-1]}
# The host's last look at the fight prints its frame; the joiner may quit then.
if wait_for_line_of "$host_pid" "$work/host.out" '^//Round frame = ' 120; then
  touch "$work/host-looked"
fi

wait "$joiner_pid"
joiner_status=$?
wait "$host_pid"
host_status=$?
[ "$joiner_status" -eq 0 ] || fail "the joiner's script failed ($joiner_status)"
[ "$host_status" -eq 0 ] || fail "the host's script failed ($host_status)"

# Both processes started the same fight in the same lockstep frame.
host_fight=$(grep -m 1 '^log: Fight: ' "$work/host.out")
joiner_fight=$(grep -m 1 '^log: Fight: ' "$work/joiner.out")
echo "host:   $host_fight"
echo "joiner: $joiner_fight"
case "$host_fight" in *" in lockstep frame "*) ;; *) fail "the host's fight did not start in lockstep" ;; esac
[ "$host_fight" = "$joiner_fight" ] || fail "the two processes started different fights or in different frames"
grep -h -e '^//Round frame = ' -e '^//pingText text = ' -e '^//messageText text = ' "$work/host.out" "$work/joiner.out"

# Both saved the same replay, byte for byte: the joiner quits and exits in the
# same frame, and its word of where the game ends still reaches the host.
host_replays=("$work"/host/replays/*.replay)
joiner_replays=("$work"/joiner/replays/*.replay)
[ ${#host_replays[@]} -eq 1 ] && [ -f "${host_replays[0]}" ] || fail "the host saved no replay, or more than one"
[ ${#joiner_replays[@]} -eq 1 ] && [ -f "${joiner_replays[0]}" ] || fail "the joiner saved no replay, or more than one"
cmp "${host_replays[0]}" "${joiner_replays[0]}" || fail "the two replays differ"
echo "both saved the same replay ($(wc -c < "${host_replays[0]}") bytes)"
echo "both processes met, fought in step, saved the same replay, and the host showed the connection-lost screen"
