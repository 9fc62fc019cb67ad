#!/usr/bin/env python3
"""Start-up benchmark: time from starting the installer under Wine until its window is visible,
against a minimal Win32 window program built with the same toolchain, measured side by side
(alternating runs) in one session. Prints the medians and their ratio (target: at most 1.3).

    scripts/with-xvfb python3 bench/startup.py [RUNS]
"""
import statistics
import sys

import wine_measure as m

h = m.h
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 10
PROGRAMS = [("installer", h.INSTALLER, "_Finstall"), ("minimal", h.WIN64 / "minimal_window.exe", "minimal_window")]

times = {name: [] for name, _, _ in PROGRAMS}
with m.WineSession():
    for _, exe, title in PROGRAMS:  # one warm-up each
        m.window_start(exe, title)
    for _ in range(RUNS):
        for name, exe, title in PROGRAMS:
            times[name].append(m.window_start(exe, title))
median = {k: statistics.median(v) for k, v in times.items()}
for k, v in times.items():
    print(f"{k:10s} median {median[k] * 1000:7.1f} ms  (min {min(v) * 1000:.1f}, max {max(v) * 1000:.1f}, {len(v)} runs)")
print(f"ratio installer/minimal: {median['installer'] / median['minimal']:.2f} (target <= 1.3)")
