#!/usr/bin/env python3
"""What the shipped 32-bit programs weigh. The goals are an uninstaller of at most 150 KB and an
installer at most 600 KB over its product's files; each fails at a ceiling just above its size
today (the installer's: 650 KB, what its solid payload's decoder may bring it to), so that no change
makes them heavier unseen. The demo's installer stands for any product's: it is the template
joined to the product's resources as scripts/package joins them, and what it adds to its payload archive
is the template (the uninstaller inside it) and the small resources. The 64-bit programs are printed
beside them, unchecked: they ship nowhere."""
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
KB = 1024
# (what, its path, the path subtracted from it or None, the ceiling or None, the goal or None)
SIZES = [
    # The uninstaller finds its install in the user's list or in either view of the machine's, and has
    # its copy with the administrator's rights started for the machine's, and for a user's install a
    # copy of itself that removes its file and folders after it (about 4 KB); the installer chooses the
    # scope, its folders and, in the window, the other scope, makes a Start menu shortcut, words every
    # failure in Portuguese and links the xz decoder that reads a solid payload (652.7 KB with it).
    # Both are linked twice, so that the runtime's objects the program never reaches stay out
    # (cmake/relink.py), and only the installer's joined resources start on a page of the file.
    ("win32 uninstaller", "out/win32/Desinstalar.exe", None, 156 * KB, 150 * KB),
    ("win32 installer over its archive", "out/win32/Instala_Vardo_Scan.exe", "win32/payload/vardoscan.sbk",
     654 * KB, 600 * KB),
    ("win32 template", "out/win32/template/Instala.exe", None, None, None),
    ("win64 uninstaller", "out/win64/Desinstalar.exe", None, None, None),
    ("win64 installer over its archive", "out/win64/Instala_Vardo_Scan.exe", "win64/payload/vardoscan.sbk", None, None),
]

failures = []
for what, path, minus, limit, goal in SIZES:
    files = [ROOT / "build" / p for p in (path, minus) if p]
    missing = [f for f in files if not f.is_file()]
    if missing:
        failures.append(f"{what}: {', '.join(map(str, missing))} was not built")
        continue
    size = files[0].stat().st_size - (files[1].stat().st_size if minus else 0)
    print(f"{what}: {size} bytes ({size / KB:.0f} KB)" + (f", at most {limit // KB} KB" if limit else "")
          + (f"; goal {goal // KB} KB{'' if size <= goal else ', not yet met'}" if goal else ""))
    if limit and size > limit:
        failures.append(f"{what} is {size} bytes, over its {limit} ({limit // KB} KB)")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
