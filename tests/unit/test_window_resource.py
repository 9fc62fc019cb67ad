#!/usr/bin/env python3
"""The installer's built window resource: wres dump and compile round-trip it byte for byte, and the
payload component's entry is laid out exactly as the loader reads it."""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
WRES = os.environ.get("WRES", ROOT / "build" / "out" / "host" / "wres")  # ctest names its tree's own
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


for flavour in ("win64", "win32"):
    resource = ROOT / "build" / flavour / "src" / "app" / "demo" / "T_FINSTALL.bin"
    payload = ROOT / "build" / flavour / "payload" / "vardoscan.sbk"
    data = resource.read_bytes()
    with tempfile.TemporaryDirectory() as tmp:
        text = pathlib.Path(tmp) / "window.txt"
        again = pathlib.Path(tmp) / "again.bin"
        with open(text, "wb") as out:
            subprocess.run([WRES, "dump", resource], stdout=out, check=True)
        subprocess.run([WRES, "compile", text, again], check=True)
        check(again.read_bytes() == data, f"{flavour}: dump then compile gives the same {len(data)} bytes")

    archive = payload.read_bytes()
    value = struct.pack("<i", len(archive)) + archive
    entry = (b"\x0bTFileSource" b"\x0aFILAPACOTE"
             b"\x08Compress\x08"
             b"\x09Extension\x06\x04.SBK"
             b"\x0cKeepInMemory\x09"
             b"\x05Store\x09"
             b"\x04Left\x02\x30"
             b"\x03Top\x03\x28\x01"
             b"\x08FileData\x0a" + struct.pack("<i", len(value)) + value + b"\x00\x00")
    at = data.find(b"\x0bTFileSource")
    check(at >= 0 and data[at:at + len(entry)] == entry,
          f"{flavour}: FILAPACOTE entry is {len(entry)} bytes laid out as expected (found at {at})")
    check(archive.endswith(b"\x00" * 8), f"{flavour}: the payload archive ends with its terminator and end record")

sys.exit(1 if failures else 0)
