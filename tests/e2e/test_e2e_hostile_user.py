#!/usr/bin/env python3
"""The installer runs with the administrator's rights: nothing a user controls changes what it does.
The payload never passes through a file another program could swap; the desktop value the user writes
moves no shortcut; a copy renamed as a browser renames downloads still meets the one install of the
product that runs; a silent run whose payload asks for another disk ends with its code, no box; a
temporary folder named outside code page 1252 works; a log someone else made is not appended to;
started with a user's limited rights, the installer has an elevated copy install and starts the
product itself, with those rights."""
import os
import shutil
import time

import harness as h

LOG = h.INSTALLER_LOG
SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"


def log_lines(folder=None):
    log = (folder or h.temp_folder()) / LOG
    return log.read_bytes().decode("cp1252").splitlines() if log.exists() else []


def wait_for(proc, timeout=60):
    """Waits for the installer, noting whether a window or a box showed meanwhile."""
    seen, end = False, time.time() + timeout
    while proc.poll() is None and time.time() < end:
        seen = seen or bool(h.dialogs()) or h.find_window(timeout=0.2) is not None
    return h.wait_exit(proc, 5), seen


def pid_of(line):
    return line.split("[", 1)[1].split("]", 1)[0] if "[" in line else None


check = h.Check("hostile user")
work = h.workdir()
installed = h.install_folder()

print("-- the payload never lies in a file while the window waits", flush=True)
h.stop_all()
h.clean_install()
temp = h.temp_folder()
before = set(os.listdir(temp))
proc, window, _ = h.start_installer()
check.that(window is not None, "the window shows")
time.sleep(1)
new = sorted(set(os.listdir(temp)) - before)
check.that(not any(n.upper().endswith(".SBK") for n in new), f"no payload file in the temporary folder ({new})")
proc.kill()
h.stop_all()

print("-- the desktop value the user writes moves no shortcut", flush=True)
h.clean_install()
system32 = h.unix_path(r"C:\windows\system32")
h.set_reg_value(SHELL_FOLDERS, "Desktop", r"C:\windows\system32")
h.set_reg_value(SHELL_FOLDERS, "Common Desktop", r"C:\windows\system32\drivers")
try:
    code, _ = wait_for(h.start(h.INSTALLER, "/S"))
    check.that(code == 0, f"installed ({code})")
    check.that(not (system32 / "Vardo Scan.lnk").exists() and not (system32 / "drivers" / "Vardo Scan.lnk").exists(),
               "no shortcut in the system's folders")
    check.that((h.desktop_folder() / "Vardo Scan.lnk").is_file(), f"the shortcut is on every user's desktop "
               f"({h.desktop_windows_path()})")
    recorded = (installed / "Desinstalar.dat").read_bytes().decode("cp1252")
    check.that(f"Shortcut={h.desktop_windows_path()}\\Vardo Scan.lnk".lower() in recorded.lower(),
               "the record names the shortcut written")
finally:
    h.set_reg_value(SHELL_FOLDERS, "Desktop", None)
    h.set_reg_value(SHELL_FOLDERS, "Common Desktop", None)

print("-- started with a user's limited rights, it installs in an elevated copy and starts the product "
      "with the user's rights", flush=True)
h.clean_install()
before = len(log_lines())
proc, out = h.start_probed("limited", h.INSTALLER, "/S", "/RUN")
wait_for(proc)
code = h.probed_code(out)
lines = log_lines()[before:]
h.wait_product_log()
started = [l for l in lines if "Programa iniciado pelo processo que iniciou o instalador" in l]
install = [l for l in lines if "Pasta de instala" in l]
check.that(code == 0 and len(h.product_log()) == 1, f"installed and started once ({code}, {h.product_log()})")
check.that(len(started) == 1 and len(install) == 1 and pid_of(started[0]) != pid_of(install[0]),
           f"the install ran in the elevated copy, the start in the user's process ({lines})")
check.that(len(started) == 1 and started[0].endswith("(sem os direitos de administrador)"),
           f"the product was started without the administrator's rights ({started})")
h.stop_all()

print("-- a double click's limited rights: the window of the elevated copy installs, the product starts "
      "once the copy has ended", flush=True)
