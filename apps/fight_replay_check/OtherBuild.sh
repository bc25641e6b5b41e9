#!/usr/bin/env bash
# Fights recorded by this build play back, every stored hash agreeing, in a
# replay checker built by another compiler at -O0 with fast maths and fused
# multiply-adds asked for in CMAKE_CXX_FLAGS (the project's own flags win over
# them); and the simulation refuses to compile where fast maths gets the last word.
# Usage: OtherBuild.sh FIGHTGAME CHECKER SOURCE_DIR WORK_DIR OTHER_CC OTHER_CXX
set -euo pipefail
fightgame=$1 checker=$2 source=$3 work=$4 cc=$5 cxx=$6

rm -rf "$work/replays" "$work"/data-*
mkdir -p "$work/replays"

# Side 1 walks in, strikes with every button, guards and changes stance
# against the computer until one of them falls.
long=$work/long-fight.txt
for _ in $(seq 1 40); do
  for key in right z x up c right down z v left z; do printf 'key %s\nframes 9\n' "$key"; done
done > "$long"

record() {
  local name=$1
  shift
  "$fightgame" --headless --scene "${SCENE:-fight}" "$@" --data-dir "$work/data-$name" > "$work/$name.log"
  # A script that goes on past the match's result may choose a rematch: each match is a replay of its own.
  local replay
  for replay in "$work/data-$name"/replays/*.replay; do cp "$replay" "$work/replays/$name-$(basename "$replay")"; done
}
record computer --script "$long"
record torn --p2 script --script "$source/content/fight/scripts/tear.txt"
record sync-test --script "$long" --sync-test 4
SCENE=training record training --script "$source/content/training/scripts/training.txt"

echo "== this build"
"$checker" "$work"/replays/*.replay
if "$checker" "$source/content/startup/scripts/replays-data/fight-0000000000000001-0.replay" > /dev/null 2>&1; then
  echo "a file that is no replay passed the check" >&2
  exit 1
fi

flags="-O0 -ffast-math -ffp-contract=fast"
# Where the CPU can fuse, ask for it too, so that contraction would really change the results.
if grep -qw fma /proc/cpuinfo; then flags="$flags -mfma"; fi
echo "== $cxx $flags"
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=$flags" -DFG_SIMULATION_ONLY=ON -DFG_WERROR=ON > "$work/configure.log"
ninja -C "$work/build" -j4 fight_replay_check > "$work/build.log"
"$work/build/apps/fight_replay_check/fight_replay_check" "$work"/replays/*.replay

echo "== the simulation with -ffast-math last"
if "$cxx" -std=c++20 -fsyntax-only -I"$source/platform" "$source/platform/engine/StrictFloat.cpp" -ffast-math \
  2> "$work/refusal.txt"; then
  echo "the simulation compiled with -ffast-math" >&2
  exit 1
fi
grep -q "must not be built with -ffast-math" "$work/refusal.txt"
echo "refused: $(grep -m1 -o 'must not be built with -ffast-math' "$work/refusal.txt")"
