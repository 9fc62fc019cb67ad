#!/usr/bin/env python3
"""Product descriptions: what the build takes from a sound one, and each fault named with its line."""
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "product_description.py"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def png(path, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x80" * (width * 3) for _ in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


SOUND = """[product]
name = Acme A\u00e7\u00e3o        ; display name
exe = bin\\acme.exe
maker = Acme Ltda
folder = AcmeTool
window = acme_tool
version = 2.3.1.0
files = dist
"""


def run(work, text, *extra, raw=None):
    desc = work / "product.ini"
    desc.write_bytes(raw if raw is not None else text.encode("utf-8"))
    out = work / "out.cmake"
    if out.exists():
        out.unlink()
    r = subprocess.run([sys.executable, TOOL, desc, out, *extra], capture_output=True, text=True)
    return r, (out.read_text() if out.exists() else "")


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "dist" / "bin").mkdir(parents=True)
    (work / "dist" / "bin" / "acme.exe").write_bytes(b"MZ")
    png(work / "icon48.png", 48, 48)
    png(work / "icon32.png", 32, 32)
    (work / "fake.png").write_bytes(b"not a picture")

    r, out = run(work, SOUND)
    check(r.returncode == 0, f"a sound description is taken ({r.stderr.strip()})")
    check('set(PRODUCT_NAME_C "\\"Acme A\\\\xe7\\"\\"\\\\xe3\\"\\"o\\"")' in out,
          "values reach the program in code page 1252 (\u00e7 as 0xE7, \u00e3 as 0xE3)")
    check('set(PRODUCT_EXE_C "\\"bin\\\\\\\\acme.exe\\"")' in out, "the program's path keeps its backslash")
    check('set(PRODUCT_PREFIX "c:\\\\acme ltda\\\\acmetool")' in out, "the archive's names go below c:\\maker\\folder")
    check('set(PRODUCT_VERSION_COMMAS "2,3,1,0")' in out, "the version, as the version resource writes it")
    check('set(PRODUCT_FILE_STEM "Instala_Acme_Acao")' in out, "the installer's file name in plain letters")
    r, _ = run(work, SOUND, raw=b"\xef\xbb\xbf" + SOUND.encode("utf-8"))
    check(r.returncode == 0, "a byte-order mark is allowed")
    r, out = run(work, SOUND + "icon = icon48.png\n")
    check(r.returncode == 0 and str(work / "icon48.png") in out, "a 48 x 48 icon replaces the product's picture")
    r, _ = run(work, SOUND.replace("bin\\acme.exe", "Vardo_Scan.exe"), "--built", "Vardo_Scan.exe")
    check(r.returncode == 0, "exe may name a program the build adds to the files")

    # Each fault: the description, the line the message must name, and words it must hold.
    faults = [
        ("a character outside code page 1252", SOUND.replace("acme_tool", "acme \u2603"), 6, "code page 1252"),
        ("a description in code page 1252, not UTF-8", None, 2, "not UTF-8"),
        ("a missing key", SOUND.replace("window = acme_tool\n", ""), 1, 'no key "window"'),
        ("a key given twice", SOUND + "folder = Other\n", 9, "given twice"),
        ("an unknown key", SOUND + "colour = blue\n", 9, 'unknown key "colour"'),
        ("a missing folder", SOUND.replace("files = dist", "files = nowhere"), 8, "no folder"),
        ("an exe not among the files", SOUND.replace("bin\\acme.exe", "acme.exe"), 3, "not among the files"),
        ("an exe outside the files", SOUND.replace("bin\\acme.exe", "..\\dist\\bin\\acme.exe"), 3, '".."'),
        ("a device name as the folder", SOUND.replace("AcmeTool", "CON"), 5, "device"),
        ("a forbidden character in the name", SOUND.replace("Acme A\u00e7\u00e3o", "Acme: Tool"), 2, "forbids"),
        ("a maker ending in a dot", SOUND.replace("Acme Ltda", "Acme Ltda."), 4, "dot"),
        ("a version of three numbers", SOUND.replace("2.3.1.0", "2.3.1"), 7, "four numbers"),
        ("a version number too large", SOUND.replace("2.3.1.0", "2.3.1.70000"), 7, "four numbers"),
        ("an icon of the wrong size", SOUND + "icon = icon32.png\n", 9, "48 x 48"),
        ("an icon that is not a PNG", SOUND + "icon = fake.png\n", 9, "not a PNG"),
        ("a key before the section", "name = x\n" + SOUND, 1, "before the [product] section"),
    ]
    for what, text, line, words in faults:
        raw = SOUND.encode("cp1252") if text is None else None
        r, out = run(work, text or "", raw=raw)
        message = r.stderr.strip()
        check(r.returncode == 1 and f"product.ini:{line}:" in message and words in message and not out,
              f"{what}: exit 1 naming line {line} ({message})")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("passed")
