#!/usr/bin/env bash
# MainJobPending.sh FIGHTGAME GAMESITE: a main job against a site that has
# stopped (it takes connections but answers nothing) gives up on its first
# step once the step's real time has run out, and says what each game was
# still waiting for: the version request in flight.
set -u
. "$(dirname "$0")/MainJobTestCommon.sh"
main_job_test_begin "FIGHTGAME GAMESITE" fightgame-pending "$@"
fightgame=$1 gamesite=$2
site_pid=
cleanup() {
  if [ -n "$site_pid" ]; then
    kill -CONT "$site_pid" 2>/dev/null
    kill "$site_pid" 2>/dev/null
    wait "$site_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$gamesite" --data-dir "$work/site" --listen 127.0.0.1:0 >"$work/site.out" 2>&1 &
site_pid=$!
wait_for_line "$work/site.out" '^ca-file '
site=$(sed -n 's/^listening //p' "$work/site.out" | head -n 1)
ca=$(sed -n 's/^ca-file //p' "$work/site.out" | head -n 1)
[ -n "$site" ] && [ -n "$ca" ] || fail "gamesite did not start"

# Stopped, the site's socket still takes connections; nothing answers them.
kill -STOP "$site_pid"
# The failed job keeps its log beside its data: both in the work folder.
TMPDIR=$work "$fightgame" --main-job --site "$site" --ca "$ca" --step-limit 2 >"$work/job.out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the job ended with $status, not 1"
grep -q "^main job FAILED: Ann's version check opens the login form: not within 2 s" "$work/job.out" ||
  fail "the failure does not name the step and its limit"
for who in Ann Bob; do
  grep -qF "  $who is in scene 'startup'; requests in flight: ${site}androidversioncheck.txt" "$work/job.out" ||
    fail "the failure does not say that $who's version request was still in flight"
done
grep -q '^main job: the services. log goes to ' "$work/job.out" || fail "no line says where the services' log goes"
echo "the job gave up on the stopped site and named the requests still in flight"
