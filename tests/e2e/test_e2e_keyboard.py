#!/usr/bin/env python3
"""The keyboard alone: Enter presses INSTALAR; the files land, the completion panel shows, the product
starts once and the installer ends with exit code 0. Nothing is clicked."""
import shutil
import subprocess
import time

import harness as h

check = h.Check("keyboard")
h.stop_all()
h.clean_install()
work = h.workdir()

proc, w, _ = h.start_installer()
if not check.that(w is not None, "the window appears"):
    check.done()
# Without a window manager nobody hands the window the keyboard: give it the X input focus, as a
# click on its title would.
ids = subprocess.run(["xdotool", "search", "--name", "^_Finstall$"], capture_output=True, text=True).stdout.split()
check.that(bool(ids), f"the installer's X window is found ({ids})")
for x_window in ids:
    h.xdo("windowfocus", "--sync", x_window)
time.sleep(0.5)
h.xdo("key", "Return")

check.that(h.completion_panel_shown(w, work, tries=100), "Enter installed: the completion panel shows")
code = h.wait_exit(proc, 60)
check.that(code == 0, f"the installer ends by itself with exit code 0 (got {code})")
check.that((h.install_folder() / "Vardo_Scan.exe").is_file(), "the product is installed")
h.wait_product_log()
check.that(len(h.product_log()) == 1, f"the product started once ({h.product_log()})")
shutil.rmtree(work, ignore_errors=True)
check.done()
