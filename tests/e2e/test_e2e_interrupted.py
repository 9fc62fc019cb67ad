#!/usr/bin/env python3
"""What a cut in the middle leaves is recovered by whoever comes next, and never acted on by two at
once: an install cut after its commit point, before its list entry was written, is removed by its
uninstaller alone; an uninstall started while an upgrade switches does nothing (1618) and the upgrade
ends whole; a first install killed while it stages, run again and removed, leaves no folder of the
product once the system has restarted."""
import signal
import time

import harness as h

ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
STAGING = h.INSTALL_FOLDER + ".~inst"
UNINSTALLER = h.INSTALL_FOLDER + r"\Desinstalar.exe"
MAKER = h.INSTALL_FOLDER.rsplit("\\", 1)[0]


def silent(exe=h.INSTALLER):
    return h.run_code(*h.WINE, exe, "/S", timeout=120)[0]


def clean():
    h.stop_all()
    h.clean_install()
    h.run_code(*h.WINE, "reg", "delete", ENTRY, "/f")


def wait_for_journal(timeout=60):
    """Waits until the running install's staging area bears its journal."""
    journal = h.unix_path(STAGING) / "diario"
    deadline = time.time() + timeout
    while not journal.exists():
        if time.time() > deadline:
            raise AssertionError("no staging area appeared")
        time.sleep(0.002)


def files_of_product():
    folder = h.unix_path(MAKER)
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []


check = h.Check("interrupted")

print("-- an install cut after its commit point, before its list entry: the uninstaller alone removes it", flush=True)
clean()
check.that(silent() == 0, "installed")
# What the cut leaves: the files, the uninstaller and the record in place, the journal saying done in
# the staging area, and no list entry yet.
h.run_code(*h.WINE, "reg", "delete", ENTRY, "/f")
staging = h.unix_path(STAGING)
for part in ("novo", "antigo"):
    (staging / part).mkdir(parents=True)
journal = ("Install journal 2\r\nState=done\r\nId=Belmo_Sistemas.Vardo_Scan\r\nFolder=" + h.INSTALL_FOLDER +
           "\r\nMade=2\r\nEnd\r\n").encode(h.CP)
for name in ("diario", "diario.copia"):
    (staging / name).write_bytes(journal)
proc, out = h.start_probed("run", UNINSTALLER, "/S")
proc.wait(timeout=60)
code = h.probed_code(out)
check.that(code == 0, f"exit code 0 ({code})")
check.that(files_of_product() in ([], ["VardoScan", "VardoScan/Desinstalar.exe"]),
           f"nothing of the product stays but the running uninstaller ({files_of_product()})")
check.that(not (h.desktop_folder() / "Vardo Scan.lnk").exists(), "the shortcut is gone")
h.run(*h.WINE, "wineboot", "-r", timeout=120)
check.that(not h.unix_path(MAKER).exists(), "after the restart no folder of the product stays")

print("-- an uninstall started while an upgrade switches: 1618, and the upgrade ends whole", flush=True)
clean()
check.that(silent() == 0, "the earlier version is in place")
upgrade = h.start(h.INSTALLER, "/S")
wait_for_journal()
# Frozen where it stands, its guard held: the uninstaller meets it whatever the upgrade's pace.
frozen = h.signal_installers(signal.SIGSTOP)
proc, out = h.start_probed("run", UNINSTALLER, "/S")
proc.wait(timeout=60)
code = h.probed_code(out)
h.signal_installers(signal.SIGCONT)
check.that(frozen > 0, "the upgrade was caught while it ran")
check.that(code == 1618, f"the uninstaller does nothing while an install runs: 1618 ({code})")
check.that(h.wait_exit(upgrade, timeout=120) == 0, "the upgrade ends with 0")
files = files_of_product()
check.that("VardoScan/Vardo_Scan.exe" in files and "VardoScan/Desinstalar.exe" in files and
           "VardoScan/dados.bin" in files, f"the product is whole ({files})")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "1.0.0.0", "and listed")
check.that(not staging.exists(), "no staging area stays")

print("-- a first install killed while it stages, run again, removed, and the system restarted", flush=True)
clean()
first = h.start(h.INSTALLER, "/S")
wait_for_journal()
h.signal_installers(signal.SIGKILL)
first.wait(timeout=30)
check.that(h.unix_path(MAKER).exists(), "the killed install left its folders")
check.that(silent() == 0, "the next run installs")
code = h.run_code(*h.WINE, UNINSTALLER, "/S", timeout=60)[0]
check.that(code == 0, f"the uninstaller removes it ({code})")
h.run(*h.WINE, "wineboot", "-r", timeout=120)
check.that(not h.unix_path(MAKER).exists(), f"nothing of the product stays ({files_of_product()})")
clean()
check.done()
