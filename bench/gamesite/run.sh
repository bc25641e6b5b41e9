#!/usr/bin/env bash
# gamesite against nginx on this machine, both under wrk in its own process:
#   - function-8 reads from the site and the version file from nginx, tuned as a sceptic
#     would tune it (as many workers as site I/O threads, `reuseport`, `open_file_cache`,
#     the access log buffered; the same certificate; both log every request), at 1, 32 and
#     256 connections, the runs interleaved (site, nginx, site, ...), on SQLite and, when
#     pg_virtualenv is there, on PostgreSQL; requests/s, p50 and p99, the CPU per request of
#     each side, and the ratios;
#   - the game client's requests at the start of a match (the handshake, the two
#     user_actions reads, the name read, the action write and on every other start the id
#     write) at 32 connections, beside the name read alone and the writes alone;
#   - with --baseline BINARY, every site figure also for another build of the site (e.g. the
#     one before a change), on a store of its own, in the same interleaved rounds;
#   - logins/s against the same password checks outside the site: as many threads as the
#     site has hashing threads (one per core), each checking the benchmark's hash with the
#     site's own code in one process, interleaved with the site's runs; beside it the
#     nominal (cores / one hash time on an otherwise idle thread), which a machine whose
#     memory bandwidth the hashes share cannot reach;
#   - replay checks of a 90-second match per second on one core, as the site makes them
#     (the checker as a child process) against the same check inside one process.
# It prints and never fails a build. Not run by CI.
#
#   bench/gamesite/run.sh [--seconds S] [--workers W] [--rounds R] [--only reads|mix|logins|replays]
#                         [--baseline BINARY]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=5 workers=4 rounds=2 store=all only= baseline=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --store) store=$2; shift 2 ;;  # sqlite or postgresql; all: both
    --only) only=$2; shift 2 ;;  # reads, mix, logins or replays
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--seconds S] [--workers W] [--rounds R] [--only reads|mix|logins|replays] [--baseline BINARY]" >&2; exit 2 ;;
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
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "$0" --seconds "$seconds" --workers "$workers" --rounds "$rounds" --store sqlite ${only:+--only "$only"} ${baseline:+--baseline "$baseline"}
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  if command -v pg_virtualenv >/dev/null 2>&1; then
    PGPORT=$((20000 + RANDOM % 20000)) pg_virtualenv -v 15 -- \
      "$0" --seconds "$seconds" --workers "$workers" --rounds "$rounds" --store postgresql ${only:+--only "$only"} ${baseline:+--baseline "$baseline"} 2>/dev/null
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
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

# A site as it ships (its log on), with room for the load generator's connections, and
# accounts for the logins and the reads: several, so that parallel logins of one never meet
# the throttle. Sets the site's address, CA file and process id under the prefix NAME.
accounts=64
start_site() {  # NAME BINARY DATABASE
  local name=$1 bin=$2 database=$3 url ca pid id read
  "$bin" --data-dir "$work/$name" --db "$database" --threads "$workers" \
    --max-connections 4096 >"$work/$name.out" 2>"$work/$name.log" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do grep -q '^ca-file ' "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  url=$(sed -n 's/^listening //p' "$work/$name.out")
  ca=$(sed -n 's/^ca-file //p' "$work/$name.out")
  [ -n "$url" ] || { echo "the site did not start:"; cat "$work/$name.log"; exit 1; }
  seq 0 $((accounts - 1)) | xargs -P 8 -I{} curl -s -o /dev/null --cacert "$ca" \
    -d "name=benchplayer{}&email=bench{}@example.com&password=bench-password-1" \
    "${url}accounts/api/simple/register"
  id=$(curl -s --cacert "$ca" -d "name=benchplayer0&password=bench-password-1" "${url}api/simple/login" |
    sed -n 's/.*"id":\([0-9]*\).*/\1/p')
  read="${url}MysqlServer.php?&function=8&tableName=users&valueType=name&queryValueType=id&queryValue=$id"
  [ "$(curl -s --cacert "$ca" "$read")" = benchplayer0 ] || { echo "the read does not answer"; exit 1; }
  printf -v "${name}_url" '%s' "$url"
  printf -v "${name}_ca" '%s' "$ca"
  printf -v "${name}_pid" '%s' "$pid"
  printf -v "${name}_read" '%s' "$read"
}
sites=(site)
start_site site "$build_dir/servers/gamesite/gamesite" "$db"
site=$site_url ca=$site_ca read_url=$site_read
if [ -n "$baseline" ]; then
  base_db=sqlite
  if [ "$store" = postgresql ]; then createdb gamesite_bench_base; base_db="dbname=gamesite_bench_base"; fi
  start_site base "$baseline" "$base_db"
  sites+=(base)
