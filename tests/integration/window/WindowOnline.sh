#!/usr/bin/env bash
# WindowOnline.sh FIGHTGAME GAMESITE RELAY CHECK SCRIPT_FOLDER OUTDIR
# Two game windows (offscreen driver) play one online match through one
# gamesite and one relay: Ann hosts, Bob joins once she hosts, both pick,
# choose the stage and fight; each window's picture is taken mid-fight into
# OUTDIR (online-ann.png, online-bob.png) and must not be blank. Both scripts
# check on their own device that the battle display shows both nicknames.
# A third window, Cid's, starts once they are in their match and watches it
# (online-cid.png); Bob quits only once Ann and Cid have taken their last look.
set -u
if [ $# -ne 6 ]; then
  echo "usage: $0 FIGHTGAME GAMESITE RELAY CHECK SCRIPT_FOLDER OUTDIR" >&2
  exit 2
fi
fightgame=$1 gamesite=$2 relay=$3 check=$4 scripts=$5 out=$6
rm -rf "$out"
mkdir -p "$out"
. "$(dirname "$0")/../Services.sh"
start_services window-online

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
# Cid comes once the two are in their match (Bob counts the players online first).
wait_for_line_of "$bob" "$work/bob.out" '^//FightFramework currentScreen = CharacterSelection' 60 ||
  fail "Bob did not come into Ann's match"
player cid online-watcher.txt
cid=${pids[-1]}
# Ann's last look at the fight prints its frame, Cid's picture prints its
# file; Bob quits only then.
if wait_for_line_of "$ann" "$work/ann.out" '^//Round frame = ' 120 &&
  wait_for_line_of "$cid" "$work/cid.out" '^screenshot: ' 120; then
  touch "$out/ann-looked"
fi

wait "$bob" || fail "Bob's script failed"
wait "$ann" || fail "Ann's script failed"
wait "$cid" || fail "Cid's script failed"

ann_fight=$(grep -m 1 '^log: Fight: ' "$work/ann.out")
bob_fight=$(grep -m 1 '^log: Fight: ' "$work/bob.out")
case "$ann_fight" in *" in lockstep frame "*) ;; *) fail "Ann's fight did not start in lockstep" ;; esac
[ "$ann_fight" = "$bob_fight" ] || fail "the two windows started different fights or in different frames"
for shot in online-ann.png online-bob.png online-cid.png; do
  [ -f "$out/$shot" ] || fail "no $shot"
  "$check" "$out/$shot" || fail "$shot is blank"
done
grep -h -e '^//pingText text = ' "$work/ann.out" "$work/bob.out"
grep -h -e '^//matchRow0/label text = ' -e '^//SpectatorWatch framesPlayed = ' "$work/cid.out"
echo "two windows met, fought in step, a third watched them, and each took its picture mid-fight ($out)"
