#!/usr/bin/env python3
"""Names travel in code page 1252: an archive made on Linux from UTF-8 names restores with the same
names by the Windows sbk under Wine, and one made by the Windows sbk restores the same on Linux."""
import subprocess

import harness as h

NAMES = ["caf\u00e9.txt", "a\u00e7\u00e3o/\u20acuro.txt", "na\u00efve \u00a7 1.txt"]
SBK = h.ROOT / "build" / "out" / "host" / "sbk"


def windows(path):
    return "Z:" + str(path).replace("/", "\\")


def tree(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


check = h.Check("sbk names")
h.stop_all()
work = h.workdir()
source = work / "source"
for i, name in enumerate(NAMES):
    (source / name).parent.mkdir(parents=True, exist_ok=True)
    (source / name).write_text(f"file {i}")

subprocess.run([SBK, "create", work / "linux.sbk", source, "--prefix", "c:\\p"], check=True)
code, _ = h.run_code("wine", h.WIN64 / "sbk.exe", "extract", windows(work / "linux.sbk"), windows(work / "on-windows"))
check.that(code == 0, f"the Windows sbk restores the Linux archive (exit code {code})")
check.that(tree(work / "on-windows" / "p") == sorted(NAMES), f"with the same names ({tree(work / 'on-windows' / 'p')})")

code, _ = h.run_code("wine", h.WIN64 / "sbk.exe", "create", windows(work / "windows.sbk"), windows(source), "--prefix", "c:\\p")
check.that(code == 0, f"the Windows sbk archives the folder (exit code {code})")
check.that(b"c:\\p\\caf\xe9.txt" in (work / "windows.sbk").read_bytes(), "its names are code page 1252")
r = subprocess.run([SBK, "extract", work / "windows.sbk", work / "on-linux"], capture_output=True, text=True)
check.that(r.returncode == 0, f"sbk on Linux restores it ({r.stderr.strip()})")
check.that(tree(work / "on-linux" / "p") == sorted(NAMES), f"with the same names ({tree(work / 'on-linux' / 'p')})")
listing = subprocess.run([SBK, "list", work / "windows.sbk"], capture_output=True, text=True).stdout
check.that("c:\\p\\caf\u00e9.txt" in listing, "and lists them in UTF-8")
check.done()
