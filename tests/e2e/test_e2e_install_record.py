#!/usr/bin/env python3
"""What an install leaves for the product's removal, from the real installer: the entry in the list of
installed programs with its values, the uninstaller and its record; an upgrade from a version with one
more file removes that file and keeps a user's own, and keeps that file when the user edited it; the
quiet uninstall then removes everything the installs wrote; a failed install, or one whose uninstaller
cannot be placed, installs nothing and leaves no entry."""
import shutil
import subprocess

import harness as h

# The list entry's key is the product's id.
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
FOLDER = h.INSTALL_FOLDER
check = h.Check("install record")
work = h.workdir()


def clean():
    h.stop_all()
    h.clean_install()
    h.run_code(*h.WINE, "reg", "delete", ENTRY, "/f")


def silent(exe):
    return h.run_code(*h.WINE, exe, "/S", timeout=120)[0]


# The earlier version: the same product, with one file more than today's payload.
earlier = work / "earlier"
shutil.copytree(h.ROOT / "demo" / "data", earlier / "files")
shutil.copy(h.WIN64 / "Vardo_Scan.exe", earlier / "files")
(earlier / "files" / "antigo.txt").write_text("only in the earlier version")
(earlier / "product.ini").write_text((h.ROOT / "demo" / "VardoScan.ini").read_text().replace("files = data", "files = files")
                                     .replace("version = 1.0.0.0", "version = 0.9.0.0"))
r = subprocess.run([h.ROOT / "scripts" / "package", earlier / "product.ini", "--out", earlier / "out"],
                   capture_output=True, text=True, timeout=900)
check.that(r.returncode == 0, f"the earlier version is packaged ({r.stderr.strip()[-300:]})")

print("-- a failed install leaves no entry", flush=True)
clean()
h.install_folder().parent.mkdir(parents=True)
h.install_folder().write_text("a file where the install folder must go")
check.that(silent(h.INSTALLER) == 1603 & 0xFF, "the folder's exit code, 1603")
check.that(h.reg_value(ENTRY, "DisplayName") is None, "no entry in the list of programs")

print("-- an uninstaller that cannot be placed", flush=True)
clean()
(h.install_folder() / "Desinstalar.exe").mkdir(parents=True)  # a folder where the uninstaller must go
check.that(silent(h.INSTALLER) == 1603 & 0xFF, "exit code 1603: a file cannot be installed")
check.that(not (h.install_folder() / "Vardo_Scan.exe").exists(), "nothing of the product is installed")
check.that(h.reg_value(ENTRY, "DisplayName") is None, "no entry that would promise an uninstaller")

print("-- the earlier version, then today's over it", flush=True)
clean()
code = silent(earlier / "out" / "win64" / "Instala_Vardo_Scan.exe")
log = h.temp_folder() / h.INSTALLER_LOG
tail = log.read_bytes().decode("cp1252").splitlines()[-3:] if log.exists() else []
check.that(code == 0, f"the earlier version installs ({code}: {tail})")
folder = h.install_folder()
check.that((folder / "antigo.txt").is_file() and h.reg_value(ENTRY, "DisplayVersion") == "0.9.0.0",
           "with its extra file and its version in the entry")
mine = folder / "config" / "minhas notas.txt"
mine.write_text("the user's own")
check.that(silent(h.INSTALLER) == 0, "today's version installs over it")
check.that(not (folder / "antigo.txt").exists(), "the file only the earlier version had is gone")
check.that(mine.is_file(), "the user's own file stays")
expected = {
    "DisplayName": "Vardo Scan", "DisplayVersion": "1.0.0.0", "Publisher": "Belmo Sistemas",
    "InstallLocation": FOLDER, "DisplayIcon": FOLDER + r"\Vardo_Scan.exe",
    "UninstallString": f'"{FOLDER}\\Desinstalar.exe"', "QuietUninstallString": f'"{FOLDER}\\Desinstalar.exe" /S',
    "NoModify": "0x1", "NoRepair": "0x1",
}
for name, value in expected.items():
    found = h.reg_value(ENTRY, name)
    check.that(found == value, f"{name} = {value} ({found})")
size = h.reg_value(ENTRY, "EstimatedSize")
content = sum(p.stat().st_size for p in (h.ROOT / "demo" / "data").rglob("*") if p.is_file())
check.that(size is not None and content // 1024 < int(size, 16) < content // 1024 + 2048,
           f"EstimatedSize in KiB of the payload's content ({size})")
check.that((folder / "Desinstalar.exe").is_file() and (folder / "Desinstalar.dat").is_file(),
           "the uninstaller and its record are in the install folder")

print("-- an upgrade that drops a file the user edited", flush=True)
check.that(silent(earlier / "out" / "win64" / "Instala_Vardo_Scan.exe") == 0, "the earlier version again")
(folder / "antigo.txt").write_text("edited by the user")
log = h.temp_folder() / h.INSTALLER_LOG
before = log.read_bytes() if log.exists() else b""
check.that(silent(h.INSTALLER) == 0, "today's version over it")
check.that((folder / "antigo.txt").read_text() == "edited by the user", "the edited file stays as the user left it")
added = (log.read_bytes()[len(before):] if log.exists() else b"").decode("cp1252")
check.that("mantido, pois foi alterado" in added and "antigo.txt" in added, f"the log names it ({added[-300:]!r})")
(folder / "antigo.txt").unlink()  # the user's now: the removal below leaves it, as it should

print("-- the quiet uninstall", flush=True)
code = h.run_code(*h.WINE, FOLDER + r"\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0, f"exit code 0 ({code})")
left = sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []
# The uninstaller cannot delete its own running file: Windows removes it at the next start.
check.that(left in (["config", "config/minhas notas.txt"], ["Desinstalar.exe", "config", "config/minhas notas.txt"]),
           f"only the user's file (and the running uninstaller) stay ({left})")
check.that(not (h.desktop_folder() / "Vardo Scan.lnk").exists(), "the shortcut is gone")
check.that(h.reg_value(ENTRY, "DisplayName") is None, "the entry is gone")
clean()
check.done()
