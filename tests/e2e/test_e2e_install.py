#!/usr/bin/env python3
"""The whole road: press INSTALAR; every file lands with its content and stamp, the desktop shortcut
points at the product, the completion panel shows, the product starts once in the install folder, the
installer ends with exit code 0, having written no temporary payload file."""
import datetime
import os
import pathlib
import subprocess
import time

import harness as h

check = h.Check("install")
h.stop_all()
h.clean_install()
# In a prefix that claims an older Windows (E2E_WINDOWS_VERSION), programs must really be told so.
VERSION_REPORTS = {"win98": "1 4.10"}  # platform 1: the Windows 95/98/Me family
claimed = os.environ.get("E2E_WINDOWS_VERSION")
if claimed:
    reported = h.probe("version")[1]
    check.that(reported == VERSION_REPORTS.get(claimed), f"programs are told they run on {claimed} ({reported!r})")
work = h.workdir()
payload = h.PAYLOAD
sbk = h.ROOT / "build" / "out" / "host" / "sbk"

# What the archive holds, as its own tool lists it, and its files restored on Linux for comparison.
listing = subprocess.run([sbk, "list", payload], capture_output=True, text=True, check=True).stdout.splitlines()
entries = []
for line in listing:
    parts = line.split(None, 3)
    if len(parts) == 4 and parts[0][:4].isdigit() and parts[3] != "FILE:LIST":
        entries.append((datetime.datetime.strptime(parts[0] + " " + parts[1], "%Y-%m-%d %H:%M:%S"), int(parts[2]), parts[3]))
reference = work / "reference"
subprocess.run([sbk, "extract", payload, reference], check=True, capture_output=True)
check.that(len(entries) >= 5, f"the payload lists its files ({len(entries)})")

proc, w, ours = h.start_installer()
if not check.that(w is not None, "the window appears"):
    check.done()
check.that(not ours, f"loading the window wrote no temporary payload file ({sorted(ours)})")

h.click(*w.at(*h.INSTALAR))
# The completion panel: its black install-folder strip and, where the button was, the panel's colour.
shown = False
for _ in range(40):
    shot = h.screenshot(work / "installed.png")
    if h.completion_panel_in(shot, w):
        shown = True
        break
    time.sleep(0.05)
check.that(shown, "the completion panel shows")
code = h.wait_exit(proc, 60)
check.that(code == 0, f"the installer ends by itself with exit code 0 (got {code})")

folder = h.install_folder()
for stamp, size, name in entries:
    target = h.unix_path("C:\\Program Files\\" + name[3:])
    source = reference / pathlib.PurePosixPath(*name[3:].split("\\"))
    if not check.that(target.is_file(), f"{name[3:]} is installed"):
        continue
    check.that(target.read_bytes() == source.read_bytes() and target.stat().st_size == size,
               f"{target.name}: {size} bytes, as archived")
    mtime = datetime.datetime.fromtimestamp(target.stat().st_mtime)
    check.that(abs((mtime - stamp).total_seconds()) < 1, f"{target.name}: last written {mtime}, stamp {stamp}")

lnk = h.desktop_folder() / "Vardo Scan.lnk"
if check.that(lnk.is_file(), f"the shortcut {lnk.name} is on the desktop"):
    info = subprocess.run(["lnkinfo", lnk], capture_output=True, text=True).stdout
    fields = {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in info.splitlines() if ":" in l)}
    exe = h.INSTALL_FOLDER + "\\Vardo_Scan.exe"
    check.that(fields.get("Local path") == exe, f"lnkinfo reads its target as {exe} ({fields.get('Local path')})")
    check.that(fields.get("Working directory") == exe.rsplit("\\", 1)[0],
               f"lnkinfo reads its working directory as the install folder ({fields.get('Working directory')})")

h.wait_product_log()
time.sleep(1.0)  # a second start would show by now
lines = h.product_log()
check.that(len(lines) == 1, f"the product started exactly once ({lines})")
check.that(bool(lines) and lines[0].startswith("cwd=" + h.INSTALL_FOLDER + "|"),
           f"the product runs in the install folder ({lines[:1]})")
check.that(not h.window_gone("vardo_scan"), "the product's window is up")
check.done()
