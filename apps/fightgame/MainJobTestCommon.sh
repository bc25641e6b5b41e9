# Sourced by the main-job shell tests, which run FIGHTGAME against one service
# they start: the check of their two arguments, the work folder, the way to
# fail (showing the job's output) and the wait for a service's first lines.

# main_job_test_begin USAGE NAME ARG...: exits 2 with the usage line unless
# there are two ARGs; sets work to a new folder whose name starts with NAME.
main_job_test_begin() {
  local usage=$1 name=$2
  shift 2
  if [ $# -ne 2 ]; then
    echo "usage: $0 $usage" >&2
    exit 2
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name-XXXXXX") || exit 1
}

fail() {
  echo "FAILED: $*"
  cat "$work/job.out" 2>/dev/null
  exit 1
}

# wait_for_line FILE PATTERN: waits, at most 20 s, for a line of FILE to match PATTERN.
wait_for_line() {
  for _ in $(seq 200); do
    grep -q "$2" "$1" && break
    sleep 0.1
  done
}
