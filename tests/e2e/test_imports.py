#!/usr/bin/env python3
"""The shipped programs import only KnownDLLs, link statically, and ask for Windows 7 (6.1) or later in
their PE headers; each carries an application manifest that names the Windows versions it was made for,
and the installer's and the uninstaller's keep the rights of whoever starts them.

A DLL a program imports is loaded before any of its code runs, and unless Windows lists it among its
KnownDLLs it is looked for in the program's folder first: a copy planted beside an installer in the
Downloads folder would run elevated. The list below holds the KnownDLLs that Windows 7 and Windows 10
both have (the registry's Session Manager\\KnownDLLs; Windows 10 adds combase, gdiplus, shcore and
others, Windows 7 also has lpk, usp10, urlmon, wininet and iertutil, which later versions dropped).
comctl32, msimg32, version, winmm, uxtheme, dwmapi and propsys are not KnownDLLs, nor are the
api-ms-win-crt-* files of the universal C runtime on Windows 7."""
import pathlib
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

ROOT = pathlib.Path(__file__).resolve().parents[2]
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll",
    "ws2_32.dll",
}
INVOKER = "asInvoker"
# (flavour, program, objdump, the execution level its manifest asks for; None: a tool, no manifest needed)
PROGRAMS = [
    # The installer and the uninstaller the user starts keep the user's rights: a user's install needs
    # no more, and for the machine's each has a copy of itself started with the administrator's.
    ("win32", "Instala_Vardo_Scan.exe", "i686-w64-mingw32-objdump", INVOKER),
    ("win64", "Instala_Vardo_Scan.exe", "x86_64-w64-mingw32-objdump", INVOKER),
    ("win32", "Desinstalar.exe", "i686-w64-mingw32-objdump", INVOKER),
    ("win64", "Desinstalar.exe", "x86_64-w64-mingw32-objdump", INVOKER),
    ("win32", "Vardo_Scan.exe", "i686-w64-mingw32-objdump", INVOKER),
    ("win64", "Vardo_Scan.exe", "x86_64-w64-mingw32-objdump", INVOKER),
    ("win32", "sbk.exe", "i686-w64-mingw32-objdump", None),
    ("win64", "wres.exe", "x86_64-w64-mingw32-objdump", None),
]
# Windows 7, 8, 8.1 and 10 (and 11), as the manifest's compatibility section names them.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
RT_MANIFEST = 24


def manifest_resource(image):
    """The bytes of the program's RT_MANIFEST resource (its first name and language), or None; read from
    the PE file's resource directory as the loader finds it."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
    resources_rva, resources_size = struct.unpack_from("<II", image, directories + 2 * 8)
    if not resources_rva or not resources_size:
        return None
    table = [struct.unpack_from("<8xIIII", image, optional + optional_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw in table:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} is in no section")

    base = offset(resources_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield name, target

    def first_below(directory, wanted=None):
        for name, target in entries(directory):
            if wanted is None or (not name & 0x80000000 and name == wanted):
                return target
        return None

    kind = first_below(0, RT_MANIFEST)
    if kind is None or not kind & 0x80000000:
        return None
    name = first_below(kind & 0x7FFFFFFF)
    language = first_below(name & 0x7FFFFFFF) if name is not None and name & 0x80000000 else None
    if language is None or language & 0x80000000:
        return None
    data_rva, size = struct.unpack_from("<II", image, base + language)
    return bytes(image[offset(data_rva):offset(data_rva) + size])


def manifest_faults(xml, level):
    """What is wrong with a manifest that must ask for level and name the supported Windows versions."""
    try:
        root = ET.fromstring(xml)
    except ET.ParseError as e:
        return [f"its manifest is no XML ({e})"]
    faults = []
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != [level]:
        faults.append(f"its manifest asks for {levels}, not {level}")
    systems = {e.get("Id", "").lower() for e in root.iter() if e.tag.endswith("}supportedOS")}
    if not SUPPORTED_OS <= systems:
        faults.append(f"its manifest does not name Windows {sorted(SUPPORTED_OS - systems)}")
    return faults


failures = []
for flavour, name, objdump, level in PROGRAMS:
    exe = ROOT / "build" / "out" / flavour / name
    if not exe.exists():
        failures.append(f"{exe} was not built")
        continue
    out = subprocess.run([objdump, "-p", str(exe)], capture_output=True, text=True, check=True).stdout
    dlls = {line.split("DLL Name:")[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line}
    print(f"{flavour}/{name}: {sorted(dlls)}")
    if dlls - KNOWN_DLLS:
        failures.append(f"{flavour}/{name} imports {sorted(dlls - KNOWN_DLLS)}, which are no KnownDLLs")
    # The optional header's fields as objdump names them.
    fields = dict(line.split(None, 1) for line in out.splitlines() if line.startswith(("Major", "Minor")))
    versions = {what: f"{fields.get('Major' + what, '?').strip()}.{fields.get('Minor' + what, '?').strip()}"
                for what in ("OSystemVersion", "SubsystemVersion")}
    print(f"{flavour}/{name}: {versions}")
    if versions != {"OSystemVersion": "6.1", "SubsystemVersion": "6.1"}:
        failures.append(f"{flavour}/{name} declares {versions}, not Windows 7 (6.1)")
    if level:
        manifest = manifest_resource(exe.read_bytes())
        print(f"{flavour}/{name}: manifest of {len(manifest) if manifest else 0} bytes")
        faults = ["it has no manifest"] if manifest is None else manifest_faults(manifest, level)
        failures += [f"{flavour}/{name}: {fault}" for fault in faults]
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
