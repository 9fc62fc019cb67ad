#!/usr/bin/env python3
"""What the shipped 32-bit programs weigh. The goals are an uninstaller of at most 150 KB and an
installer at most 600 KB over its product's files, and a solid product's, which adds its payload's
decoder, at most 650 KB; each fails at a ceiling just above its size today, so that no change makes
them heavier unseen. The demo's installer stands for any blocks product's: it is
the blocks template joined to the product's resources as scripts/package joins them, and what it
adds to its payload archive is the template (the uninstaller inside it) and the small resources. A
solid product's installer adds the solid template and the same resources (the demo's installer less
its archive and its template). The 64-bit programs are printed beside them, unchecked: they ship
nowhere."""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
KB = 1024
DEMO = ("out/win32/Instala_Vardo_Scan.exe", "-win32/payload/vardoscan.sbk")
# (what, the paths whose sizes are summed, "-" before one subtracted, the ceiling or None, the goal or None)
SIZES = [
    # The uninstaller finds its install in the user's list or in either view of the machine's, and has
    # its copy with the administrator's rights started for the machine's, and for a user's install a
    # copy of itself that removes its file and folders after it (about 4 KB); the installer chooses the
    # scope, its folders and, in the window, the other scope, makes a Start menu shortcut and words
    # every failure in Portuguese. Both are linked twice, so that the runtime's objects the program
    # never reaches stay out (cmake/relink.py), and only the installer's joined resources start on a
    # page of the file. The installer's stage writes the files it makes afresh on two threads of its
    # own (4 KB).
    ("win32 uninstaller", ["out/win32/Desinstalar.exe"], 156 * KB, 150 * KB),
    ("win32 installer over its archive", DEMO, 617 * KB, 600 * KB),
    # The same with the xz decoder that reads a solid payload (26.5 KB of the file), which carries the
    # uninstaller in the solid form too (27 KB smaller than in blocks).
    ("win32 solid installer over its payload",
     [*DEMO, "-out/win32/template/Instala_blocks.exe", "out/win32/template/Instala.exe"], 617 * KB, 650 * KB),
    ("win32 template", ["out/win32/template/Instala.exe"], None, None),
    ("win32 blocks template", ["out/win32/template/Instala_blocks.exe"], None, None),
    ("win64 uninstaller", ["out/win64/Desinstalar.exe"], None, None),
    ("win64 installer over its archive", ["out/win64/Instala_Vardo_Scan.exe", "-win64/payload/vardoscan.sbk"], None, None),
]

failures = []
for what, paths, limit, goal in SIZES:
    files = [(ROOT / "build" / p.lstrip("-"), -1 if p.startswith("-") else 1) for p in paths]
    missing = [str(f) for f, _ in files if not f.is_file()]
    if missing:
        failures.append(f"{what}: {', '.join(missing)} was not built")
        continue
    size = sum(sign * f.stat().st_size for f, sign in files)
    print(f"{what}: {size} bytes ({size / KB:.0f} KB)" + (f", at most {limit // KB} KB" if limit else "")
          + (f"; goal {goal // KB} KB{'' if size <= goal else ', not yet met'}" if goal else ""))
    if limit and size > limit:
        failures.append(f"{what} is {size} bytes, over its {limit} ({limit // KB} KB)")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
