#!/usr/bin/env python3
"""A running copy of the product (a window titled "vardo_scan") is asked to close when the installer
starts, and ended only when it has not closed a few seconds later; a program with another window title
is left alone."""
import time

import harness as h

# The installer gives a copy this long to close when asked (kCloseWaitMs), then ends it.
CLOSE_WAIT = 5.0

check = h.Check("running copy")
h.stop_all()
product = h.WIN64 / "Vardo_Scan.exe"
for refuses in (False, True):
    print(f"-- a copy that {'refuses to close' if refuses else 'closes when asked'}", flush=True)
    running = h.start(product, *(["--refuse-close"] if refuses else []))
    bystander = h.start(product, "--title", "outro programa")
    check.that(h.find_window("vardo_scan") is not None and h.find_window("outro programa") is not None,
               "the product and another program run")
    installer = h.start()
    started = time.time()
    w = h.find_window()
    check.that(w is not None, "the installer's window appears")
    code = h.wait_exit(running, 15)
    ended_after = time.time() - started
    if refuses:
        check.that(code is not None and CLOSE_WAIT <= ended_after <= CLOSE_WAIT + 3,
                   f"the copy was ended once it had had its time to close ({ended_after:.1f} s)")
        check.that(code == 255 or code == 0xFFFFFFFF or code == -1,
                   f"it was ended with exit code 0xFFFFFFFF (wine reports {code})")
    else:
        check.that(code is not None and ended_after <= 2.5,
                   f"the copy closed {ended_after:.1f} s after the installer started")
        check.that(code == 0, f"it closed by itself, as its own close button would, exit code 0 ({code})")
    time.sleep(1.5)  # timerinicio's check runs again on the list as last built
    # Its window is looked for as the first look found it (a single probe that fails to answer says
    # nothing of the window), its process asked directly.
    check.that(bystander.poll() is None, "the other program's process still runs")
    check.that(h.find_window("outro programa", timeout=5) is not None, "and its window is still there")
    check.that(installer.poll() is None, "the installer goes on")
    w = h.find_window()
    h.click(*w.at(*h.CLOSE))
    check.that(h.wait_exit(installer, 15) == 0, "the installer closes with exit code 0")
    bystander.kill()
    h.wait_exit(bystander)
check.done()
