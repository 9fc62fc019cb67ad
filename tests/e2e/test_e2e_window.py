#!/usr/bin/env python3
"""The installer's window: size, place, look, dragging and the close button."""
import time

import harness as h

check = h.Check("window")
h.stop_all()
work = h.workdir()
proc, w, ours = h.start_installer()
if not check.that(w is not None, "the window _Finstall appears"):
    print(f"   instead: boxes {h.dialogs()}, installer running: {proc.poll() is None}", flush=True)
    check.done()
check.that(not ours, f"loading the window wrote no temporary payload file ({sorted(ours)})")

sw, sh = h.screen_size()
check.that((w.width, w.height) == (527, 283), f"size 527x283 (is {w.width}x{w.height})")
check.that(abs(w.left - (sw - 527) // 2) <= 1 and abs(w.top - (sh - 283) // 2) <= 1,
           f"centred on a {sw}x{sh} screen (at {w.left},{w.top})")
check.that(not (w.style & 0x00C00000) and not (w.style & 0x00040000), f"no caption and no frame (style {w.style:08x})")
check.that(w.topmost, f"topmost (exstyle {w.exstyle:08x})")

time.sleep(0.5)
shot = h.screenshot(work / "window.png")
for name, (x, y), rgb in [("title strip", (300, 12), (67, 72, 82)),
                          ("main panel", (60, 120), (2, 27, 34)),
                          ("install button", (122, 200), (128, 255, 0))]:
    got = h.pixel(shot, *w.at(x, y))
    check.that(got == rgb, f"{name} is {rgb} (is {got})")
# The main panel's caption is drawn behind the product logo: the logo's rectangle shows the picture on
# the panel's colour, point for point, and nothing of the caption.
differences = h.logo_differences(shot, w, h.ROOT / "resources" / "logo_vardo.png")
check.that(not differences, f"the product logo hides the panel's caption (differences: {h.differences_text(differences)})")

# Pressing and dragging the title strip moves the window; the product logo does not.
h.drag(*w.at(300, 12), 60, 40)
moved = h.find_window()
check.that(moved and (moved.left - w.left, moved.top - w.top) == (60, 40),
           f"dragging the title strip moves the window by 60,40 (now at {moved.left},{moved.top})")
h.drag(*moved.at(260, 110), -50, -30)
still = h.find_window()
check.that(still and (still.left, still.top) == (moved.left, moved.top),
           f"dragging the product logo leaves the window (at {still.left},{still.top})")

# The close button ends the program with exit code 0.
h.click(*still.at(*h.CLOSE))
code = h.wait_exit(proc, 15)
check.that(code == 0, f"the close button ends the program with exit code 0 (got {code})")
check.done()
