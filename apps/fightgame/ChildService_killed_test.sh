#!/bin/sh
# A game client killed with SIGKILL leaves none of its embedded services behind.
# Usage: ChildService_killed_test.sh FIGHTGAME
set -u
fightgame=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'frames 100000\n' >"$work/idle.txt"

XDG_DATA_HOME="$work/data" "$fightgame" --headless --realtime --scene startup --script "$work/idle.txt" >"$work/log" 2>&1 &
client=$!

# Both services are up once both are the client's children.
i=0
services=""
until [ "$(echo $services | wc -w)" -eq 2 ]; do
  i=$((i + 1))
  if [ $i -gt 400 ] || ! kill -0 "$client" 2>/dev/null; then
    echo "the client did not start its two services (children: $services):"; cat "$work/log"
    kill -9 "$client" 2>/dev/null; exit 1
  fi
  sleep 0.05
  services=$(pgrep -P "$client")
done

kill -9 "$client"
wait "$client" 2>/dev/null

# Gone, or a zombie waiting for whoever adopted it.
ended() {
  [ ! -e "/proc/$1/stat" ] && return 0
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}
for pid in $services; do
  i=0
  until ended "$pid"; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then
      echo "service $pid ($(cat /proc/$pid/comm)) outlived its client"; kill -9 "$pid"; exit 1
    fi
    sleep 0.05
  done
done
echo "no service outlived its client"
