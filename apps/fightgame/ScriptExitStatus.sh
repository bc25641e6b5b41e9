#!/usr/bin/env bash
# fightgame's exit status for scripts that cannot be read (2), a bad line (1)
# and a good script (0), through the real client on a scene that needs no
# service. Usage: ScriptExitStatus.sh FIGHTGAME
set -u
fightgame=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"
printf 'frames 1\n' > "$work/good.txt"
{ printf 'frames 1 '; head -c 5000 /dev/zero | tr '\0' x; printf '\n'; } > "$work/long.txt"

failed=0
expect() {
  local want=$1 script=$2 got
  timeout 60 "$fightgame" --headless --scene fight --script "$script" > "$work/out" 2>&1
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAILED: --script $script exited $got, expected $want"
    cat "$work/out"
    failed=1
  fi
}
expect 2 /dev/zero
expect 2 "$work/folder"
expect 2 "$work/vanished.txt"
expect 1 "$work/long.txt"
expect 0 "$work/good.txt"
exit $failed
