#!/usr/bin/env python3
"""One unattended install under Xvfb: press INSTALAR, take screenshots, report the result."""
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness as h  # noqa: E402

proc = h.start()
w = h.find_window()
if not w:
    sys.exit("the installer's window did not appear")
h.screenshot(ROOT / "build" / "run-window.png")
h.click(*w.at(*h.INSTALAR))
# The completion panel stands for about a second before the product starts: catch it.
for _ in range(60):
    shot = h.screenshot(ROOT / "build" / "run-installed.png")
    if h.completion_panel_in(shot, w):
        break
code = h.wait_exit(proc, 60)
print(f"installer ended with exit code {code}")
folder = h.install_folder()
print(f"installed into {folder}:")
for f in sorted(folder.rglob("*")):
    if f.is_file():
        print(f"  {f.relative_to(folder)}  {f.stat().st_size} bytes")
lnk = h.desktop_folder() / "Vardo Scan.lnk"
print(f"shortcut {lnk}: {'present' if lnk.exists() else 'MISSING'}")
if lnk.exists():
    out = subprocess.run(["lnkinfo", str(lnk)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if any(k in line for k in ("Local path", "Working directory", "Relative path")):
            print("  " + line.strip())
time.sleep(1.0)
log = h.temp_folder() / h.PRODUCT_LOG
print("product started:", log.read_text(errors="replace").strip() if log.exists() else "NO")
print(f"screenshots: {ROOT / 'build' / 'run-window.png'}, {ROOT / 'build' / 'run-installed.png'}")
h.stop_all()
