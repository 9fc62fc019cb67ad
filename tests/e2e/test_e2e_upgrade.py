#!/usr/bin/env python3
"""An upgrade leaves in place the files it does not change. Version 1 of a product is packaged from a
folder of files and installed with /S; version 2 changes some files (one at its middle, one only in its
stamp), adds one, drops one, and is installed over it with /S. The install folder then holds version 2
byte for byte and stamp for stamp, the files both versions have as they were are the very files
version 1 wrote (the same file id and change time), and the quiet uninstall removes everything."""
import os
import random
import shutil
import subprocess

import harness as h

ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
check = h.Check("upgrade")
work = h.workdir()
OLD, NEW = 1700000000, 1710000000  # even seconds: the archive keeps stamps to two seconds
noise = random.Random(18)
big, changed = noise.randbytes(3 << 20), bytearray(noise.randbytes(2 << 20))

# path -> (content, stamp)
v1 = {
    "leia.txt": (b"read me\r\n" * 200, OLD),
    "dados/grande.bin": (big, OLD),
    "dados/sub/tabela.csv": (b"a;b;c\r\n" * 500, OLD),
    "dados/mudado.bin": (bytes(changed), OLD),
    "config/vardo.ini": (b"[vardo]\r\nmodo=1\r\n", OLD),
    "mesmo.txt": (b"the same bytes", OLD),
    "antigo.txt": (b"only in version 1", OLD),
}
changed[len(changed) // 2] ^= 0xFF
v2 = dict(v1)
del v2["antigo.txt"]
v2.update({
    "dados/mudado.bin": (bytes(changed), NEW),
    "config/vardo.ini": (b"[vardo]\r\nmodo=2\r\n", NEW),
    "mesmo.txt": (b"the same bytes", NEW),
    "novo/extra.txt": (b"new in version 2", NEW),
})
unchanged = sorted(p for p in v2 if v1.get(p) == v2[p]) + ["Vardo_Scan.exe"]


def package(name, version, files, pages=""):
    """The product's installer made by scripts/package from these files and the demo program, and the
    description's lines pages."""
    folder = work / name
    for relative, (content, stamp) in files.items():
        path = folder / "files" / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        os.utime(path, (stamp, stamp))
    shutil.copy2(h.WIN64 / "Vardo_Scan.exe", folder / "files")  # the same file, and stamp, in both
    (folder / "product.ini").write_text((h.ROOT / "demo" / "VardoScan.ini").read_text()
                                        .replace("files = data", "files = files").replace("version = 1.0.0.0", f"version = {version}")
                                        + pages)
    r = subprocess.run([h.ROOT / "scripts" / "package", folder / "product.ini", "--out", folder / "out"],
                       capture_output=True, text=True, timeout=900)
    check.that(r.returncode == 0, f"{name} is packaged ({r.stderr.strip()[-300:]})")
    return folder / "out" / "win64" / "Instala_Vardo_Scan.exe"


def clean():
    h.stop_all()
    h.clean_install()
    h.run_code(*h.WINE, "reg", "delete", ENTRY, "/f")


def identity(path):
    st = os.lstat(path)
    return st.st_ino, st.st_ctime_ns


PAGES = "url = https://belmo.example/vardo-scan\nhelp = https://belmo.example/vardo-scan/ajuda?v=2\n"
first, second = package("v1", "1.0.0.0", v1), package("v2", "2.0.0.0", v2, PAGES)
log = h.temp_folder() / h.INSTALLER_LOG


def log_lines():
    return log.read_bytes().decode("cp1252").splitlines() if log.exists() else []

folder = h.install_folder()
clean()
check.that(h.run_code(*h.WINE, first, "/S", timeout=120)[0] == 0, "version 1 installs")
before = {p: identity(folder / p) for p in unchanged if (folder / p).exists()}
check.that(len(before) == len(unchanged), f"version 1's files are there ({sorted(before)})")
before_log = len(log_lines())
check.that(h.run_code(*h.WINE, second, "/S", timeout=120)[0] == 0, "version 2 installs over it")
upgrade = log_lines()[before_log:]
check.that(any(l.endswith("Atualiza\u00e7\u00e3o: a vers\u00e3o instalada, 1.0.0.0, \u00e9 substitu\u00edda pela 2.0.0.0")
               for l in upgrade), f"the log names the version replaced ({upgrade[:4]})")

found = sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())
check.that(found == sorted(list(v2) + ["Vardo_Scan.exe", "Desinstalar.exe", "Desinstalar.dat"]),
           f"version 2's files and nothing of version 1's but them ({found})")
for relative, (content, stamp) in v2.items():
    path = folder / relative
    if path.is_file():
        check.that(path.read_bytes() == content, f"{relative}: version 2's bytes")
        check.that(int(path.stat().st_mtime) == stamp, f"{relative}: version 2's stamp ({path.stat().st_mtime} != {stamp})")
for relative, was in before.items():
    check.that(identity(folder / relative) == was, f"{relative}: unchanged, the file version 1 wrote")
for relative in ("dados/mudado.bin", "config/vardo.ini", "mesmo.txt"):
    check.that(identity(folder / relative)[0] not in {i for i, _ in before.values()}, f"{relative}: replaced")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "2.0.0.0", "the entry says version 2")
check.that(h.reg_value(ENTRY, "URLInfoAbout") == "https://belmo.example/vardo-scan" and
           h.reg_value(ENTRY, "HelpLink") == "https://belmo.example/vardo-scan/ajuda?v=2",
           f"the entry links the product's pages ({h.reg_value(ENTRY, 'URLInfoAbout')}, {h.reg_value(ENTRY, 'HelpLink')})")
check.that(not (folder.parent / (folder.name + ".~inst")).exists(), "no staging area stays")

# A downgrade is installed as any version is, and the log says so: version 1's files again, version 2's
# own gone, and no pages where version 1 gives none.
before_log = len(log_lines())
check.that(h.run_code(*h.WINE, first, "/S", timeout=120)[0] == 0, "version 1 installs over version 2")
downgrade = log_lines()[before_log:]
check.that(any("Vers\u00e3o mais antiga sobre uma mais nova: a vers\u00e3o instalada, 2.0.0.0, \u00e9 substitu\u00edda "
               "pela 1.0.0.0, mais antiga" in l for l in downgrade), f"the log says it is a downgrade ({downgrade[:4]})")
found = sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())
check.that(found == sorted(list(v1) + ["Vardo_Scan.exe", "Desinstalar.exe", "Desinstalar.dat"]),
           f"version 1's files and nothing of version 2's ({found})")
check.that(h.reg_value(ENTRY, "DisplayVersion") == "1.0.0.0" and h.reg_value(ENTRY, "URLInfoAbout") is None,
           "the entry says version 1, with no page")

code = h.run_code(*h.WINE, str(h.INSTALL_FOLDER) + r"\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0, f"the quiet uninstall ends with 0 ({code})")
left = sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []
# The uninstaller cannot delete its own running file: Windows removes it at the next start.
check.that(left in ([], ["Desinstalar.exe"]), f"nothing of either version stays ({left})")
check.that(h.reg_value(ENTRY, "DisplayName") is None, "the entry is gone")
clean()
check.done()
