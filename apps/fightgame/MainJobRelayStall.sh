#!/usr/bin/env bash
# MainJobRelayStall.sh FIGHTGAME RELAY: a main job whose relay stops for two
# seconds once the fight has started still plays the match to its end, as two
# players' games would: the fight waits for the other side's inputs in real
# time, not in frames that take none.
set -u
. "$(dirname "$0")/MainJobTestCommon.sh"
main_job_test_begin "FIGHTGAME RELAY" fightgame-relay-stall "$@"
fightgame=$1 relay=$2
relay_pid= job_pid=
cleanup() {
  [ -n "$job_pid" ] && kill "$job_pid" 2>/dev/null
  if [ -n "$relay_pid" ]; then
    kill -CONT "$relay_pid" 2>/dev/null
    kill "$relay_pid" 2>/dev/null
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$relay" --listen 127.0.0.1:0 >"$work/relay.out" 2>&1 &
relay_pid=$!
wait_for_line "$work/relay.out" '^listening '
address=$(sed -n 's/^listening //p' "$work/relay.out" | head -n 1)
[ -n "$address" ] || fail "relay did not start"

# A failed job keeps its log beside its data: both in the work folder.
TMPDIR=$work "$fightgame" --main-job --relay "$address" >"$work/job.out" 2>&1 &
job_pid=$!
started=
for _ in $(seq 1200); do
  grep -q 'the fight started on both devices' "$work/job.out" && started=1 && break
  kill -0 "$job_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$started" ] || fail "the fight did not start"
kill -STOP "$relay_pid"
sleep 2
kill -CONT "$relay_pid"
wait "$job_pid"
status=$?
job_pid=
[ "$status" -eq 0 ] || fail "the job failed ($status) after the relay stopped for two seconds mid-fight"
grep 'main job done' "$work/job.out"
echo "the match went on after the relay stopped for two seconds mid-fight"
