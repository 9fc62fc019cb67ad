#!/usr/bin/env python3
"""The shipped programs link statically: their import tables name only Windows system DLLs. Their PE
headers ask for Windows 7 (6.1) or later, as operating system and as subsystem."""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll",
    "comctl32.dll", "msimg32.dll", "msvcrt.dll", "comdlg32.dll", "shlwapi.dll", "version.dll", "winmm.dll",
}
PROGRAMS = [
    ("win32", "Instala_Vardo_Scan.exe", "i686-w64-mingw32-objdump"),
    ("win64", "Instala_Vardo_Scan.exe", "x86_64-w64-mingw32-objdump"),
    ("win64", "Vardo_Scan.exe", "x86_64-w64-mingw32-objdump"),
    ("win32", "Desinstalar.exe", "i686-w64-mingw32-objdump"),
    ("win64", "Desinstalar.exe", "x86_64-w64-mingw32-objdump"),
    ("win32", "sbk.exe", "i686-w64-mingw32-objdump"),
    ("win64", "wres.exe", "x86_64-w64-mingw32-objdump"),
]

failures = []
for flavour, name, objdump in PROGRAMS:
    exe = ROOT / "build" / "out" / flavour / name
    if not exe.exists():
        failures.append(f"{exe} was not built")
        continue
    out = subprocess.run([objdump, "-p", str(exe)], capture_output=True, text=True, check=True).stdout
    dlls = {line.split("DLL Name:")[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line}
    other = sorted(d for d in dlls if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-"))
    print(f"{flavour}/{name}: {sorted(dlls)}")
    if other:
        failures.append(f"{flavour}/{name} imports {other}")
    # The optional header's fields as objdump names them.
    fields = dict(line.split(None, 1) for line in out.splitlines() if line.startswith(("Major", "Minor")))
    versions = {what: f"{fields.get('Major' + what, '?').strip()}.{fields.get('Minor' + what, '?').strip()}"
                for what in ("OSystemVersion", "SubsystemVersion")}
    print(f"{flavour}/{name}: {versions}")
    if versions != {"OSystemVersion": "6.1", "SubsystemVersion": "6.1"}:
        failures.append(f"{flavour}/{name} declares {versions}, not Windows 7 (6.1)")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
