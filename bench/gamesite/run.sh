#!/usr/bin/env bash
# gamesite against nginx on this machine, both under wrk in its own process:
#   - function-8 reads from the site and the version file from nginx (same certificate, as
#     many nginx workers as site I/O threads, both logging every request), at 1, 32 and 256
#     connections, the runs interleaved (site, nginx, site, ...), on SQLite and, when
#     pg_virtualenv is there, on PostgreSQL; requests/s, p50 and p99, and the ratios;
#   - logins/s against the same password checks outside the site: as many threads as the
#     site has hashing threads (one per core), each checking the benchmark's hash with the
#     site's own code in one process, interleaved with the site's runs; beside it the
#     nominal (cores / one hash time on an otherwise idle thread), which a machine whose
#     memory bandwidth the hashes share cannot reach;
#   - replay checks of a 90-second match per second on one core, as the site makes them
#     (the checker as a child process) against the same check inside one process.
# It prints and never fails a build. Not run by CI.
#
#   bench/gamesite/run.sh [--seconds S] [--workers W] [--rounds R] [--only reads|logins|replays]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=5 workers=4 rounds=2 store=all only=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --store) store=$2; shift 2 ;;  # sqlite or postgresql; all: both
    --only) only=$2; shift 2 ;;  # reads, logins or replays
    *) echo "usage: $0 [--seconds S] [--workers W] [--rounds R] [--only reads|logins|replays]" >&2; exit 2 ;;
  esac
