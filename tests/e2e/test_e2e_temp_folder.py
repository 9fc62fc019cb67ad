#!/usr/bin/env python3
"""The payload is restored from the installer's own memory, so a temporary folder that refuses new
files (read-only) or their bytes (full) stops nothing: the window shows with no box, a silent install
installs every file, and nothing is written into the folder."""
import subprocess

import harness as h

check = h.Check("temporary folder")
h.stop_all()
h.clean_install()
work = h.workdir()
readonly = work / "readonly-temp"
readonly.mkdir()
full = work / "full-temp"
full.mkdir()
# Root writes anywhere a permission bit forbids, so the folder is made read-only by a mount.
subprocess.run(["mount", "--bind", readonly, readonly], check=True)
subprocess.run(["mount", "-o", "remount,bind,ro", readonly], check=True)
subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full], check=True)
filler = full / "filler"
subprocess.run(["dd", "if=/dev/zero", f"of={filler}", "bs=4k", "count=64"], stderr=subprocess.DEVNULL)  # until full
saved = {name: h.reg_value(r"HKCU\Environment", name) for name in ("TEMP", "TMP")}
try:
    for what, folder in (("read-only", readonly), ("full", full)):
        print(f"-- a {what} temporary folder", flush=True)
        windows_path = "Z:" + str(folder).replace("/", "\\")
        for name in saved:
            h.set_reg_value(r"HKCU\Environment", name, windows_path)
        h.stop_all()  # the environment is read from the registry when Wine starts
        h.clean_install()
        proc = h.start()
        check.that(h.find_window() is not None and not h.dialogs(), "the window shows, with no box")
        proc.kill()
        h.stop_all()
        code = h.wait_exit(h.start(h.INSTALLER, "/S"), 60)
        check.that(code == 0 and (h.install_folder() / "Vardo_Scan.exe").is_file(),
                   f"a silent install installs the product ({code})")
        # The log may be opened there (and stay empty); nothing else is made.
        others = [p.name for p in folder.iterdir() if p not in (filler, folder / h.INSTALLER_LOG)]
        check.that(others == [], f"nothing else was written into the temporary folder ({others})")
finally:
    for name, value in saved.items():
        h.set_reg_value(r"HKCU\Environment", name, value)
    h.stop_all()
    subprocess.run(["umount", readonly])
    subprocess.run(["umount", full])
h.clean_install()
check.done()
