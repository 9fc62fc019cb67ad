#!/usr/bin/env python3
"""Product descriptions: what the build takes from a sound one, and each fault named with its line."""
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "product_description.py"
PICTURE_FILES = {"logo": "logo_vardo.png", "maker_logo": "logo_belmo.png", "icon": "icon_vardo.png"}
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(path, width, height, damaged=False):
    """A grey picture; damaged: its header is right, but its pixel data stops short."""
    rows = zlib.compress(b"".join(b"\0" + b"\x80" * (width * 3) for _ in range(height)))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", rows[:8] if damaged else rows) + chunk(b"IEND", b""))


def rgba_png(path, width, height, point, gamma=None):
    """A picture with an alpha channel, point(x, y) giving each point's (r, g, b, a); gamma: the value
    of a gAMA chunk (100000 is 1.0)."""
    rows = zlib.compress(b"".join(b"\0" + b"".join(bytes(point(x, y)) for x in range(width)) for y in range(height)))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                     + (chunk(b"gAMA", struct.pack(">I", gamma)) if gamma else b"") + chunk(b"IDAT", rows)
                     + chunk(b"IEND", b""))


def ico_pictures(path):
    """[(width, height, bytes)] of an icon file's pictures."""
    data = path.read_bytes()
    entries = [struct.unpack_from("<BBxxxxxxII", data, 6 + 16 * i) for i in range(struct.unpack_from("<H", data, 4)[0])]
    return [(w, h, data[at:at + n]) for w, h, n, at in entries]


def icon_picture(ico):
    """The 48-point picture of an icon file, written out beside it."""
    out = ico.with_suffix(".48.png")
    out.write_bytes(next(data for w, _, data in ico_pictures(ico) if w == 48))
    return out


