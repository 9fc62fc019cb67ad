#!/usr/bin/env python3
"""Start-up benchmark: time from starting the installer under Wine until its window is visible,
against a minimal Win32 window program built with the same toolchain, measured side by side
(alternating runs) in one session. Prints the medians and their ratio (target: at most 1.3).

    scripts/with-xvfb python3 bench/startup.py [RUNS]
"""
import pathlib
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness as h  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 10
PROGRAMS = [("installer", h.INSTALLER, "_Finstall"), ("minimal", h.WIN64 / "minimal_window.exe", "minimal_window")]


def visible(title):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True)
    return r.returncode == 0 and r.stdout.strip() != b""


def once(exe, title):
    start = time.perf_counter()
    proc = h.start(exe)
    while not visible(title):
        if time.perf_counter() - start > 30:
            raise SystemExit(f"{title} never appeared")
        time.sleep(0.005)
    elapsed = time.perf_counter() - start
    proc.kill()
    proc.wait(timeout=30)
    while visible(title):  # the window goes with its process
        time.sleep(0.01)
    return elapsed


# Keep Wine's own services running between runs, so that both programs pay the same warm start.
keeper = subprocess.Popen(["wine", "cmd", "/c", "pause"], env=h.ENV, stdin=subprocess.PIPE,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(3)
times = {name: [] for name, _, _ in PROGRAMS}
for exe_name, exe, title in PROGRAMS:  # one warm-up each
    once(exe, title)
for _ in range(RUNS):
    for name, exe, title in PROGRAMS:
        times[name].append(once(exe, title))
keeper.kill()
h.stop_all()
median = {k: statistics.median(v) for k, v in times.items()}
for k, v in times.items():
    print(f"{k:10s} median {median[k] * 1000:7.1f} ms  (min {min(v) * 1000:.1f}, max {max(v) * 1000:.1f}, {len(v)} runs)")
print(f"ratio installer/minimal: {median['installer'] / median['minimal']:.2f} (target <= 1.3)")
