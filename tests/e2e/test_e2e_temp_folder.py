#!/usr/bin/env python3
"""A temporary folder that refuses new files (read-only) ends the start at once: an error box names
the folder and the system's reason, no window shows, and the exit code says it failed. A folder that
takes the file's name but not its bytes (a full disk) fails the start the same way once the window is
up: the box names the file and the reason, the exit code says it failed, and no part of the file stays."""
import subprocess
import time

import harness as h

check = h.Check("temporary folder")
h.stop_all()
h.clean_install()
work = h.workdir()
readonly = work / "readonly-temp"
readonly.mkdir()
# Root writes anywhere a permission bit forbids, so the folder is made read-only by a mount.
subprocess.run(["mount", "--bind", readonly, readonly], check=True)
subprocess.run(["mount", "-o", "remount,bind,ro", readonly], check=True)
saved = {name: h.reg_value(r"HKCU\Environment", name) for name in ("TEMP", "TMP")}
windows_path = "Z:" + str(readonly).replace("/", "\\")
try:
    for name in saved:
        h.set_reg_value(r"HKCU\Environment", name, windows_path)
    h.stop_all()  # the environment is read from the registry when Wine starts
    started = time.time()
    proc = h.start()
    line = h.wait_dialog("temporary file", timeout=60)
    elapsed = time.time() - started
    check.that(line is not None and f'Cannot create a temporary file in "{windows_path}"' in line,
               f"the error box names the folder ({line!r})")
    # Tried name after name, this took 15 s and more; at once it is Wine's start and one try.
    check.that(elapsed < 10, f"the box comes at once ({elapsed:.1f} s after the start)")
    check.that(h.window_gone(), "the window is not shown")
    h.probe("press", "OK")
    code = h.wait_exit(proc, 15)
    check.that(code not in (0, None), f"the program ends with a failure exit code ({code})")
finally:
    for name, value in saved.items():
        h.set_reg_value(r"HKCU\Environment", name, value)
    subprocess.run(["umount", readonly])

print("-- a full temporary folder", flush=True)
full = work / "full-temp"
full.mkdir()
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full], check=True)  # smaller than the payload
windows_path = "Z:" + str(full).replace("/", "\\")
try:
    for name in saved:
        h.set_reg_value(r"HKCU\Environment", name, windows_path)
    h.stop_all()
    proc = h.start()
    line = h.wait_dialog("Disk full", timeout=60)
    check.that(line is not None and f'Cannot write to "{windows_path}\\~fs' in line,
               f"the error box names the payload's file and the reason ({line!r})")
    h.probe("press", "OK")
    code = h.wait_exit(proc, 15)
    check.that(code == 1, f"the program ends with exit code 1 ({code})")
    check.that(list(full.iterdir()) == [], "no part of the payload's file stays")
finally:
    for name, value in saved.items():
        h.set_reg_value(r"HKCU\Environment", name, value)
    h.stop_all()
    subprocess.run(["umount", full])
check.done()