h.clean_install()
proc, out = h.start_probed("limited")
w = h.find_window()
if check.that(w is not None, "the elevated copy's window appears"):
    h.click(*w.at(*h.INSTALAR))
    h.wait_exit(proc, 60)
    code = h.probed_code(out)
    check.that(code == 0, f"the user's process ends with exit code 0 ({code})")
    check.that(len(h.wait_product_log()) == 1, f"the product started once ({h.product_log()})")
    check.that((installed / "Vardo_Scan.exe").is_file() and (installed / "Desinstalar.exe").is_file(),
               "the product and its uninstaller are installed")
proc.kill()
h.stop_all()

print("-- renamed copies meet the same guard", flush=True)
h.clean_install()
renamed = []
for name in ("Instala_Vardo_Scan (1).exe", "setup.exe"):
    folder = work / f"copy{len(renamed)}"
    folder.mkdir()
    shutil.copy(h.INSTALLER, folder / name)
    renamed.append(folder / name)
first = h.start(renamed[0])
check.that(h.find_window() is not None, "the first copy's window is up")
code, seen = wait_for(h.start(renamed[1], "/S"), timeout=30)  # Wine hands Linux the code's lowest 8 bits
check.that(code == 1618 & 0xFF and not (installed / "Vardo_Scan.exe").exists(),
           f"the other name ends with exit code 1618 and installs nothing ({code})")
first.kill()
h.stop_all()

print("-- a silent payload that asks for another disk ends with its code", flush=True)
h.clean_install()


def continuation(archive):
    at = archive.find(b"\x09\x00\x00\x00FILE:LIST")
    archive[at:at + 16] = b"\x0c\x00\x00\x00NEXT:DISK002"
    return archive


before = len(log_lines())
code, seen = wait_for(h.start(h.installer_with_payload(work, continuation), "/S"), timeout=30)
lines = log_lines()[before:]
check.that(code == 1620 & 0xFF and not seen, f"exit code 1620, no window and no box ({code}, seen {seen})")
# The payload is refused before a prompt could be asked: the log names the payload, and any prompt of
# the restore engine would have gone there too.
check.that(any("O pacote de instala\u00e7\u00e3o n\u00e3o p\u00f4de ser lido" in l for l in lines),
           f"the log names the payload ({lines})")
check.that(not (installed / "Vardo_Scan.exe").exists(), "nothing installed")

print("-- a temporary folder named outside code page 1252", flush=True)
h.clean_install()
russian = "C:\\users\\\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c\\Temp"
folder = h.PREFIX / "drive_c" / "users" / "\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c" / "Temp"
folder.mkdir(parents=True, exist_ok=True)
saved = {name: h.reg_value(r"HKCU\Environment", name) for name in ("TEMP", "TMP")}
try:
    for name in saved:  # Wine gives every program its TEMP from here
        h.set_reg_value(r"HKCU\Environment", name, russian)
    h.stop_all()
    code, _ = wait_for(h.start(h.INSTALLER, "/S"))
    check.that(code == 0 and (installed / "Vardo_Scan.exe").is_file(), f"installed ({code})")
    check.that(any(l.endswith("C\u00f3digo de sa\u00edda: 0") for l in log_lines(folder)), "the log is in that folder")
finally:
    for name, value in saved.items():
        h.set_reg_value(r"HKCU\Environment", name, value)
    h.stop_all()

print("-- a log someone else made is not appended to", flush=True)
h.clean_install()
log = h.temp_folder() / LOG
theirs = work / "theirs.txt"
theirs.write_bytes(b"someone else's file\r\n")
if log.exists():
    log.unlink()
os.link(theirs, log)  # a second name for another file: appending would write into it
fresh = h.temp_folder() / "Instala_Vardo_Scan.1.log"
if fresh.exists():
    fresh.unlink()
code, _ = wait_for(h.start(h.INSTALLER, "/S"))
check.that(code == 0, f"installed ({code})")
check.that(theirs.read_bytes() == b"someone else's file\r\n", "the other file is unchanged")
check.that(fresh.exists() and "C\u00f3digo de sa\u00edda: 0" in fresh.read_bytes().decode("cp1252"),
           "the lines went to a new log beside it")
log.unlink()
if fresh.exists():
    fresh.unlink()
h.clean_install()
check.done()