def points(path):
    """A picture's points as (r, g, b, a), as ImageMagick reads them."""
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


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
    """The tool's answer and the PRODUCT resource it wrote (empty when it wrote none)."""
    desc = work / "product.ini"
    desc.write_bytes(raw if raw is not None else text.encode("utf-8"))
    out = work / "made"
    shutil.rmtree(out, ignore_errors=True)
    r = subprocess.run([sys.executable, TOOL, desc, out, *extra], capture_output=True, text=True)
    product = out / "product.txt"
    return r, (product.read_bytes().decode("cp1252") if product.exists() else "")


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "dist" / "bin").mkdir(parents=True)
    (work / "dist" / "bin" / "acme.exe").write_bytes(b"MZ")
    png(work / "icon48.png", 48, 48)
    png(work / "icon32.png", 32, 32)
    (work / "fake.png").write_bytes(b"not a picture")
    png(work / "damaged.png", 48, 48, damaged=True)

    r, out = run(work, SOUND)
    check(r.returncode == 0, f"a sound description is taken ({r.stderr.strip()})")
    check(out == "exe=bin\\acme.exe\nname=Acme A\u00e7\u00e3o\nfolder=AcmeTool\nwindow=acme_tool\nmaker=Acme Ltda\n"
                 "stem=Instala_Acme_Acao\nversion=2.3.1.0\nid=Acme_Ltda.Acme_Acao\nscope=machine\nshortcuts=desktop, start menu\n",
          f"the names reach the program in code page 1252, the stem and the id in plain letters, the shortcuts "
          f"both places when the description names none ({out!r})")
    for value in ("start menu", "Desktop , START MENU", "none"):
        r, out = run(work, SOUND + f"shortcuts = {value}   ; where they go\n")
        check(r.returncode == 0 and out.endswith(f"\nshortcuts={value}\n"),
              f"shortcuts = {value} reaches the program as it is ({r.stderr.strip()})")
    r, out = run(work, SOUND + "scope = both\n")
    check(r.returncode == 0 and "\nscope=both\n" in out, f"the scope reaches the program ({r.stderr.strip()})")
    version = (work / "made" / "version.bin").read_bytes()
    named = [f"{value}\0".encode("utf-16-le") for value in ("Acme Ltda", "Acme A\u00e7\u00e3o", "Instalador de Acme A\u00e7\u00e3o")]
    check(all(n in version for n in named),
          "the version resource names the maker, the product and the installer")
    r, _ = run(work, SOUND, "--first-installer")
    version = (work / "made" / "version.bin").read_bytes()
    check(r.returncode == 0 and "Acme Ltda".encode("utf-16-le") not in version and "2.3.1.0".encode("utf-16-le") in version,
          "the first installer's version resource names nobody, only the version")
    r, _ = run(work, SOUND, raw=b"\xef\xbb\xbf" + SOUND.encode("utf-8"))
    check(r.returncode == 0, "a byte-order mark is allowed")
    r, out = run(work, SOUND + "icon = icon48.png\n")
    check(r.returncode == 0 and (work / "made" / "pictures" / "icon_vardo.png").read_bytes() == (work / "icon48.png").read_bytes(),
          "a 48 x 48 icon replaces the product's picture")
    made = work / "made" / "icon.ico"
    sizes = [(w, h) for w, h, _ in ico_pictures(made)] if made.exists() else []
    check(sizes == [(48, 48), (32, 32), (16, 16)] and points(icon_picture(made)) == points(work / "icon48.png"),
          f"the icon is also the installer file's: an icon file of 48, 32 and 16 points, the 48 the picture's own ({sizes})")

    # Without pictures of its own, a product shows neutral ones drawn from its names on the panel's
    # colour; the Vardo Scan installer (--first-installer) keeps its own and the template's icon.
    own = {key: ROOT / "resources" / name for key, name in PICTURE_FILES.items()}
    # ImageMagick takes a text that starts with @ for a file to read, and %w for the picture's width.
    for name in ("Acme A\u00e7\u00e3o", "@leia 100% %w %[fx=1]"):
        r, _ = run(work, SOUND.replace("Acme A\u00e7\u00e3o", name))
        made = {key: work / "made" / "pictures" / own[key].name for key in own}
        seen = {key: points(made[key]) if made[key].exists() else [] for key in own}
        check(r.returncode == 0 and all(made[key].read_bytes() != own[key].read_bytes() for key in own),
              f"{name}: no picture of the Vardo Scan installer is kept ({r.stderr.strip()})")
        for key, (width, height) in (("logo", (270, 104)), ("maker_logo", (114, 30))):
            drawn = sum(p != (2, 27, 34, 255) for p in seen[key])
            check(len(seen[key]) == width * height and seen[key][0] == seen[key][-1] == (2, 27, 34, 255) and drawn > 100,
                  f"{name}: the neutral {key} is {width} x {height}, opaque on the panel's colour, with text drawn "
                  f"({len(seen[key])} points, {drawn} of them not the panel's)")
        icon = work / "made" / "icon.ico"
        check(len(seen["icon"]) == 48 * 48 and icon.exists() and points(icon_picture(icon)) == seen["icon"],
              f"{name}: a neutral 48 x 48 icon, the installer file's icon too")
        if name.startswith("Acme"):
            small = sum(made[key].stat().st_size for key in own)
            check(small <= sum(own[key].stat().st_size for key in own),
                  f"the neutral pictures take no more room than the Vardo Scan installer's own ({small} bytes)")
    r, _ = run(work, SOUND, "--first-installer")
    check(r.returncode == 0 and not (work / "made" / "icon.ico").exists()
          and all((work / "made" / "pictures" / own[key].name).read_bytes() == own[key].read_bytes() for key in own),
          "the Vardo Scan installer keeps its own pictures and the template's icon")
    # The product logo lies over the main panel's caption: where it is transparent it is laid on the
    # panel's colour (2, 27, 34), each point's values taken as stored, whatever a gAMA chunk says.
    logo = work / "made" / "pictures" / "logo_vardo.png"
    png(work / "opaque.png", 270, 104)
    r, _ = run(work, SOUND + "logo = opaque.png\n")
    check(r.returncode == 0 and logo.read_bytes() == (work / "opaque.png").read_bytes(), "an opaque logo is stored as it is")
    ramp = lambda x, y: (200, 100, 50, x * 255 // 269)  # from wholly transparent at the left to opaque
    def laid(r, g, b, a):
        return tuple((c * a + p * (255 - a) + 127) // 255 for c, p in zip((r, g, b), (2, 27, 34))) + (255,)
    want = [laid(*ramp(x, y)) for y in range(104) for x in range(270)]
    for gamma in (None, 100000):
        rgba_png(work / "clear.png", 270, 104, ramp, gamma)
        r, _ = run(work, SOUND + "logo = clear.png\n")
        got = points(logo) if logo.exists() else []
        worst = max((abs(g - w) for pg, pw in zip(got, want) for g, w in zip(pg, pw)), default=None)
        check(r.returncode == 0 and len(got) == len(want) and worst <= 1 and not r.stdout,
              f"a logo with transparent points{' and gamma 1' if gamma else ''} is laid on the panel's colour, 270 x 104 "
              f"(points {len(got)}, at most {worst} from the panel's blend; said {r.stdout.strip()!r}, {r.stderr.strip()})")
    r, _ = run(work, SOUND.replace("bin\\acme.exe", "BIN\\Acme.EXE"))
    check(r.returncode == 0, f"exe names its file as Windows compares names, without regard to case ({r.stderr.strip()})")
    r, _ = run(work, SOUND.replace("bin\\acme.exe", "Vardo_Scan.exe"), "--add", work / "Vardo_Scan.exe")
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
        ("an exe naming a folder", SOUND.replace("bin\\acme.exe", "bin"), 3, "not among the files"),
        ("an exe outside the files", SOUND.replace("bin\\acme.exe", "..\\dist\\bin\\acme.exe"), 3, '".."'),
        ("a device name as the folder", SOUND.replace("AcmeTool", "CON"), 5, "device"),
        ("a forbidden character in the name", SOUND.replace("Acme A\u00e7\u00e3o", "Acme| Tool"), 2, "forbids"),
        ("a maker ending in a dot", SOUND.replace("Acme Ltda", "Acme Ltda."), 4, "dot"),
        ("a version of three numbers", SOUND.replace("2.3.1.0", "2.3.1"), 7, "four numbers"),
        ("a version number too large", SOUND.replace("2.3.1.0", "2.3.1.70000"), 7, "four numbers"),
        ("an icon of the wrong size", SOUND + "icon = icon32.png\n", 9, "48 x 48"),
        ("an icon that is not a PNG", SOUND + "icon = fake.png\n", 9, "not a picture the installer can show"),
        ("an icon whose header is right and whose data is not", SOUND + "icon = damaged.png\n", 9, "not a picture the installer can show"),
        ("a folder that no path of the install can hold", SOUND.replace("AcmeTool", "F" * 250), 5, "259"),
        ("a quoted value that does not end", SOUND.replace("acme_tool", '"acme ; tool'), 6, "second double quote"),
        ("text after a quoted value", SOUND.replace("acme_tool", '"acme" tool'), 6, "only a comment"),
        ("a key before the section", "name = x\n" + SOUND, 1, "before the [product] section"),
        # What the installer itself would refuse at every install: its own rules, through sbk check.
        ("a window title with a tab", SOUND.replace("acme_tool", "acme\ttool"), 6, "WindowTitle \"acme\\x09tool\" holds a control"),
        ("a window title with a NUL", SOUND.replace("acme_tool", "acme\0tool"), 6, "holds a control character"),
        ("a window title over 259 characters", SOUND.replace("acme_tool", "w" * 260), 6, "longer than 259"),
        ("a name whose shortcut passes 259 characters", SOUND.replace("Acme A\u00e7\u00e3o", "N" * 232), 2,
         "the shortcut C:\\Users\\Public\\Desktop\\NNN"),
        ("a name whose shortcut beside another's passes 259 characters",
         SOUND.replace("Acme A\u00e7\u00e3o", "N" * 220) + "shortcuts = desktop\n", 2,
         "(Acme Ltda).lnk, as an install names it beside another product's shortcut"),
        ("a folder whose staged record passes 259 characters", SOUND.replace("AcmeTool", "F" * 200), 5,
         "Desinstalar.dat.new would pass the 259"),
        ("a version with a superscript digit", SOUND.replace("2.3.1.0", "2.3.1.\u00b2"), 7, "four numbers"),
        ("an id over 64 characters", SOUND + "id = " + "i" * 65 + "\n", 9, '"id" has 65 characters'),
        ("a compression that is neither form", SOUND + "compression = lzma\n", 9, '"compression" is solid or blocks'),
        ("an id with a blank", SOUND + "id = Acme Tool\n", 9, "Id \"Acme Tool\" holds a character other than"),
        ("a scope of another word", SOUND + "scope = everyone\n", 9, '"scope" is one of machine, user, both, not "everyone"'),
        # The folder has 213 characters below Program Files (x86), where its record fits, and 243 below a user's
        # programs folder, where it does not.
        ("a folder too deep below a user's programs folder", SOUND.replace("AcmeTool", "F" * 180) + "scope = user\n", 5,
         "C:\\Users\\UsuarioDeVinteLetras\\AppData\\Local\\Programs\\Acme Ltda\\FFF"),
        ("a value in decomposed form", SOUND.replace("Acme A\u00e7\u00e3o", "Acme Cafe\u0301"), 2, "decomposed form, NFD"),
        # Where the shortcuts go: the installer's own rule, through sbk check.
        ("shortcuts in an unknown place", SOUND + "shortcuts = desktop, taskbar\n", 9,
         '"shortcuts": "taskbar" is no place for a shortcut: write "desktop", "start menu"'),
        ("a place named twice", SOUND + "shortcuts = desktop, Desktop\n", 9, '"Desktop" is named twice'),
        ("none with a place", SOUND + "shortcuts = none, start menu\n", 9, '"none" goes alone'),
        ("an empty place", SOUND + "shortcuts = start menu,\n", 9, "names no place between two commas or at an end"),
        ("an empty value", SOUND + "shortcuts =\n", 9, '"shortcuts" is empty'),
        ("a name whose Start menu shortcut passes 259 characters", SOUND.replace("Acme A\u00e7\u00e3o", "N" * 200), 2,
         "the shortcut C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\NNN"),
        # The pages the list of installed programs opens with a click, by the installer's own rule.
        ("a page that is a program", SOUND + "url = file:///C:/Windows/System32/calc.exe\n", 9,
         '"url": "file:///C:/Windows/System32/calc.exe" is not an http:// or https:// address'),
        ("a help page with a blank", SOUND + 'help = "https://acme.example/a b"\n', 9, "holds a blank at character 23"),
        ("a page over 2048 characters", SOUND + "url = https://a/" + "x" * 2040 + "\n", 9, "longer than 2048"),
    ]
    for what, text, line, words in faults:
        raw = SOUND.encode("cp1252") if text is None else None
        r, out = run(work, text or "", raw=raw)
        message = r.stderr.strip()
        check(r.returncode == 1 and f"product.ini:{line}:" in message and words in message and not out,
              f"{what}: exit 1 naming line {line} ({message})")

    # The pages reach the installer's names as they are.
    r, out = run(work, SOUND + "url = https://acme.example/tool?a=1\nhelp = http://acme.example/ajuda\n")
    check(r.returncode == 0 and "url=https://acme.example/tool?a=1\n" in out and "help=http://acme.example/ajuda\n" in out,
          f"the pages reach the product's names ({r.stderr.strip()}, {out!r})")

    # A value keeps " #"; " ;" starts a comment unless the value is quoted.
    for value, window in (("Campo Minado #2", "Campo Minado #2"), ('"Campo ; Minado"  ; a comment', "Campo ; Minado"),
                          ("Campo ; Minado", "Campo")):
        r, out = run(work, SOUND.replace("acme_tool", value))
        check(r.returncode == 0 and f"window={window}\n" in out, f"window = {value} is {window!r} ({r.stderr.strip()})")

    # Product folders an install could not restore as they are: each fault one line naming the file.
    def folder(name, make):
        root = work / name
        (root / "bin").mkdir(parents=True)
        (root / "bin" / "acme.exe").write_bytes(b"MZ")
        make(root)
        return name

    folders = [
        (lambda d: (d / "con.txt").touch(), 'con.txt: "con.txt" is the name of a device'),
        (lambda d: (d / "a:b.txt").touch(), "a:b.txt: \"a:b.txt\" holds a colon"),
        (lambda d: (d / "q?.txt").touch(), "q?.txt: \"q?.txt\" holds a character that Windows forbids"),
        (lambda d: (d / "trail.").touch(), "trail.: \"trail.\" ends in a dot or a blank"),
        (lambda d: ((d / "Leia.txt").touch(), (d / "leia.TXT").touch()), "leia.TXT: the same name as Leia.txt without regard to case"),
        (lambda d: ((d / "bin" / "ACME.exe").mkdir(), (d / "bin" / "ACME.exe" / "x").touch()),
         "bin/acme.exe: the same name as bin/ACME.exe without regard to case"),
        (lambda d: (d / "vazia").mkdir(), "vazia: an empty folder: not stored"),
        (lambda d: (d / "link").symlink_to(d / "bin"), "link: a link to a folder: not stored"),
        # Installed below C:\\Program Files (x86)\\Acme Ltda\\AcmeTool, a path of 250 characters; staged, 263.
        (lambda d: (d / ("y" * 208)).touch(), "263 characters once staged"),
        (lambda d: (d / "Desinstalar.exe").touch(), '"Desinstalar.exe" is the name the installer keeps for its uninstaller'),
        (lambda d: (d / "DESINSTALAR.DAT").touch(), '"DESINSTALAR.DAT" is the name the installer keeps for its install record'),
        (lambda d: (d / "cafe\u0301.txt").touch(), "decomposed, NFD"),
        (lambda d: (d / ("x" * 220)).touch(), "275 characters once staged below C:\\Program Files (x86)\\Acme Ltda\\AcmeTool.~inst\\antigo\\, over the 259"),
    ]
    for number, (make, words) in enumerate(folders):
        name = folder(f"dist{number}", make)
        r, out = run(work, SOUND.replace("files = dist", f"files = {name}"))
        lines = r.stderr.strip().splitlines()
        check(r.returncode == 1 and len(lines) == 1 and lines[0].startswith("package: ") and ":8: " in lines[0]
              and f'"files": {name}/' in lines[0] and words in lines[0] and not out,
              f"{words}: one line naming line 8 ({r.stderr.strip()})")
    r, _ = run(work, SOUND.replace("files = dist", f"files = {folder('two', lambda d: ((d / 'nul').touch(), (d / 'e').mkdir()))}"))
    check(r.returncode == 1 and len(r.stderr.strip().splitlines()) == 2, f"two faults, two lines ({r.stderr.strip()})")
    (work / "linked").mkdir()
    (work / "linked" / "bin").mkdir()
    (work / "linked" / "bin" / "acme.exe").symlink_to(work / "dist" / "bin" / "acme.exe")
    r, _ = run(work, SOUND.replace("files = dist", "files = linked"))
    check(r.returncode == 0, f"a link to a file is taken: the file it points to is stored ({r.stderr.strip()})")

    # Every fault is named, the description's and the files' together.
    r, _ = run(work, SOUND.replace("files = dist", f"files = {folder('both', lambda d: (d / 'aux.txt').touch())}")
               + "colour = blue\nsize = 3\n")
    lines = r.stderr.strip().splitlines()
    check(r.returncode == 1 and len(lines) == 3 and ":9: " in lines[1] and ":10: " in lines[2] and "aux.txt" in lines[0],
          f"two unknown keys and a file's fault: three lines ({r.stderr.strip()})")
    r, out = run(work, SOUND, raw=SOUND.replace("\n", "\r").encode("utf-8"))
    check(r.returncode == 0 and "window=acme_tool\n" in out, f"lines that end in CR alone are lines ({r.stderr.strip()})")

    # The default id keeps apart two products of one maker whose names the 64-character cut would join.
    maker = "Companhia Brasileira de Desenvolvimento de Sistemas Integrados Ltda"
    ids = []
    for name in ("Controle de Estoque", "Folha de Pagamento"):
        r, out = run(work, SOUND.replace("Acme Ltda", maker).replace("Acme A\u00e7\u00e3o", name))
        ids.append(dict(line.split("=", 1) for line in out.splitlines()).get("id", ""))
    check(len(set(ids)) == 2 and all(len(i) == 64 and i.startswith("Companhia_Brasileira_de_Desenvolvimento_de_Sistemas_Int")
                                     for i in ids), f"a long maker's two products have two ids ({ids})")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("passed")