done
here=$(pwd)
build_dir=${FG_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$here/$build_dir" ;; esac

# The load generator and the web server to compare with are the benchmark's
# alone; the package's system nginx (port 80) is neither started nor enabled,
# as the benchmark runs one of its own.
"$here/scripts/install-packages" --daemon nginx nginx wrk
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [ "$store" = all ]; then
  [ -f "$build_dir/build.ninja" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build_dir" --target gamesite gamesite_hash_bench gamesite_replay_bench fight_replay_check >/dev/null
  if [ -z "$only" ] || [ "$only" = replays ]; then
    echo "== replay checks, ${seconds}s x $rounds rounds each, interleaved"
    "$build_dir/bench/gamesite/gamesite_replay_bench" --checker "$build_dir/apps/fight_replay_check/fight_replay_check" \
      --seconds "$seconds" --rounds "$rounds"
    [ "$only" = replays ] && exit 0
  fi
  "$0" --seconds "$seconds" --workers "$workers" --rounds "$rounds" --store sqlite ${only:+--only "$only"}
  if command -v pg_virtualenv >/dev/null 2>&1; then
    PGPORT=$((20000 + RANDOM % 20000)) pg_virtualenv -v 15 -- \
      "$0" --seconds "$seconds" --workers "$workers" --rounds "$rounds" --store postgresql ${only:+--only "$only"} 2>/dev/null
  else
    echo "pg_virtualenv not found: no PostgreSQL figures"
  fi
  exit 0
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

db=sqlite
if [ "$store" = postgresql ]; then
  createdb gamesite_bench
  db="dbname=gamesite_bench"
fi

# The site as it ships (its log on), with room for the load generator's connections.
"$build_dir/servers/gamesite/gamesite" --data-dir "$work/site" --db "$db" --threads "$workers" \
  --max-connections 4096 >"$work/site.out" 2>"$work/site.log" &
pids+=($!)
site_pid=$!
for _ in $(seq 200); do grep -q '^ca-file ' "$work/site.out" 2>/dev/null && break; sleep 0.05; done
site=$(sed -n 's/^listening //p' "$work/site.out")
ca=$(sed -n 's/^ca-file //p' "$work/site.out")
[ -n "$site" ] || { echo "the site did not start:"; cat "$work/site.log"; exit 1; }

# Accounts for the logins: several, so that parallel logins of one never meet the throttle.
accounts=64
seq 0 $((accounts - 1)) | xargs -P 8 -I{} curl -s -o /dev/null --cacert "$ca" \
  -d "name=benchplayer{}&email=bench{}@example.com&password=bench-password-1" \
  "${site}accounts/api/simple/register"
id=$(curl -s --cacert "$ca" -d "name=benchplayer0&password=bench-password-1" "${site}api/simple/login" |
  sed -n 's/.*"id":\([0-9]*\).*/\1/p')
read_url="${site}MysqlServer.php?&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=$id"
[ "$(curl -s --cacert "$ca" "$read_url")" = benchplayer0 ] || { echo "the read does not answer"; exit 1; }

# nginx with as many workers as the site has I/O threads, the same certificate and the
# same protocols, logging every request, keeping connections as long as the site does.
mkdir -p "$work/nginx/www" "$work/nginx/logs"
chmod 755 "$work" "$work/nginx" "$work/nginx/www"  # nginx workers run as an unprivileged user
printf '0.1.0' >"$work/nginx/www/androidversioncheck.txt"
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/logs/access.log;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/site/server.crt;
    ssl_certificate_key $work/site/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/nginx/www;
    location = /androidversioncheck.txt { default_type text/plain; }
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>/dev/null &
pids+=($!)
nginx_pid=$!
nginx_url="https://127.0.0.1:$nginx_port/androidversioncheck.txt"
for _ in $(seq 200); do curl -sk -o /dev/null "$nginx_url" && break; sleep 0.05; done

# wrk's figures: requests/s, p50 and p99 in ms, and the non-2xx answers.
to_ms() { awk '{v=$1; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.3f", v}'; }
load() {  # URL CONNECTIONS SECONDS [SCRIPT]
  local threads=$(( $2 < workers ? $2 : workers ))
  local extra=()
  [ -n "${4:-}" ] && extra=(-s "$4")
  wrk -t "$threads" -c "$2" -d "${3}s" --latency "${extra[@]}" "$1" >"$work/wrk.out" 2>&1 || true
  local rps p50 p99 bad
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out")
  p50=$(awk '$1 == "50%" {print $2}' "$work/wrk.out" | to_ms)
  p99=$(awk '$1 == "99%" {print $2}' "$work/wrk.out" | to_ms)
  bad=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.out")
  echo "${rps:-0} ${p50:-0} ${p99:-0} ${bad:-0}"
}
# CPU time (user + system, in clock ticks) of a process and its children's threads: the
# site's threads, or nginx's master and workers. Less at the mercy of a busy machine than
# requests per second.
cpu_ticks() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" 2>/dev/null); do
    for stat in /proc/"$pid"/task/*/stat; do
      total=$((total + $(awk '{print $14 + $15}' "$stat" 2>/dev/null || echo 0)))
    done
  done
  echo "$total"
}
median() { sort -g | awk '{a[NR]=$1} END {if (NR) print (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2); else print 0}'; }

if [ "$only" != logins ]; then
echo "== gamesite on $store against nginx: $workers I/O threads and $workers nginx workers, wrk ${seconds}s x $rounds rounds each, interleaved"
load "$read_url" 8 1 >/dev/null
load "$nginx_url" 8 1 >/dev/null
printf '%-6s %-6s %12s %9s %9s %6s %8s\n' conns who 'requests/s' 'p50 ms' 'p99 ms' non2xx 'cpu us'

for conns in 1 32 256; do
  : >"$work/site.runs"; : >"$work/nginx.runs"
  for _ in $(seq "$rounds"); do
    for who in site nginx; do
      url=$read_url; [ $who = nginx ] && url=$nginx_url
      pid=$site_pid; [ $who = nginx ] && pid=$nginx_pid
      before=$(cpu_ticks "$pid")
      figures=$(load "$url" "$conns" "$seconds")
      after=$(cpu_ticks "$pid")
      read -r rps p50 p99 bad <<<"$figures"
      # CPU microseconds per request.
      cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v r="$rps" -v s="$seconds" \
        'BEGIN {printf "%.1f", (r > 0 ? t / hz * 1e6 / (r * s) : 0)}')
      echo "$figures $cpu" >>"$work/$who.runs"
      printf '%-6s %-6s %12.0f %9.3f %9.3f %6s %8s\n' "$conns" "$who" "$rps" "$p50" "$p99" "$bad" "$cpu"
    done
  done
  s_rps=$(awk '{print $1}' "$work/site.runs" | median); n_rps=$(awk '{print $1}' "$work/nginx.runs" | median)
  s_p50=$(awk '{print $2}' "$work/site.runs" | median); n_p50=$(awk '{print $2}' "$work/nginx.runs" | median)
  s_p99=$(awk '{print $3}' "$work/site.runs" | median); n_p99=$(awk '{print $3}' "$work/nginx.runs" | median)
  s_cpu=$(awk '{print $5}' "$work/site.runs" | median); n_cpu=$(awk '{print $5}' "$work/nginx.runs" | median)
  s_min=$(awk '{print $1}' "$work/site.runs" | sort -g | head -1); s_max=$(awk '{print $1}' "$work/site.runs" | sort -g | tail -1)
  n_min=$(awk '{print $1}' "$work/nginx.runs" | sort -g | head -1); n_max=$(awk '{print $1}' "$work/nginx.runs" | sort -g | tail -1)
  awk -v c="$conns" -v sr="$s_rps" -v nr="$n_rps" -v s5="$s_p50" -v n5="$n_p50" -v s9="$s_p99" -v n9="$n_p99" \
    -v sc="$s_cpu" -v nc="$n_cpu" -v a="$s_min" -v b="$s_max" -v d="$n_min" -v e="$n_max" \
    'BEGIN {printf "at %d connections (medians): reads/nginx %.2f (site %.0f-%.0f, nginx %.0f-%.0f); p50 %.3f/%.3f ms (%.2f x); p99 %.3f/%.3f ms (%.2f x); CPU per request %.1f/%.1f us (%.2f x)\n",
            c, (nr > 0 ? sr / nr : 0), a, b, d, e, s5, n5, (n5 > 0 ? s5 / n5 : 0), s9, n9, (n9 > 0 ? s9 / n9 : 0), sc, nc, (nc > 0 ? sc / nc : 0)}'
done

fi

[ "$only" = reads ] && exit 0
# Logins: as many connections as cores, so every hashing thread has work.
cores=$(nproc)
cp "$here/bench/gamesite/login.lua" "$work/login.lua"
cat >>"$work/login.lua" <<LUA
-- Each wrk thread cycles through accounts of its own, so that no account has five logins
-- in flight from this address at once (the throttle would count them as guesses).
local threads = 0
setup = function(thread)
  thread:set("base", threads)
  threads = threads + 1
end
local n = 0
request = function()
  n = n + 1
  local per = math.floor($accounts / $workers)
  local account = base * per + (n % per)
  return wrk.format("POST", nil, nil, "name=benchplayer" .. account .. "&password=bench-password-1")
end
LUA
echo "== logins on $store: $cores connections against $cores hashing threads, and $cores threads checking outside the site, ${seconds}s x $rounds rounds, interleaved"
: >"$work/logins.runs"; : >"$work/checks.runs"; : >"$work/nominal.runs"
for _ in $(seq "$rounds"); do
  read -r lrps lp50 lp99 lbad <<<"$(load "${site}api/simple/login" "$cores" "$seconds" "$work/login.lua")"
  echo "$lrps" >>"$work/logins.runs"
  printf '  site:    %7.1f logins/s (p50 %.1f ms, p99 %.1f ms, %s not 200)\n' "$lrps" "$lp50" "$lp99" "$lbad"
  "$build_dir/bench/gamesite/gamesite_hash_bench" --checks 5 --threads "$cores" --seconds "$seconds" >"$work/hash.out"
  checks=$(sed -n 's/.* threads checking together: \([0-9.]*\) checks.*/\1/p' "$work/hash.out")
  nominal=$(awk -F': ' '/cores \/ one hash/ {print $2+0}' "$work/hash.out")
  echo "$checks" >>"$work/checks.runs"; echo "$nominal" >>"$work/nominal.runs"
  printf '  outside: %7.1f checks/s on %s threads; nominal %.1f/s (%s)\n' "$checks" "$cores" "$nominal" "$(head -1 "$work/hash.out")"
done
l=$(median <"$work/logins.runs"); c=$(median <"$work/checks.runs"); n=$(median <"$work/nominal.runs")
awk -v l="$l" -v c="$c" -v n="$n" \
  'BEGIN {printf "logins (medians): %.1f/s = %.2f x the same checks outside the site (%.1f/s), %.2f x nominal cores / one hash time (%.1f/s)\n", l, (c > 0 ? l / c : 0), c, (n > 0 ? l / n : 0), n}'