fi

# nginx with as many workers as the site has I/O threads, the same certificate and the
# same protocols, logging every request, keeping connections as long as the site does, and
# tuned as its own guides would: one listening socket per worker (`reuseport`), the file's
# descriptor and size kept open (`open_file_cache`), the access log written in 64 KiB
# buffers (the site's log, too, is appended in memory and written outside its lock).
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
  access_log $work/nginx/logs/access.log combined buffer=64k flush=1s;
  open_file_cache max=64 inactive=60s;
  open_file_cache_valid 60s;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$nginx_port ssl reuseport;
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

# One run: WHO (a site's name or nginx) under wrk at URL with CONNECTIONS [and SCRIPT];
# appends "requests/s p50 p99 non-2xx cpu-us-per-request" to $work/LABEL.runs and prints it.
measure() {  # LABEL WHO URL CONNECTIONS [SCRIPT]
  local label=$1 who=$2 pid figures before after rps p50 p99 bad cpu
  pid=${who}_pid; pid=${!pid}
  before=$(cpu_ticks "$pid")
  figures=$(load "$3" "$4" "$seconds" "${5:-}")
  after=$(cpu_ticks "$pid")
  read -r rps p50 p99 bad <<<"$figures"
  # CPU microseconds per request.
  cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v r="$rps" -v s="$seconds" \
    'BEGIN {printf "%.1f", (r > 0 ? t / hz * 1e6 / (r * s) : 0)}')
  echo "$figures $cpu" >>"$work/$label.runs"
  printf '%-6s %-14s %12.0f %9.3f %9.3f %6s %8s\n' "$4" "$label" "$rps" "$p50" "$p99" "$bad" "$cpu"
}
# The median of one field (1 requests/s, 2 p50, 3 p99, 5 CPU) of LABEL's runs, and the range.
med() { awk -v f="$2" '{print $f}' "$work/$1.runs" | median; }
range() { awk '{print $1}' "$work/$1.runs" | sort -g | awk 'NR == 1 {a = $1} {b = $1} END {printf "%.0f-%.0f", a, b}'; }
header() { printf '%-6s %-14s %12s %9s %9s %6s %8s\n' conns run 'requests/s' 'p50 ms' 'p99 ms' non2xx 'cpu us'; }

if [ "$only" != logins ] && [ "$only" != mix ]; then
echo "== gamesite on $store against nginx: $workers I/O threads and $workers nginx workers, wrk ${seconds}s x $rounds rounds each, interleaved"
for who in "${sites[@]}"; do u=${who}_read; load "${!u}" 8 1 >/dev/null; done
load "$nginx_url" 8 1 >/dev/null
header
for conns in 1 32 256; do
  for who in "${sites[@]}" nginx; do : >"$work/$who-read.runs"; done
  for _ in $(seq "$rounds"); do
    for who in "${sites[@]}" nginx; do
      u=${who}_read; [ $who = nginx ] && u=nginx_url
      measure "$who-read" "$who" "${!u}" "$conns"
    done
  done
  for who in "${sites[@]}"; do
    awk -v c="$conns" -v w="$who" -v sr="$(med $who-read 1)" -v nr="$(med nginx-read 1)" \
      -v s5="$(med $who-read 2)" -v n5="$(med nginx-read 2)" -v s9="$(med $who-read 3)" -v n9="$(med nginx-read 3)" \
      -v sc="$(med $who-read 5)" -v nc="$(med nginx-read 5)" -v a="$(range $who-read)" -v d="$(range nginx-read)" \
      'BEGIN {printf "at %d connections (medians), %s: reads/nginx %.2f (%s, nginx %s); p50 %.3f/%.3f ms (%.2f x); p99 %.3f/%.3f ms (%.2f x); CPU per request %.1f/%.1f us (%.2f x)\n",
              c, w, (nr > 0 ? sr / nr : 0), a, d, s5, n5, (n5 > 0 ? s5 / n5 : 0), s9, n9, (n9 > 0 ? s9 / n9 : 0), sc, nc, (nc > 0 ? sc / nc : 0)}'
  done
