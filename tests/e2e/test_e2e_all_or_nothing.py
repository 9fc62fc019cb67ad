#!/usr/bin/env python3
"""An install that fails or is killed leaves the earlier state: a payload damaged inside a block the
archive stores as it is (no checksum of its own) installs nothing on a clean machine and leaves the
installed version byte for byte, still listed; an install killed at any moment is recovered by the next
run, which leaves no staging area; the uninstaller then leaves nothing of the product; a reinstall
before the restart survives the removals the uninstaller left for it."""
import os
import pathlib
import signal
import time

import harness as h

ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
STAGING = h.INSTALL_FOLDER + ".~inst"


def damage_stored_block(archive):
    """64 bytes flipped inside dados.bin's first block, which is stored as it is (random data)."""
    name = b"c:\\belmo sistemas\\vardoscan\\dados.bin"
    at = archive.find(name) + len(name) + 4  # the name, then the stamp
    assert archive[at:at + 4] == b"EC2\x00"
    length = int.from_bytes(archive[at + 4:at + 8], "little", signed=True)
    assert length < 0, "the block is stored as it is"
    for i in range(at + 8 + 100, at + 8 + 164):
        archive[i] ^= 0x5A
    return archive


def silent(exe):
    return h.run_code(*h.WINE, exe, "/S", timeout=120)[0]


def snapshot():
    folder = h.install_folder()
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()} \
        if folder.exists() else {}


def clean():
    h.stop_all()
    h.clean_install()
    h.run_code(*h.WINE, "reg", "delete", ENTRY, "/f")


check = h.Check("all or nothing")
work = h.workdir()
damaged = h.installer_with_payload(work, damage_stored_block)

print("-- a damaged stored block on a clean machine", flush=True)
clean()
check.that(silent(damaged) == 1620 & 0xFF, "exit code 1620: the payload")
check.that(not h.install_folder().parent.exists(), "not one file or folder written")
check.that(h.reg_value(ENTRY, "DisplayName") is None, "not listed")

print("-- the same over the installed version", flush=True)
check.that(silent(h.INSTALLER) == 0, "the sound installer installs")
before = snapshot()
check.that(silent(damaged) == 1620 & 0xFF, "exit code 1620: the payload")
check.that(snapshot() == before, "the installed version is byte for byte as it was")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "1.0.0.0", "still listed")
check.that(not h.unix_path(STAGING).exists(), "no staging area")

print("-- installs and upgrades killed at any moment, each followed by a run that finishes", flush=True)
for delay, upgrade in ((0.2, False), (0.5, True), (0.8, False), (1.1, True), (1.4, False), (0.7, True)):
    if upgrade:
        check.that(silent(h.INSTALLER) == 0, "an earlier install is in place")
    else:
        clean()
    proc = h.start(h.INSTALLER, "/S")
    time.sleep(delay)
    h.signal_installers(signal.SIGKILL)
    proc.wait(timeout=30)
    check.that(silent(h.INSTALLER) == 0, f"{'an upgrade' if upgrade else 'an install'} killed after {delay} s: "
                                          "the next run installs")
    files = snapshot()
    check.that(sorted(files) == ["Desinstalar.dat", "Desinstalar.exe", "LEIAME.txt", "Vardo_Scan.exe",
                                 "config/vardo.ini", "dados.bin", "vazio.txt"], f"the product is whole ({sorted(files)})")
    check.that(not h.unix_path(STAGING).exists(), "no staging area stays")
    temp = h.temp_folder()
    check.that(not list(temp.glob("~fs*")), "no temporary payload")

print("-- then the uninstaller leaves nothing of the product", flush=True)
code = h.run_code(*h.WINE, h.INSTALL_FOLDER + r"\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0, f"exit code 0 ({code})")
left = sorted(str(p.relative_to(h.install_folder())) for p in h.install_folder().rglob("*")) \
    if h.install_folder().exists() else []
check.that(left in ([], ["Desinstalar.exe"]), f"only the running uninstaller waits for the restart ({left})")

print("-- reinstalled before the restart: the restart takes nothing of the new install", flush=True)
check.that(silent(h.INSTALLER) == 0, "the product installs again")
h.run(*h.WINE, "wineboot", "-r", timeout=120)  # the restart: Windows makes its pending removals
files = snapshot()
check.that("Desinstalar.exe" in files and "Vardo_Scan.exe" in files, f"the product is whole ({sorted(files)})")
code = h.run_code(*h.WINE, h.INSTALL_FOLDER + r"\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0, f"and removable ({code})")
clean()
check.done()
