#!/usr/bin/env python3
"""pejoin: resources joined to a Windows program, read back by binutils' own PE reader (objdump -p).
The fixture is a small program of each width, linked as the installer is (stripped, sections aligned to
512 bytes in the file)."""
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
PEJOIN = ROOT / "build" / "out" / "host" / "pejoin"
sys.path.insert(0, str(ROOT / "resources"))
sys.path.insert(0, str(ROOT / "tests" / "unit"))
from make_icon import make_icon  # noqa: E402
from pe_icons import icon_groups  # noqa: E402
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def sections(exe, objdump):
    """{name: (size, file offset)} as objdump reads the section table."""
    out = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    return {m[1]: (int(m[2], 16), int(m[3], 16))
            for m in re.finditer(r"^\s*\d+ (\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", out, re.M)}


def resources(exe, objdump):
    """[(name, size)] of the leaves of the resource tree objdump walks."""
    out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    names = re.findall(r"Entry: name: \[val: \w+ len \d+\]: ([^\s,]+)|Entry: ID: (0x0+[0-9a-f]+), Value: 0x8", out)
    return names, [int(s, 16) for s in re.findall(r"Leaf: Addr: 0x[0-9a-f]+, Size: 0x([0-9a-f]+)", out)]


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "old.bin").write_bytes(b"old")
    (work / "big.bin").write_bytes(bytes(range(256)) * 300)
    (work / "new.bin").write_bytes(b"replaced")
    (work / "p.c").write_text("int main(void) { return 0; }\n")
    (work / "p.rc").write_text('OLD RCDATA "old.bin"\nKEEP RCDATA "big.bin"\n')
    for triplet in ("x86_64-w64-mingw32", "i686-w64-mingw32"):
        objdump = f"{triplet}-objdump"
        exe, joined = work / f"{triplet}.exe", work / f"{triplet}-joined.exe"
        subprocess.run([f"{triplet}-windres", work / "p.rc", "-O", "coff", "-o", work / "p.res.o"], check=True)
        subprocess.run([f"{triplet}-gcc", "-s", "-Wl,--no-insert-timestamp",
                        work / "p.c", work / "p.res.o", "-o", exe], check=True)
        r = subprocess.run([PEJOIN, exe, joined, f"10/OLD={work / 'new.bin'}", f"10/payload={work / 'big.bin'}",
                            f"16/1={work / 'old.bin'}"], capture_output=True, text=True)
        check(r.returncode == 0, f"{triplet}: joined ({r.stderr.strip()})")
        names, sizes = resources(joined, objdump)
        flat = [a or b for a, b in names]
        check(flat == ["0x00000a", "KEEP", "OLD", "PAYLOAD", "0x000010", "0x000001"] and sizes == [76800, 8, 76800, 3],
              f"{triplet}: kept, replaced and added resources, names in capitals and sorted ({flat}, {sizes})")
        table = sections(joined, objdump)
        check(all(offset % 512 == 0 for _, offset in table.values()) and table[".rsrc"][1] % 4096 == 0,
              f"{triplet}: every section starts where the link aligned it, the resources on a page of the file ({table})")
        size, page, sector = joined.stat().st_size, lambda n: -(-n // 4096) * 4096, lambda n: -(-n // 512) * 512
        expected = page(exe.stat().st_size - sector(sections(exe, objdump)[".rsrc"][0])) + sector(table[".rsrc"][0])
        check(size == expected and table[".oldrsrc"][1] == 0,
              f"{triplet}: the old resources' bytes leave the file ({size}, {expected} expected)")
        data = joined.read_bytes()
        pe = struct.unpack_from("<I", data, 60)[0]
        image = struct.unpack_from("<I", data, pe + 24 + 56)[0]
        last = max(table.values(), key=lambda s: s[1])
        check(image % 4096 == 0 and image >= last[0], f"{triplet}: the image's size covers the new section ({image})")
        again = work / "again.exe"
        subprocess.run([PEJOIN, exe, again, f"10/OLD={work / 'new.bin'}", f"10/payload={work / 'big.bin'}",
                        f"16/1={work / 'old.bin'}"], check=True)
        check(again.read_bytes() == data, f"{triplet}: the same inputs give the same bytes")

    def ico_pictures(path):
        """[(width, height, bits a pixel, bytes)] of an icon file's pictures."""
        data = path.read_bytes()
        entries = [struct.unpack_from("<BBxxxxHII", data, 6 + 16 * i) for i in range(struct.unpack_from("<H", data, 4)[0])]
        return [(w or 256, h or 256, bits, data[at:at + n]) for w, h, bits, n, at in entries]

    # The file's icon: a program with the template's icon (three pictures) and a second group of its
    # own (one), the first replaced by another icon file.
    for colour, name in (("#ff0000", "old"), ("#0000ff", "new")):
        subprocess.run(["convert", "-size", "48x48", f"xc:{colour}", f"PNG32:{work / name}.png"], check=True)
        make_icon(work / f"{name}.png", work / f"{name}.ico")
    subprocess.run(["convert", "-size", "16x16", "xc:#00ff00", f"ICO:{work / 'other.ico'}"], check=True)
    (work / "i.rc").write_text('MAINICON ICON "old.ico"\nOTHER ICON "other.ico"\n')
    subprocess.run(["x86_64-w64-mingw32-windres", work / "i.rc", "-O", "coff", "-o", work / "i.res.o"], check=True, cwd=work)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-s", "-Wl,--no-insert-timestamp", work / "p.c", work / "i.res.o",
                    "-o", work / "icons.exe"], check=True)
    before = icon_groups(work / "icons.exe", work / "before")
    check(before == {"MAINICON": ico_pictures(work / "old.ico"), "OTHER": ico_pictures(work / "other.ico")},
          "the fixture's two icon groups read back as their icon files")
    joined = work / "icons-joined.exe"
    r = subprocess.run([PEJOIN, work / "icons.exe", joined, "--icon", f"mainicon={work / 'new.ico'}",
                        f"10/A={work / 'old.bin'}"], capture_output=True, text=True)
    check(r.returncode == 0, f"an icon joined ({r.stderr.strip()})")
    for round, exe in (("joined", joined), ("joined again", work / "again.exe")):
        if round == "joined again":  # the joined program as a template: its icon replaced once more
            subprocess.run([PEJOIN, joined, exe, "--icon", f"MAINICON={work / 'new.ico'}"], check=True)
        after = icon_groups(exe, work / round)
        check(after.get("MAINICON") == ico_pictures(work / "new.ico"),
              f"{round}: the file's icon MAINICON is the new icon file's pictures, byte for byte")
        check(after.get("OTHER") == before["OTHER"], f"{round}: the other group keeps its picture")
        stored = len(list((work / round).glob(".rsrc/**/ICON/*")))
        check(stored == 4, f"{round}: the replaced group's three pictures leave the file ({stored} pictures stored, 4 expected)")

    new = (work / "new.ico").read_bytes()
    for name, data in [("short.ico", new[:30]), ("past.ico", new[:-1]), ("cursor.ico", new[:2] + b"\2\0" + new[4:])]:
        (work / name).write_bytes(data)
    for what, name, words in [("an icon file whose entries pass its end", "short.ico", "pass its end"),
                              ("an icon file whose last picture is cut", "past.ico", "lies outside the file"),
                              ("a file that is no icon", "cursor.ico", "not an icon file")]:
        r = subprocess.run([PEJOIN, work / "icons.exe", work / "o.exe", "--icon", f"MAINICON={work / name}"],
                           capture_output=True, text=True)
        check(r.returncode == 1 and words in r.stderr and not (work / "o.exe").exists(),
              f"{what}: refused, nothing written ({r.stderr.strip()})")

    exe = work / "x86_64-w64-mingw32.exe"
    signed = bytearray(exe.read_bytes())
    pe = struct.unpack_from("<I", signed, 60)[0]
    struct.pack_into("<II", signed, pe + 24 + 112 + 8 * 4, 4096, 16)  # a certificate table
    (work / "signed.exe").write_bytes(signed)
    (work / "text.exe").write_text("MZ but no more")
    for what, args, words in [
        ("a program that is signed", [work / "signed.exe", work / "o.exe", f"10/A={work / 'old.bin'}"], "join first"),
        ("a file that is no program", [work / "text.exe", work / "o.exe", f"10/A={work / 'old.bin'}"], "not a Windows program"),
        ("a resource file that is missing", [exe, work / "o.exe", f"10/A={work / 'none.bin'}"], "cannot read"),
        ("a resource without a name", [exe, work / "o.exe", f"10={work / 'old.bin'}"], "TYPE/NAME=FILE"),
        ("a resource number too large", [exe, work / "o.exe", f"10/70000={work / 'old.bin'}"], "over 65535"),
    ]:
        r = subprocess.run([PEJOIN, *args], capture_output=True, text=True)
        check(r.returncode == 1 and words in r.stderr and not (work / "o.exe").exists(),
              f"{what}: refused, nothing written ({r.stderr.strip()})")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("passed")