done
fi

if [ "$only" != logins ] && [ "$only" != reads ]; then
# What the client sends at the start of a match, per start and account: the handshake, the
# reads of user_actions.user_id and .action and of users.name, the write of the action, and,
# on every other start (a player's first start on this machine), the write of the id. Each
# wrk thread goes through the accounts in an order of its own.
cat >"$work/mix.lua" <<LUA
local threads = 0
setup = function(thread) thread:set("base", threads); threads = threads + 1 end
local starts, queue = 0, {}
local gateway = "/MysqlServer.php?"
request = function()
  if #queue == 0 then
    starts = starts + 1
    local key = "&queryValueType=id&queryValue=" .. ((base * 17 + starts) % $accounts + 1)
    queue = {gateway,
             gateway .. "&function=8&tableName=user_actions&valueType=user_id" .. key,
             gateway .. "&function=8&tableName=user_actions&valueType=action" .. key,
             gateway .. "&function=8&tableName=users&valueType=name" .. key,
             gateway .. "&function=7&tableName=user_actions&valueType=action&value=load_android" .. key}
    if starts % 2 == 1 then
      queue[#queue + 1] = gateway .. "&function=7&tableName=user_actions&valueType=user_id&value=" ..
                          ((base * 17 + starts) % $accounts + 1) .. key
    end
  end
  return wrk.format("GET", table.remove(queue, 1))
end
LUA
cat >"$work/writes.lua" <<LUA
local threads = 0
setup = function(thread) thread:set("base", threads); threads = threads + 1 end
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/MysqlServer.php?&function=7&tableName=user_actions&valueType=action&value=load_android" ..
                    "&queryValueType=id&queryValue=" .. ((base * 17 + n) % $accounts + 1))
end
LUA
conns=32
echo "== the client's requests at a start on $store, at $conns connections, beside the name read alone and the writes alone; wrk ${seconds}s x $rounds rounds each, interleaved"
header
for who in "${sites[@]}"; do for kind in read mix writes; do : >"$work/$who-$kind.runs"; done; done
for _ in $(seq "$rounds"); do
  for who in "${sites[@]}"; do
    u=${who}_read; measure "$who-read" "$who" "${!u}" "$conns"
    u=${who}_url
    measure "$who-mix" "$who" "${!u}" "$conns" "$work/mix.lua"
    measure "$who-writes" "$who" "${!u}" "$conns" "$work/writes.lua"
  done
done
for who in "${sites[@]}"; do
  awk -v w="$who" -v mr="$(med $who-mix 1)" -v m5="$(med $who-mix 2)" -v m9="$(med $who-mix 3)" -v mc="$(med $who-mix 5)" \
    -v r5="$(med $who-read 2)" -v r9="$(med $who-read 3)" -v wr="$(med $who-writes 1)" -v w9="$(med $who-writes 3)" \
    -v wc="$(med $who-writes 5)" -v a="$(range $who-mix)" -v b="$(range $who-writes)" \
    'BEGIN {printf "%s (medians): the start mix %.0f/s (%s), p50 %.3f ms, p99 %.3f ms (the read alone: p50 %.3f, p99 %.3f ms), CPU %.1f us per request; writes alone %.0f/s (%s), p99 %.3f ms, CPU %.1f us\n",
            w, mr, a, m5, m9, r5, r9, mc, wr, b, w9, wc}'
done
if [ -n "$baseline" ]; then
  awk -v m="$(med site-mix 1)" -v bm="$(med base-mix 1)" -v w="$(med site-writes 1)" -v bw="$(med base-writes 1)" \
    -v m9="$(med site-mix 3)" -v bm9="$(med base-mix 3)" \
    'BEGIN {printf "against the baseline: the start mix %.2f x (p99 %.3f against %.3f ms), writes alone %.2f x\n",
            (bm > 0 ? m / bm : 0), m9, bm9, (bw > 0 ? w / bw : 0)}'
fi
fi

[ "$only" = reads ] || [ "$only" = mix ] && exit 0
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
