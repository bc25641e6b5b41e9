#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), starting from its seed corpus.
#   fuzz/run.sh [SECONDS]
# Builds the targets first in build-fuzz/ (Clang 14 with libFuzzer, ASan and UBSan;
# objects cached by ccache). The seed corpora are copied to a scratch folder, so the
# repository is never written. Several targets run at once (half the cores); one line is
# printed per target, and the exit status is 1 when any target found a crash, a leak or a
# time-out, with the reproducer's path on its line.
#   FG_FUZZ_JOBS=N      targets at once (default: half the cores)
#   FG_FUZZ_KEEP=1      keep the scratch folder (logs, grown corpora) after a clean run
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FG_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FG_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
(( jobs >= 1 )) || jobs=1

# Quiet while it works; the whole output when it fails.
quietly() {
  local out
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" >&2
    echo "fuzz/run.sh: the build failed" >&2
    exit 2
  fi
}
if ! grep -qs '^FG_BUILD_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  # -O1 and assertions on: faster than a debug build, and every check still fires.
  quietly cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DFG_BUILD_FUZZ=ON -DFG_BUILD_BENCH=OFF
fi
quietly ninja -C "$build" -j "${FG_FUZZ_BUILD_JOBS:-6}" fuzz_targets

list=$build/fuzz/fuzz-targets.txt
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-run.XXXXXX")
echo "fuzzing $(wc -l <"$list") targets for ${seconds}s each, $jobs at a time; work in $scratch"

# One target: copies its seeds, fuzzes, and writes its summary line to $scratch/NAME.line.
run_one() {
  local name=$1 exe=$2 seeds=$3 maxlen=$4
  local dir=$scratch/$name
  mkdir -p "$dir/corpus" "$dir/found"
  if [[ -d $seeds ]]; then cp -R "$seeds/." "$dir/corpus/"; fi
  # The files a target writes (preferences, credentials, the gateway's store) go to
  # memory when it can: every write there is flushed to disk, which would set the pace.
  local tmp
  tmp=$(mktemp -d "$tmproot/fuzz-$name.XXXXXX")
  local status=0
  ( cd "$dir" && TMPDIR=$tmp "$exe" "$dir/corpus" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
      -artifact_prefix="$dir/found/" -print_final_stats=1 >"$dir/log" 2>&1 ) || status=$?
  rm -rf "$tmp"
  local execs cov reproducer
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*' || true)
  # Slow units are only noted; crashes, leaks, time-outs and running out of memory count.
  reproducer=$(find "$dir/found" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
                 -o -name 'oom-*' \) | head -1)
  if (( status == 0 )) && [[ -z $reproducer ]]; then
    printf '%-32s ok     %10s runs  cov %s\n' "$name" "${execs:-?}" "${cov:-?}" >"$dir.line"
  else
    local what
    what=$(grep -m1 -o 'ERROR: libFuzzer: [a-z-]*\|ERROR: AddressSanitizer: [a-z-]*\|runtime error\|ERROR: LeakSanitizer' "$dir/log" || echo "exit $status")
    printf '%-32s FAILED %s: %s (log %s)\n' "$name" "$what" "${reproducer:-no reproducer}" "$dir/log" >"$dir.line"
  fi
}
export -f run_one
tmproot=$scratch
if [[ -d /dev/shm && -w /dev/shm ]]; then tmproot=/dev/shm; fi
export scratch seconds tmproot

xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" "$3"' <"$list" || true

failed=0
while IFS=$'\t' read -r name _; do
  if [[ -f $scratch/$name.line ]]; then
    cat "$scratch/$name.line"
    if grep -q ' FAILED ' "$scratch/$name.line"; then failed=1; fi
  else
    printf '%-32s FAILED did not run\n' "$name"
    failed=1
  fi
done <"$list"
if (( failed == 0 )) && [[ ${FG_FUZZ_KEEP:-0} != 1 ]]; then rm -rf "$scratch"; fi
exit $failed
