#!/usr/bin/env python3
"""A product is known by its id, never by its folder or its name alone: a second product of the same
maker aimed at the same folder in other letter case is refused and the first stays whole; another
maker's product with the same folder name and the same display name gets its own folder, its own list
entry and its own shortcut, and removing it leaves the first product's entry and shortcut."""
import shutil
import subprocess

import harness as h

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PF = r"C:\Program Files"


def package(work, name, maker, folder, display):
    """Packages a made-up product; returns its 64-bit installer."""
    base = work / name
    dist = base / "dist"
    dist.mkdir(parents=True)
    shutil.copy(h.WIN64 / "Vardo_Scan.exe", dist / "tool.exe")
    (dist / "leia.txt").write_text(f"{name} of {maker}\r\n")
    (base / "product.ini").write_text(f"[product]\nname = {display}\nexe = tool.exe\nmaker = {maker}\n"
                                      f"folder = {folder}\nwindow = {name}_window\nversion = 1.0.0.0\nfiles = dist\n",
                                      encoding="utf-8")
    r = subprocess.run([h.ROOT / "scripts" / "package", base / "product.ini", "--out", base / "out"],
                       capture_output=True, text=True, timeout=900)
    assert r.returncode == 0, r.stderr[-500:]
    return next((base / "out" / "win64").glob("*.exe"))


def silent(exe):
    return h.run_code(*h.WINE, exe, "/S", timeout=120)[0]


def clean():
    h.stop_all()
    for maker in ("Acme Ltda", "Outra Ltda"):
        shutil.rmtree(h.unix_path(PF + "\\" + maker), ignore_errors=True)
    for key in ("Acme_Ltda.Acme_Tool", "Acme_Ltda.Acme_Tool_Pro", "Outra_Ltda.Acme_Tool"):
        h.run_code(*h.WINE, "reg", "delete", UNINSTALL + "\\" + key, "/f")
    programs = h.unix_path(h.windows_value("%ALLUSERSPROFILE%") + r"\Microsoft\Windows\Start Menu\Programs")
    for lnk in [*h.desktop_folder().glob("Acme Tool*.lnk"), *programs.glob("Acme Tool*.lnk")]:
        lnk.unlink()


check = h.Check("identity")
work = h.workdir()
first = package(work, "first", "Acme Ltda", "AcmeTool", "Acme Tool")
same_folder = package(work, "pro", "Acme Ltda", "ACMETOOL", "Acme Tool Pro")
other_maker = package(work, "other", "Outra Ltda", "AcmeTool", "Acme Tool")
clean()

print("-- the same folder in other letter case", flush=True)
check.that(silent(first) == 0, "the first product installs")
folder = h.unix_path(PF + r"\Acme Ltda\AcmeTool")
before = {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}
check.that(silent(same_folder) == 1638 & 0xFF, "the second is refused with exit code 1638")
check.that({p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()} == before, "the first stays whole")
check.that(h.reg_value(UNINSTALL + r"\Acme_Ltda.Acme_Tool_Pro", "DisplayName") is None, "the second is not listed")

print("-- another maker, the same folder name and display name", flush=True)
check.that(silent(other_maker) == 0, "the other maker's product installs")
check.that(h.unix_path(PF + r"\Outra Ltda\AcmeTool\tool.exe").is_file(), "into its own maker's folder")
check.that(h.reg_value(UNINSTALL + r"\Acme_Ltda.Acme_Tool", "InstallLocation") == PF + r"\Acme Ltda\AcmeTool" and
           h.reg_value(UNINSTALL + r"\Outra_Ltda.Acme_Tool", "InstallLocation") == PF + r"\Outra Ltda\AcmeTool",
           "each has its own list entry")
desktop = h.desktop_folder()
shortcuts = sorted(p.name for p in desktop.glob("Acme Tool*.lnk"))
check.that(shortcuts == ["Acme Tool (Outra Ltda).lnk", "Acme Tool.lnk"],
           f"each has its own shortcut, the first's untouched ({shortcuts})")

print("-- removing the other maker's product", flush=True)
code = h.run_code(*h.WINE, PF + r"\Outra Ltda\AcmeTool\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0, f"its uninstaller ends with 0 ({code})")
first_entry = UNINSTALL + r"\Acme_Ltda.Acme_Tool"
listed = h.reg_value(first_entry, "DisplayName")
if not check.that(listed == "Acme Tool", f"the first is still listed ({listed!r})"):
    # Seen once in a whole run, never alone: whether the entry is gone or reg failed for a moment.
    print("   reg query of the entry now:", h.run_code(*h.WINE, "reg", "query", first_entry)[1], flush=True)
check.that((desktop / "Acme Tool.lnk").is_file() and not (desktop / "Acme Tool (Outra Ltda).lnk").exists(),
           "the first's shortcut stays, the other's is gone")
check.that((folder / "tool.exe").is_file(), "the first's files stay")
clean()
check.done()
