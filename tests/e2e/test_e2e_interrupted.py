#!/usr/bin/env python3
"""What a cut in the middle leaves is recovered by whoever comes next, and never acted on by two at
once: an install cut after its commit point, before its list entry was written, is removed by its
uninstaller alone; an upgrade cut there gets its entry from the next run, even one that then fails; an
uninstall started while an upgrade switches does nothing (1618) and the upgrade ends whole; a first
install killed while it stages, run again and removed, leaves no folder of the product once the
system has restarted; a staging area's antigo made a link while an upgrade stages takes nothing, and
a journal whose steps pass through a link is followed through none of them."""
import signal
import time

import harness as h

ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
STAGING = h.INSTALL_FOLDER + ".~inst"
UNINSTALLER = h.INSTALL_FOLDER + r"\Desinstalar.exe"
MAKER = h.INSTALL_FOLDER.rsplit("\\", 1)[0]


def plant_committed_journal():
    """What a run cut after its commit point, before its list entry, leaves beside the folder."""
    staging = h.unix_path(STAGING)
    for part in ("novo", "antigo"):
        (staging / part).mkdir(parents=True, exist_ok=True)
    journal = ("Install journal 2\r\nState=done\r\nId=Belmo_Sistemas.Vardo_Scan\r\nFolder=" + h.INSTALL_FOLDER +
               "\r\nMade=2\r\nEnd\r\n").encode(h.CP)
    for name in ("diario", "diario.copia"):
        (staging / name).write_bytes(journal)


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
plant_committed_journal()
staging = h.unix_path(STAGING)
proc, out = h.start_probed("run", UNINSTALLER, "/S")
proc.wait(timeout=60)
code = h.probed_code(out)
check.that(code == 0, f"exit code 0 ({code})")
check.that(files_of_product() in ([], ["VardoScan", "VardoScan/Desinstalar.exe"]),
           f"nothing of the product stays but the running uninstaller ({files_of_product()})")
check.that(not (h.desktop_folder() / "Vardo Scan.lnk").exists(), "the shortcut is gone")
h.run(*h.WINE, "wineboot", "-r", timeout=120)
check.that(not h.unix_path(MAKER).exists(), "after the restart no folder of the product stays")

print("-- an upgrade cut after its commit point: the next run lists what the folder holds, even if it fails", flush=True)
clean()
check.that(silent() == 0, "version 1 is in place")
record = h.install_folder() / "Desinstalar.dat"
record.write_bytes(record.read_bytes().replace(b"\r\nVersion=1.0.0.0\r\n", b"\r\nVersion=2.0.0.0\r\n"))
plant_committed_journal()  # version 2's files, record and uninstaller in place; its entry not yet written
work = h.workdir()


def damage(archive):
    """Bytes flipped in the payload's last entry's data: the installer reads its index, then fails."""
    for i in range(len(archive) - 200, len(archive) - 100):
        archive[i] ^= 0x5A
    return archive


damaged = h.installer_with_payload(work, damage)
code = silent(damaged)
check.that(code == 1620 % 256, f"the next run fails on its damaged payload (1620, read modulo 256: {code})")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "2.0.0.0", "yet the entry says the version the folder holds")
check.that(not staging.exists(), "and no staging area stays")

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

print("-- antigo made a link while an upgrade stages: nothing goes through it", flush=True)
clean()
check.that(silent() == 0, "the earlier version is in place")
before = files_of_product()
target = h.unix_path(r"C:\windows\alvo-do-link")
target.mkdir(exist_ok=True)
upgrade = h.start(h.INSTALLER, "/S")
wait_for_journal()
h.signal_installers(signal.SIGSTOP)
antigo = staging / "antigo"
if antigo.exists():
    antigo.rmdir()  # empty while the upgrade stages
antigo.symlink_to(target)
h.signal_installers(signal.SIGCONT)
code = h.wait_exit(upgrade, timeout=120)
check.that(code == 1603 % 256, f"the upgrade stops (1603, read modulo 256: {code})")
check.that(list(target.iterdir()) == [], "nothing was moved through the link")
product = [f for f in files_of_product() if not f.startswith("VardoScan.~inst")]
check.that(product == before, f"the earlier version is as it was ({sorted(set(product) ^ set(before))})")
# The link is not the install's to remove (removing a folder link, Wine takes its target's content):
# it stays, alone in the staging area, until whoever made it takes it.
check.that(not staging.exists() or sorted(p.name for p in staging.iterdir()) == ["antigo"],
           "the staging area holds nothing but the link")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "1.0.0.0", "and listed")
if antigo.is_symlink():
    antigo.unlink()
target.rmdir()

print("-- a journal whose steps pass through a link into the system's folder: none is followed", flush=True)
clean()
check.that(silent() == 0, "installed")
system = h.unix_path(r"C:\windows\system32")
(system / "vazia-do-teste").mkdir(exist_ok=True)
(system / "alvo-do-teste.txt").write_bytes(b"the system's")
link = h.install_folder() / "sys"
link.symlink_to(system)
for part in ("novo", "antigo"):
    (staging / part).mkdir(parents=True, exist_ok=True)
(staging / "diario").write_bytes(("Install journal 2\r\nState=switching\r\nId=Belmo_Sistemas.Vardo_Scan\r\nFolder=" +
                                  h.INSTALL_FOLDER + "\r\nMade=0\r\nCreate=sys\\vazia-do-teste\r\n"
                                  "Move=sys\\alvo-do-teste.txt\r\nEnd\r\n").encode(h.CP))
proc, out = h.start_probed("run", UNINSTALLER, "/S")
proc.wait(timeout=60)
code = h.probed_code(out)
check.that(code == 1603, f"the uninstaller removes nothing: its recovery cannot be completed (1603: {code})")
check.that((system / "vazia-do-teste").is_dir(), "the empty folder in the system's folder stays")
check.that((system / "alvo-do-teste.txt").read_bytes() == b"the system's", "and so does the system's file")
check.that((h.install_folder() / "Vardo_Scan.exe").exists(), "the product is as it was")
link.unlink()
(system / "vazia-do-teste").rmdir()
(system / "alvo-do-teste.txt").unlink()
clean()
check.done()
