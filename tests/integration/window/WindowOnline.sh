#!/usr/bin/env bash
# WindowOnline.sh FIGHTGAME GAMESITE RELAY CHECK SCRIPT_FOLDER OUTDIR
# Two game windows (offscreen driver) play one online match through one
# gamesite and one relay: Ann hosts, Bob joins once she hosts, both pick,
# choose the stage and fight; each window's picture is taken mid-fight into
# OUTDIR (online-ann.png, online-bob.png) and must not be blank. Both scripts
# check on their own device that the battle display shows both nicknames.
set -u
if [ $# -ne 6 ]; then
  echo "usage: $0 FIGHTGAME GAMESITE RELAY CHECK SCRIPT_FOLDER OUTDIR" >&2
  exit 2
fi
fightgame=$1 gamesite=$2 relay=$3 check=$4 scripts=$5 out=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/fightgame-window-online-XXXXXX") || exit 1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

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

rm -rf "$out"
mkdir -p "$out"
"$gamesite" --data-dir "$work/gamesite" >"$work/gamesite.out" 2>&1 &
pids+=($!)
"$relay" --listen 127.0.0.1:0 >"$work/relay.out" 2>&1 &
pids+=($!)
wait_for_line "$work/gamesite.out" '^ca-file ' 20 || fail "gamesite did not start"
wait_for_line "$work/relay.out" '^listening ' 20 || fail "relay did not start"
site=$(sed -n 's/^listening //p' "$work/gamesite.out" | head -n 1)
ca=$(sed -n 's/^ca-file //p' "$work/gamesite.out" | head -n 1)
relay_address=$(sed -n 's/^listening //p' "$work/relay.out" | head -n 1)

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
player() {
  local name=$1 script=$2
  (cd "$out" && exec "$fightgame" --window --realtime --scene startup --site "$site" --ca "$ca" \
    --relay "$relay_address" --script "$scripts/$script" --data-dir "$work/$name") >"$work/$name.out" 2>&1 &
  pids+=($!)
}

player ann online-host.txt
ann=${pids[-1]}
wait_for_line "$work/ann.out" '^//SearchMatch waitingForOpponent = true' 45 || fail "Ann did not come to host a match"
player bob online-joiner.txt
bob=${pids[-1]}

wait "$bob" || fail "Bob's script failed"
wait "$ann" || fail "Ann's script failed"

ann_fight=$(grep -m 1 '^log: Fight: ' "$work/ann.out")
bob_fight=$(grep -m 1 '^log: Fight: ' "$work/bob.out")
case "$ann_fight" in *" in lockstep frame "*) ;; *) fail "Ann's fight did not start in lockstep" ;; esac
[ "$ann_fight" = "$bob_fight" ] || fail "the two windows started different fights or in different frames"
for shot in online-ann.png online-bob.png; do
  [ -f "$out/$shot" ] || fail "no $shot"
  "$check" "$out/$shot" || fail "$shot is blank"
done
grep -h -e '^//pingText text = ' "$work/ann.out" "$work/bob.out"
echo "two windows met, fought in step, and each took its picture mid-fight ($out)"
