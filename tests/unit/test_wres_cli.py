#!/usr/bin/env python3
"""wres on the command line: FileData values in both forms, the text round trip, the checks of a
description against the installer's classes, and its exit codes."""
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
    r = wres("filedata", "write", tmp / "file.bin", tmp / "smallest.val", "--compress", "--smallest")
    smallest = (tmp / "smallest.val").read_bytes()
    check(r.returncode == 0 and smallest[:6] == b"PMCS10" and len(smallest) < len(packed),
          f"--smallest: the same container, shorter ({len(smallest)} bytes against {len(packed)})")
    r = wres("filedata", "write", tmp / "file.bin", tmp / "alone.val", "--smallest")
    check(r.returncode == 2 and not (tmp / "alone.val").exists(), f"--smallest without --compress: exit 2 ({r.stderr.strip()})")
    for value, flag in ((tmp / "plain.val", []), (tmp / "packed.val", ["--compressed"]), (tmp / "smallest.val", ["--compressed"])):
        out = tmp / (value.stem + ".out")
        r = wres("filedata", "read", value, out, *flag)
        check(r.returncode == 0 and out.read_bytes() == content, f"{value.name} reads back to the file")

    for flags in (["--solid"], ["--solid", "--x86"]):
        r = wres("filedata", "write", tmp / "file.bin", tmp / "solid.val", *flags)
        solid = (tmp / "solid.val").read_bytes()
        check(r.returncode == 0 and solid[:6] == b"PMXZ10" and struct.unpack_from("<ii", solid, 6) ==
              (len(content), len(solid) - 14), f"{' '.join(flags)}: the solid value's header ({len(solid)} bytes)")
        r = wres("filedata", "read", tmp / "solid.val", tmp / "solid.out", "--compressed")
        check(r.returncode == 0 and (tmp / "solid.out").read_bytes() == content, f"{' '.join(flags)} reads back to the file")
    r = wres("filedata", "write", tmp / "file.bin", tmp / "both.val", "--solid", "--compress")
    check(r.returncode == 2 and not (tmp / "both.val").exists(), f"--solid with --compress: exit 2 ({r.stderr.strip()})")
    cut = tmp / "cut.val"
    cut.write_bytes(solid[:-1])
    r = wres("filedata", "read", cut, tmp / "cut.out", "--compressed")
    check(r.returncode == 1 and "Solid payload: " in r.stderr and not (tmp / "cut.out").exists(),
          f"a solid value cut short: exit 1, nothing written ({r.stderr.strip()})")

    (tmp / "bad.val").write_bytes(b"PMCS11" + bytes(4))
    r = wres("filedata", "read", tmp / "bad.val", tmp / "bad.out", "--compressed")
    check(r.returncode == 1 and "Wrong file type" in r.stderr, f"a wrong signature: exit 1, 'Wrong file type' ({r.stderr.strip()})")
    check(not (tmp / "bad.out").exists(), "and no output file is left")
    (tmp / "short.val").write_bytes(struct.pack("<i", 10) + b"abc")
    r = wres("filedata", "read", tmp / "short.val", tmp / "short.out")
    check(r.returncode == 1 and "read error" in r.stderr, f"a value shorter than its length: exit 1 ({r.stderr.strip()})")

    # A small window of the installer's own classes: compile checks every entry against them.
    window = ("object _Finstall: T_Finstall\n"
              "  OnCreate = FormCreate\n"
              "  object Panel: TGPanel\n"
              "    BevelInner = bvRaised\n"
              "    Font.Charset = 255\n"
              "    Caption = 'Instala\u00e7\u00e3o'\n"
              "    OnMouseDown = FormMouseDown\n"
              "    object Logo: TImage\n"
              "      PictureData = {file 'file.bin'}\n"
              "    end\n"
              "  end\n"
              "  object Tick: TTimer\n"
              "    Interval = 4294967295\n"
              "  end\n"
              "end\n")
    (tmp / "w.txt").write_text(window, encoding="utf-8")
    r = wres("compile", tmp / "w.txt", tmp / "w.res")
    data = (tmp / "w.res").read_bytes() if r.returncode == 0 else b""
    check(r.returncode == 0 and content in data, f"compile takes a binary value from a named file ({r.stderr.strip()})")
    check(b"Instala\xe7\xe3o" in data, "a UTF-8 text is stored in code page 1252 (\u00e7 as 0xE7, \u00e3 as 0xE3)")
    dumped = wres("dump", tmp / "w.res")
    (tmp / "again.txt").write_text(dumped.stdout)
    r = wres("compile", tmp / "again.txt", tmp / "again.res")
    check(r.returncode == 0 and (tmp / "again.res").read_bytes() == data, f"dump then compile gives the same bytes ({r.stderr.strip()})")
    (tmp / "bom.txt").write_bytes(b"\xef\xbb\xbf" + window.encode("utf-8"))
    r = wres("compile", tmp / "bom.txt", tmp / "bom.res")
    check(r.returncode == 0 and (tmp / "bom.res").read_bytes() == data, f"a byte-order mark is read over ({r.stderr.strip()})")
    (tmp / "e.txt").write_text("object _Finstall: T_Finstall\n  Caption = 'caf\u00e9'\nend\n", encoding="utf-8")
    r = wres("compile", tmp / "e.txt", tmp / "e.res")
    check(r.returncode == 0 and b"\x06\x04caf\xe9" in (tmp / "e.res").read_bytes(), "UTF-8 \u00e9 is stored as the byte 0xE9")

    # One row per fault: what replaces what in the window, the line named and the words of the message.
    faults = [
        ("unknown class", "Logo: TImage", "Logo: TPicture", 8, 'unknown class "TPicture" (component Logo)'),
        ("unknown property", "BevelInner = bvRaised", "BevelInnr = bvRaised", 4, 'TGPanel has no property "BevelInnr"'),
        ("unknown nested property", "Font.Charset = 255", "Font.Charst = 255", 5, 'TGPanel has no property "Font.Charst"'),
        ("unknown enum value", "bvRaised", "bvRaisd", 4, '"bvRaisd" is not a value of TGPanel.BevelInner'),
        ("unknown handler", "= FormCreate", "= FormCreat", 2, 'T_Finstall has no handler "FormCreat"'),
        ("handler of another signature", "= FormMouseDown", "= FormCreate", 7,
         "the handler FormCreate does not fit the event TGPanel.OnMouseDown"),
        ("wrong value type", "BevelInner = bvRaised", "BevelInner = 3", 4, "TGPanel.BevelInner takes one of its names, not the integer 3"),
        ("text for a number", "Interval = 4294967295", "Interval = '5'", 13, "TTimer.Interval takes an integer, not a text"),
        ("duplicate name", "Tick: TTimer", "Logo: TTimer", 12, 'a component named "Logo" already exists'),
        ("byte out of range", "Charset = 255", "Charset = 256", 5, "TGPanel.Font.Charset takes 0 to 255, not 256"),
        ("32 bits out of range", "Interval = 4294967295", "Interval = 4294967296", 13, "takes 0 to 4294967295, not 4294967296"),
        ("not the window's class", "_Finstall: T_Finstall", "_Finstall: TForm", 1, "the window is a T_Finstall, not a TForm"),
        ("character outside 1252", "Instala\u00e7\u00e3o", "Instala\u0151", 6, '"\u0151" has no character in code page 1252'),
    ]
    for what, old, new, line, says in faults:
        assert old in window, old
        (tmp / "fault.txt").write_text(window.replace(old, new, 1), encoding="utf-8")
        r = wres("compile", tmp / "fault.txt", tmp / "fault.res")
        message = r.stderr.strip()
        check(r.returncode == 1 and f"fault.txt:{line}: " in message and says in message and len(message.splitlines()) == 1
              and not (tmp / "fault.res").exists(), f"{what}: exit 1, line {line} ({message})")
    (tmp / "latin1.txt").write_bytes(window.replace("Instala\u00e7\u00e3o", "caf\u00e9").encode("latin-1"))
    r = wres("compile", tmp / "latin1.txt", tmp / "latin1.res")
    check(r.returncode == 1 and "latin1.txt:6: the text is not UTF-8" in r.stderr, f"a text in another encoding: exit 1 ({r.stderr.strip()})")

    (tmp / "broken.txt").write_text("object W: T_Finstall\n  Caption = 'open\nend\n")
    r = wres("compile", tmp / "broken.txt", tmp / "broken.res")
    check(r.returncode == 1 and "broken.txt:2: unterminated text" in r.stderr, f"a text error: exit 1 naming the line ({r.stderr.strip()})")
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
