#!/usr/bin/env python3
"""wres on the command line: FileData values in both forms, the text round trip, and its exit codes."""
import os
import pathlib
import random
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
WRES = os.environ.get("WRES", str(ROOT / "build" / "out" / "host" / "wres"))  # ctest names its tree's own
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def wres(*args):
    return subprocess.run([WRES, *map(str, args)], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)
    rng = random.Random(7)
    content = bytes(rng.randrange(256) for _ in range(50000)) + b"abc" * 30000
    (tmp / "file.bin").write_bytes(content)

    r = wres("filedata", "write", tmp / "file.bin", tmp / "plain.val")
    plain = (tmp / "plain.val").read_bytes()
    check(r.returncode == 0 and plain == struct.pack("<i", len(content)) + content, "plain value: length, then the bytes")
    r = wres("filedata", "write", tmp / "file.bin", tmp / "packed.val", "--compress")
    packed = (tmp / "packed.val").read_bytes()
    check(r.returncode == 0 and packed[:6] == b"PMCS10" and len(packed) < len(plain), f"compressed value: the container ({len(packed)} bytes)")
    for value, flag in ((tmp / "plain.val", []), (tmp / "packed.val", ["--compressed"])):
        out = tmp / (value.stem + ".out")
        r = wres("filedata", "read", value, out, *flag)
        check(r.returncode == 0 and out.read_bytes() == content, f"{value.name} reads back to the file")

    (tmp / "bad.val").write_bytes(b"PMCS11" + bytes(4))
    r = wres("filedata", "read", tmp / "bad.val", tmp / "bad.out", "--compressed")
    check(r.returncode == 1 and "Wrong file type" in r.stderr, f"a wrong signature: exit 1, 'Wrong file type' ({r.stderr.strip()})")
    check(not (tmp / "bad.out").exists(), "and no output file is left")
    (tmp / "short.val").write_bytes(struct.pack("<i", 10) + b"abc")
    r = wres("filedata", "read", tmp / "short.val", tmp / "short.out")
    check(r.returncode == 1 and "read error" in r.stderr, f"a value shorter than its length: exit 1 ({r.stderr.strip()})")

    (tmp / "w.txt").write_text("object W: TForm\n  Caption = 'x'\n  object B: TButton\n    Data = {file 'file.bin'}\n  end\nend\n")
    r = wres("compile", tmp / "w.txt", tmp / "w.res")
    check(r.returncode == 0 and content in (tmp / "w.res").read_bytes(), "compile takes a binary value from a named file")
    dumped = wres("dump", tmp / "w.res")
    (tmp / "again.txt").write_text(dumped.stdout)
    wres("compile", tmp / "again.txt", tmp / "again.res")
    check((tmp / "again.res").read_bytes() == (tmp / "w.res").read_bytes(), "dump then compile gives the same bytes")

    (tmp / "broken.txt").write_text("object W: TForm\n  Caption = 'open\nend\n")
    r = wres("compile", tmp / "broken.txt", tmp / "broken.res")
    check(r.returncode == 1 and "line 2" in r.stderr, f"a text error: exit 1 naming the line ({r.stderr.strip()})")
    check(wres("compile").returncode == 2 and wres("frobnicate").returncode == 2, "bad usage: exit 2")
    check(wres("--help").returncode == 0 and wres("filedata", "--help").returncode == 0, "--help: exit 0")
    for command, says in (("compile", "--payload"), ("dump", "text description"), ("filedata", "PMCS10")):
        r = wres(command, "--help")
        check(r.returncode == 0 and says in r.stdout, f"{command} --help tells about it ({r.stdout.splitlines()[:1]})")
    r = wres("--version")
    check(r.returncode == 0 and r.stdout.startswith("wres 1."), f"--version ({r.stdout.strip()})")
    r = wres("compile", tmp / "w.txt", tmp / "x.res", "--bogus")
    check(r.returncode == 2 and "unknown option --bogus" in r.stderr, f"an unknown option: exit 2 ({r.stderr.strip()[:40]})")
    (tmp / "-odd.val").write_bytes(plain)
    r2 = subprocess.run([WRES, "filedata", "read", "--", "-odd.val", "odd.out"], cwd=tmp, capture_output=True, text=True)
    check(r2.returncode == 0 and (tmp / "odd.out").read_bytes() == content, f"-- ends the options ({r2.stderr.strip()})")
    r = wres("compile", tmp / "w.txt", tmp / "eq.res", f"--payload={tmp / 'file.bin'}")
    check(r.returncode == 1 and "no TFileSource" in r.stderr, f"--payload=FILE is the option with its value ({r.stderr.strip()[:60]})")

sys.exit(1 if failures else 0)
