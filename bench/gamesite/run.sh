#!/usr/bin/env bash
# Builds and runs the gamesite benchmark against nginx on this machine. Installs nginx
# when it is missing (the benchmark only; the project does not need it). Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v nginx >/dev/null 2>&1 && [ ! -x /usr/sbin/nginx ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx >/dev/null
  # The package starts a system nginx on port 80; the benchmark runs its own.
  "${sudo_cmd[@]}" systemctl stop nginx >/dev/null 2>&1 || "${sudo_cmd[@]}" service nginx stop >/dev/null 2>&1 || true
fi
build_dir=${FG_BUILD_DIR:-build}
[ -f "$build_dir/build.ninja" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target gamesite_bench
exec "$build_dir/bench/gamesite/gamesite_bench" --nginx "$(command -v nginx || echo /usr/sbin/nginx)" "$@"
