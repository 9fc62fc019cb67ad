#!/usr/bin/env python3
"""DLLs planted beside a program under system DLLs' names stay unloaded. The installer and the
uninstaller run with administrator rights from folders others can write to (Downloads); each shipped
program here runs from a folder holding such DLLs, with Wine told to prefer them (native first). It may
load none beyond what a minimal program that follows the same rule loads: Wine loads some DLLs through
the program's search path before any code of the program runs."""
import os
import shutil
import subprocess
import time

import harness as h

# Built beside the probe, of the same width as the programs under test.
PLANTED = h.PROBE.parent / "planted.dll"
MINIMAL = h.PROBE.parent / "planted_minimal.exe"
# Not KnownDLLs, and each loaded by name by a system DLL, a runtime or a program at some point.
NAMES = [
    "msimg32.dll", "uxtheme.dll", "dwmapi.dll", "winmm.dll", "propsys.dll", "version.dll", "comctl32.dll",
    "cryptbase.dll", "userenv.dll", "profapi.dll", "sspicli.dll", "secur32.dll", "cryptsp.dll", "bcrypt.dll",
    "wtsapi32.dll", "netapi32.dll", "mpr.dll", "shfolder.dll", "linkinfo.dll", "ntshrui.dll", "windowscodecs.dll",
    "dwrite.dll", "usp10.dll", "msctf.dll", "oleacc.dll", "riched20.dll", "apphelp.dll", "dbghelp.dll",
    "wintrust.dll", "crypt32.dll", "iertutil.dll", "urlmon.dll", "wininet.dll", "textshaping.dll", "hid.dll",
    "powrprof.dll", "winspool.drv", "libgcc_s_dw2-1.dll", "libgcc_s_seh-1.dll", "libstdc++-6.dll",
    "libwinpthread-1.dll", "zlib1.dll",
]
OVERRIDES = h.ENV["WINEDLLOVERRIDES"] + ";" + ",".join(n.rsplit(".", 1)[0] for n in NAMES) + "=n,b"

check = h.Check("planted DLLs")
work = h.workdir()


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def plant(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in NAMES:
        shutil.copyfile(PLANTED, folder / name)


def unplant(folder):
    for name in NAMES:
        (folder / name).unlink(missing_ok=True)


def start(exe, *args, marker):
    """Starts exe from its own folder (as Explorer does) with the planted DLLs preferred."""
    env = dict(h.ENV, WINEDLLOVERRIDES=OVERRIDES, PLANTED_MARKER=windows_path(marker))
    return subprocess.Popen([*h.WINE, str(exe), *map(str, args)], env=env, cwd=exe.parent,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def loads(marker):
    """The planted DLLs loaded, by name, and the lines as written (DLL, then the program that loaded it)."""
    lines = marker.read_text().splitlines() if marker.exists() else []
    return {line.split(" ", 1)[0].lower() for line in lines}, lines


def copy_into(exe, folder):
    plant(folder)
    shutil.copyfile(exe, folder / exe.name)
    return folder / exe.name


def report(what, marker, allowed):
    loaded, lines = loads(marker)
    print(f"   {what} loaded: {sorted(loaded)} {sorted(set(lines))}", flush=True)
    if allowed is not None:
        check.that(loaded <= allowed, f"{what}: no planted DLL beyond the minimal program's ({sorted(loaded - allowed)})")
    return loaded


h.stop_all()
h.clean_install()
# Wine's own services start now, from their folder and with the usual settings, not from a planted one.
h.run(*h.WINE, "cmd", "/c", "echo")

print("-- the test sees a planted DLL that a program loads", flush=True)
marker = work / "unsafe.log"
code = h.wait_exit(start(copy_into(MINIMAL, work / "unsafe"), "--unsafe", "msimg32.dll", marker=marker), 120)
loaded = report("a program without the rule", marker, None)
check.that(code == 0 and "msimg32.dll" in loaded, f"LoadLibrary without the rule loads the planted msimg32.dll ({code})")

print("-- the minimal program that follows the rule: the yardstick", flush=True)
marker = work / "minimal.log"
link = work / "minimal" / "minimal.lnk"
code = h.wait_exit(start(copy_into(MINIMAL, work / "minimal"), windows_path(link), marker=marker), 120)
check.that(code == 0 and link.is_file(), f"it shows a window and writes a shell link ({code})")
allowed = report("the minimal program", marker, None)

print("-- the installer, /S", flush=True)
marker = work / "silent.log"
installer = copy_into(h.INSTALLER, work / "silent")
code = h.wait_exit(start(installer, "/S", marker=marker), 120)
check.that(code == 0, f"it installs (exit code {code})")
report("the installer (/S)", marker, allowed)

print("-- the uninstaller, /S, in the install folder", flush=True)
folder = h.install_folder()
marker = work / "uninstall.log"
plant(folder)
code = h.wait_exit(start(folder / "Desinstalar.exe", "/S", marker=marker), 120)
check.that(code == 0 and not (folder / "Vardo_Scan.exe").exists(), f"it removes the install (exit code {code})")
report("the uninstaller (/S)", marker, allowed)
unplant(folder)
h.stop_all()
h.clean_install()

print("-- the installer with its window: INSTALAR, the completion panel, the product started", flush=True)
h.run(*h.WINE, "cmd", "/c", "echo")
marker = work / "window.log"
installer = copy_into(h.INSTALLER, work / "window")
proc = start(installer, marker=marker)
w = h.find_window(timeout=60)
if check.that(w is not None, "the window appears"):
    time.sleep(0.5)  # painted with its pictures
    h.click(*w.at(*h.INSTALAR))
    code = h.wait_exit(proc, 120)
    check.that(code == 0, f"it installs and ends by itself (exit code {code})")
    check.that(h.find_window("vardo_scan", timeout=60) is not None, "the product starts")
report("the installer (window)", marker, allowed)
h.stop_all()

print("-- the demo product", flush=True)
h.run(*h.WINE, "cmd", "/c", "echo")
marker = work / "product.log"
product = copy_into(h.INSTALLER.parent / "Vardo_Scan.exe", work / "product")
proc = start(product, marker=marker)
check.that(h.find_window("vardo_scan", timeout=60) is not None, "its window appears")
report("the demo product", marker, allowed)
h.stop_all()
h.clean_install()
# The uninstaller's removals left for the next start are not the next test's.
h.run_code(*h.WINE, "reg", "delete", r"HKLM\System\CurrentControlSet\Control\Session Manager",
           "/v", "PendingFileRenameOperations", "/f")
check.done()
