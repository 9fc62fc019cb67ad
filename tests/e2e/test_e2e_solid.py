#!/usr/bin/env python3
"""A product packaged solid (the description's default: its archive carried as one xz stream) installs
byte for byte, silently and with the window; it upgrades the blocks installer's install and is
upgraded by a blocks installer in turn; a solid installer damaged inside its stream writes nothing,
on a clean machine or over the installed version, and ends with the payload's code (1620). Under the
32-bit Wine (scripts/test32) the 32-bit installers are taken, and only the silent install is run: the
emulation makes the rest slow, and the 64-bit run covers it."""
import shutil
import subprocess

import harness as h

ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
OWN = ["Desinstalar.dat", "Desinstalar.exe"]
check = h.Check("solid")
work = h.workdir()


def package(compression, version):
    """The demo product's installer as scripts/package makes it with this compression and version."""
    folder = work / f"{compression}-{version}"
    shutil.copytree(h.ROOT / "demo" / "data", folder / "data")
    shutil.copy2(h.WIN64 / "Vardo_Scan.exe", folder / "data")
    description = (h.ROOT / "demo" / "VardoScan.ini").read_text()
    assert "compression = blocks" in description
    (folder / "product.ini").write_text(description.replace("compression = blocks", f"compression = {compression}")
                                        .replace("version = 1.0.0.0", f"version = {version}"))
    r = subprocess.run([h.ROOT / "scripts" / "package", folder / "product.ini", "--out", folder / "out"],
                       capture_output=True, text=True, timeout=900)
    check.that(r.returncode == 0, f"{compression} {version} is packaged ({r.stderr.strip()[-300:]})")
    return folder / "out" / ("win32" if h.WINE32 else "win64") / "Instala_Vardo_Scan.exe", folder / "data"


def files_of(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()} \
        if folder.exists() else {}


def installed_as(source, what):
    """Whether the install folder holds source's files byte for byte, and the install's own two."""
    found, expected = files_of(h.install_folder()), files_of(source)
    check.that(sorted(found) == sorted(list(expected) + OWN), f"{what}: the product's files ({sorted(found)})")
    check.that(all(found.get(name) == data for name, data in expected.items()), f"{what}: byte for byte")


def silent(exe):
    return h.run_code(*h.WINE, exe, "/S", timeout=120)[0]


def clean():
    h.stop_all()
    h.clean_install()
    h.run_code(*h.WINE, "reg", "delete", ENTRY, "/f")


solid, solid_files = package("solid", "2.0.0.0")
blocks, blocks_files = package("blocks", "3.0.0.0")


def payload_at(exe):
    """Where the FILAPACOTE component's FileData value begins in the installer's window resource."""
    data = exe.find(b"\x08FileData\x0a", exe.find(b"\x0aFILAPACOTE"))
    return data + 1 + 8 + 1 + 4 if data > 0 else -1


exe = solid.read_bytes()
at = payload_at(exe)
length = int.from_bytes(exe[at + 10:at + 14], "little")
(work / "carried.sbk").write_bytes(exe[at:at + 14 + length])
listed = subprocess.run([h.ROOT / "build" / "out" / "host" / "sbk", "test", work / "carried.sbk"], capture_output=True, text=True)
check.that(exe[at:at + 6] == b"PMXZ10" and listed.returncode == 0,
           f"the solid installer carries its archive as one solid value of {length + 14} bytes ({listed.stdout.strip()})")
plain = blocks.read_bytes()
check.that(plain[payload_at(plain) + 4:].startswith(b"\x0a\x00\x00\x00Vardo Scan"),
           "the blocks installer carries the archive as it is, behind its length")
# The blocks template's reader refuses a solid value with these words; the solid one has a decoder.
refusal = b"built without the xz decoder"
check.that(refusal in plain and refusal not in exe,
           "the blocks installer is made from the template without the xz decoder, the solid one from the other")

print("-- silently, on a clean machine", flush=True)
clean()
check.that(silent(solid) == 0, "the solid installer installs")
installed_as(solid_files, "solid, silent")
if h.WINE32:
    check.done()

print("-- with the window", flush=True)
clean()
proc = h.start(solid)
w = h.find_window()
if check.that(w is not None, "the window appears"):
    h.click(*w.at(*h.INSTALAR))
    check.that(h.wait_exit(proc, 60) == 0, "the installer ends by itself with exit code 0")
    installed_as(solid_files, "solid, with the window")

print("-- from blocks to solid and back", flush=True)
clean()
check.that(silent(h.INSTALLER) == 0, "the Vardo Scan installer (blocks) installs")
check.that(silent(solid) == 0, "the solid version 2 installs over it")
installed_as(solid_files, "blocks, then solid")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "2.0.0.0", "the entry says version 2")
check.that(silent(blocks) == 0, "the blocks version 3 installs over the solid one")
installed_as(blocks_files, "solid, then blocks")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "3.0.0.0", "the entry says version 3")

print("-- a damaged solid installer", flush=True)
# The stream's CRC32 lies just before its index, whose size the footer gives: damage to it alone is
# what only the payload's hash finds, since the installer's decoder does not compute the check.
footer = exe[at + 14 + length - 12:at + 14 + length]
check_at = length - 12 - (int.from_bytes(footer[4:8], "little") + 1) * 4 - 4
for where, offset, count in (("a tenth into its stream", length // 10, 8), ("the middle of its stream", length // 2, 8),
                             ("its stream's last bytes", length - 20, 8), ("its check alone", check_at, 4)):
    damaged = bytearray(exe)
    for i in range(at + 14 + offset, at + 14 + offset + count):
        damaged[i] ^= 0x5A
    copy = work / "damaged" / solid.name
    copy.parent.mkdir(exist_ok=True)
    copy.write_bytes(damaged)
    clean()
    check.that(silent(copy) == 1620 & 0xFF, f"damaged at {where}, on a clean machine: exit code 1620")
    check.that(not h.install_folder().parent.exists(), f"damaged at {where}: not one file or folder written")
    check.that(h.reg_value(ENTRY, "DisplayName") is None, f"damaged at {where}: not listed")
    check.that(silent(blocks) == 0, "the blocks version installs")
    before = files_of(h.install_folder())
    check.that(silent(copy) == 1620 & 0xFF, f"damaged at {where}, over the installed version: exit code 1620")
    check.that(files_of(h.install_folder()) == before, f"damaged at {where}: the installed version as it was")
    check.that(not (h.install_folder().parent / (h.install_folder().name + ".~inst")).exists(), "no staging area")
clean()
check.done()
