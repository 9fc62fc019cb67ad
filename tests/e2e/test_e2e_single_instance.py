#!/usr/bin/env python3
"""A second installer started while one runs ends by itself without a window of its own, and so does a
copy of the installer stored under another file name: one install of the product runs at a time."""
import shutil
import subprocess
import time

import harness as h


def finstall_windows():
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^_Finstall$"], capture_output=True, text=True)
    return len(r.stdout.split())


check = h.Check("single instance")
h.stop_all()
work = h.workdir()
first = h.start()
w = h.find_window()
check.that(w is not None, "the first installer's window appears")

second = h.start()
started = time.time()
most = 0
while second.poll() is None and time.time() - started < 10:
    most = max(most, finstall_windows())
    time.sleep(0.05)
ended_after = time.time() - started
check.that(second.poll() is not None and ended_after <= 2.5, f"the second installer ended by itself after {ended_after:.1f} s")
check.that(most <= 1, f"without a window of its own (saw {most} installer windows at once)")
check.that(first.poll() is None and not h.window_gone(), "the first goes on")

other = work / "Outro_Instalador.exe"
shutil.copy(h.INSTALLER, other)
beside = h.start(other)
started = time.time()
most = 0
while beside.poll() is None and time.time() - started < 10:
    most = max(most, finstall_windows())
    time.sleep(0.05)
check.that(beside.poll() is not None and most <= 1,
           f"a copy under another file name ends by itself too, without a window (saw {most} at once)")
h.click(*w.at(*h.CLOSE))
check.that(h.wait_exit(first, 15) == 0, "the first installer closes with exit code 0")
check.done()
