#!/usr/bin/env python3
"""Time from starting the game client to its login form, headless, two ways, interleaved:
with the embedded services (the client starts its own gamesite and relay; their data folder
kept from an earlier start, as a returning player has it), and against a gamesite and a relay
already running outside it. Once per round also the very first start (a fresh data folder:
the site makes its certificate authority). Prints each run, the medians and their ratio.

  bench/startup/login_form.py [--rounds N] [--build DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORM_LINE = "//loginPanel active = true"


def start_service(program, args, prefixes):
    proc = subprocess.Popen([program] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    values = {}
    deadline = time.monotonic() + 20
    while len(values) < len(prefixes) and time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        for prefix in prefixes:
            if line.startswith(prefix):
                values[prefix] = line[len(prefix):].strip()
    if len(values) < len(prefixes):
        proc.kill()
        sys.exit(f"{program} did not start")
    return proc, values


def time_to_form(client, script, extra, env):
    """Seconds from the client's start to the line that says the login form is shown."""
    start = time.monotonic()
    proc = subprocess.Popen([client, "--headless", "--scene", "startup", "--script", script] + extra,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    seen = None
    for line in proc.stdout:
        if line.strip() == FORM_LINE and seen is None:
            seen = time.monotonic() - start
    proc.wait()
    if seen is None:
        sys.exit(f"the client never showed the login form (status {proc.returncode})")
    return seen


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--build", default=os.environ.get("FG_BUILD_DIR", os.path.join(root, "build")))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    client = os.path.join(build, "apps/fightgame/fightgame")
    work = tempfile.mkdtemp(prefix="login-form-")
    services = []
    try:
        script = os.path.join(work, "form.txt")
        with open(script, "w") as f:
            f.write("wait //loginPanel active true 20\n")
        site, site_values = start_service(os.path.join(build, "servers/gamesite/gamesite"),
                                          ["--data-dir", os.path.join(work, "site"), "--listen", "127.0.0.1:0"],
                                          ["listening ", "ca-file "])
        services.append(site)
        relay, relay_values = start_service(os.path.join(build, "servers/relay/relay"), ["--listen", "127.0.0.1:0"],
                                            ["listening "])
        services.append(relay)
        url = site_values["listening "]
        external = ["--site", url, "--accounts", url + "accounts/", "--ca", site_values["ca-file "],
                    "--relay", relay_values["listening "]]

        def env_with(data_home):
            env = dict(os.environ)
            env["XDG_DATA_HOME"] = data_home
            return env

        kept = os.path.join(work, "kept")
        time_to_form(client, script, [], env_with(kept))  # makes the kept data folder
        time_to_form(client, script, external, env_with(os.path.join(work, "external")))
        runs = {"embedded": [], "external": [], "first start": []}
        for round_ in range(args.rounds):
            runs["embedded"].append(time_to_form(client, script, [], env_with(kept)))
            runs["external"].append(time_to_form(client, script, external, env_with(os.path.join(work, "external"))))
            fresh = os.path.join(work, f"fresh-{round_}")
            runs["first start"].append(time_to_form(client, script, [], env_with(fresh)))
            shutil.rmtree(fresh, ignore_errors=True)
        print(f"== time to the login form, headless, {args.rounds} interleaved rounds (ms)")
        print(f"{'who':<12} {'median':>8} {'min':>8} {'max':>8}   runs")
        for who, values in runs.items():
            ms = [v * 1000 for v in values]
            print(f"{who:<12} {statistics.median(ms):8.1f} {min(ms):8.1f} {max(ms):8.1f}   "
                  + " ".join(f"{v:.0f}" for v in ms))
        base = statistics.median(runs["external"])
        print(f"embedded / external (medians): {statistics.median(runs['embedded']) / base:.2f} x; "
              f"first start / external: {statistics.median(runs['first start']) / base:.2f} x")
    finally:
        for proc in services:
            proc.terminate()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
