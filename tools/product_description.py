#!/usr/bin/env python3
"""Reads a product description (PRODUCT.ini) and writes what the build makes an installer from.

    product_description.py PRODUCT.ini WORK [--add PROGRAM]... [--stamp SECONDS] [--archive FILE]
                           [--join TEMPLATE=INSTALLER]...

It checks the description, the files and the pictures, then writes into WORK the product's resources
as data: its names (product.txt), its version resource (version.bin) and its window description with
its pictures. With --join it also archives the files, compiles the window with the archive in it and
joins these resources to each TEMPLATE (the installer program the build made), writing INSTALLER.

The description is UTF-8 (a byte-order mark is allowed); its values reach the program in code page
1252. A line that starts with ";" or "#" is a comment, and so is what follows " ;" (a blank and a
semicolon) after a value; "#" after a value is part of it (window = Campo Minado #2). A value that
holds " ;", or blanks at its ends, is written in double quotes: everything up to the next double
quote is the value, as it is (window = "Campo ; Minado"). Each fault is one line on standard error,
"package: FILE:LINE: what", and the exit status is 1:

    [product]
    name = Acme Tool          ; display name: shortcut, completion panel, title strip
    exe = acme.exe            ; program started at the end, inside the install folder
    maker = Acme Ltda         ; maker's folder below Program Files
    folder = AcmeTool         ; install folder below the maker's folder
    window = acme_tool        ; title of the product's window (the running-copy check)
    version = 2.3.1.0         ; version resource of the installer
    files = dist              ; the folder to install, relative to this file
    logo = logo.png           ; optional: product logo, 270 x 104 PNG
    maker_logo = maker.png    ; optional: maker's logo, 114 x 30 PNG
    icon = icon.png           ; optional: product icon on the window, 48 x 48 PNG
    id = Acme.AcmeTool        ; optional: the product's identity (see ID_RULE)

--add PROGRAM: a program the build itself adds to the files (the demo product), so exe may name it.
--stamp: one modification time for every file archived (the demo product's files).

The files folder must hold what an install can restore as itself: no empty folders, no links to
folders (a link to a file is stored as the file it points to), no names Windows refuses or changes,
no two names equal without regard to case, and no path longer than 259 characters once below
C:\\Program Files (x86)\\maker\\folder. Pictures are decoded whole, as the installer shows them; a
logo's transparent points are laid on the window's panel colour, which the panel's caption behind it
would otherwise show through.
"""
import argparse
import concurrent.futures
import hashlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parents[1]
TOOLS = ROOT / "build" / "out" / "host"
# The archive's compression level: libdeflate's level 10, within 0.2 % of its strongest (12) for half
# the compression time; at 12, packaging 100 MB on two cores takes well over half the time makensis
# takes to build the same installer (bench/nsis_compare.py).
ARCHIVE_LEVEL = 10

REQUIRED = ("name", "exe", "maker", "folder", "window", "version", "files")
OPTIONAL = ("id",)
# The identity names the product across its versions (the guard that keeps two installs of it from
# running at once, and what an install owns). Default: the maker's and the product's names in plain
# letters, joined by a dot; a maker sets it once and never changes it, even when the names change.
ID_RULE = "letters A-Z a-z, digits, '.', '-' and '_', at most 64 of them"
PICTURES = {"logo": (270, 104), "maker_logo": (114, 30), "icon": (48, 48)}
DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {f"{d}{n}" for d in ("COM", "LPT") for n in "0123456789¹²³"}
FORBIDDEN = set('<>:"/\\|?*')


class Fault(Exception):
    def __init__(self, line, text):
        super().__init__(text)
        self.line = line


def windows_name_fault(value):
    """Why Windows cannot take value as one file or folder name, or None."""
    if any(c in FORBIDDEN or ord(c) < 32 for c in value):
        return 'holds a character Windows forbids in names (< > : " / \\ | ? * or a control character)'
    if value != value.rstrip(" ."):
        return "ends in a dot or a blank, which Windows drops"
    if value.split(".")[0].rstrip(" ").upper() in DEVICES:
        return "is the name of a device"
    return None


def relative_program_fault(value):
    parts = re.split(r"[\\/]", value)
    for part in parts:
        if part in ("", ".", ".."):
            return "must be a path inside the files, without empty, \".\" or \"..\" parts"
        why = windows_name_fault(part)
        if why:
            return f'part "{part}" {why}'
    return None


def parse(path):
    """The [product] values as {key: (value, line)}, checked for form and code page."""
    raw = path.read_bytes()
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    values, section, section_line = {}, None, 0
    for number, line in enumerate(raw.split(b"\n"), 1):
        try:
            text = line.decode("utf-8").rstrip("\r")
        except UnicodeDecodeError:
            raise Fault(number, "is not UTF-8")
        text = text.strip()
        if not text or text[0] in ";#":
            continue
        if text.startswith("["):
            if not text.endswith("]"):
                raise Fault(number, f"a section header must end with ]: {text}")
            section, section_line = text[1:-1].strip(), number
            if section != "product":
                raise Fault(number, f'unknown section [{section}]; the description has one section, [product]')
            continue
        if section is None:
            raise Fault(number, "a key before the [product] section")
        key, sep, value = text.partition("=")
        key = key.strip()
        if not sep or not key:
            raise Fault(number, f"expected key = value: {text}")
        value = value.strip()
        if value.startswith('"'):  # quoted: everything up to the next double quote, as it is
            end = value.find('"', 1)
            rest = value[end + 1:].strip() if end > 0 else ""
            if end < 0 or (rest and not rest.startswith(";")):
                raise Fault(number, f'"{key}": a quoted value ends at its second double quote, and only a comment '
                                    f'(" ; ...") may follow it: {text}')
            value = value[1:end]
        else:
            value = re.split(r"\s;", value, maxsplit=1)[0].strip()  # a comment after the value
        if key not in REQUIRED and key not in OPTIONAL and key not in PICTURES:
            raise Fault(number, f'unknown key "{key}"; the keys are {", ".join(REQUIRED + OPTIONAL + tuple(PICTURES))}')
        if key in values:
            raise Fault(number, f'"{key}" is given twice (first on line {values[key][1]})')
        if not value:
            raise Fault(number, f'"{key}" is empty')
        try:
            value.encode("cp1252")
        except UnicodeEncodeError as e:
            raise Fault(number, f'"{key}": the character {value[e.start]!r} has no place in code page 1252')
        values[key] = (value, number)
    if section is None:
        raise Fault(1, "no [product] section")
    for key in REQUIRED:
        if key not in values:
            raise Fault(section_line, f'[product] has no key "{key}"')
    return values


# Where an install puts the product: the longest Program Files folder (a 32-bit program on a 64-bit
# Windows), the maker's folder and the product's. A path of the install holds at most 259 characters
# (MAX_PATH less its terminating zero).
PROGRAM_FILES = "C:\\Program Files (x86)\\"
LONGEST_PATH = 259


def archive_prefix(v):
    """The folder the archive names its entries below: c:\\maker\\folder in lower case, as the first
    product's archive always did (Windows compares names without regard to case)."""
    return "c:\\" + (v["maker"] + "\\" + v["folder"]).lower()


def holds_file(folder, relative):
    """True when folder holds a file at relative ("a/b.exe"), each name compared as Windows compares
    names, without regard to case. Only the folders on the way are read."""
    *folders, name = relative.split("/")
    for part in folders + [name]:
        try:
            entry = next((e for e in os.scandir(folder) if e.name.lower() == part.lower()), None)
        except OSError:
            return False
        if entry is None:
            return False
        folder = entry.path
    return entry.is_file()


def check(path, values, built):
    """Checks the values against the files; returns the folder of the files, the pictures and every
    fault found, as (line, text)."""
    base, faults = path.parent, []
    for key in ("name", "maker", "folder"):
        value, line = values[key]
        why = windows_name_fault(value)
        if why:
            faults.append((line, f'"{key}" names a shortcut or a folder, and "{value}" {why}'))
    v = {k: values[k][0] for k in values}
    folder = PROGRAM_FILES + v["maker"] + "\\" + v["folder"] + "\\"
    if len(folder) + 1 > LONGEST_PATH:
        faults.append((values["folder"][1], f'"folder": {folder} has {len(folder)} characters, and with a file in it a '
                                            f"path of the install would pass the {LONGEST_PATH} Windows takes"))
    version, line = values["version"]
    parts = version.split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) <= 65535 for p in parts):
        faults.append((line, f'"version" must be four numbers 0-65535 joined by dots, as 2.3.1.0, not "{version}"'))
    if "id" in values:
        value, line = values["id"]
        if not re.fullmatch(r"[A-Za-z0-9._-]{1,64}", value):
            faults.append((line, f'"id" must be {ID_RULE}, not "{value}"'))
    files_value, line = values["files"]
    files = (base / files_value).resolve()
    if not files.is_dir():
        faults.append((line, f'"files": no folder {files}'))
    elif not faults:  # the archive's own rules on every name, with the install's folder in front
        longest = LONGEST_PATH - len(PROGRAM_FILES) + len("c:\\")
        r = subprocess.run([TOOLS / "sbk", "check", files, "--prefix", archive_prefix(v), "--longest", str(longest)],
                           capture_output=True, text=True, errors="replace")
        if r.returncode not in (0, 1) or (r.returncode == 1 and not r.stdout):
            faults.append((line, f'"files": {files}: {r.stderr.strip() or "sbk check failed"}'))
        faults += [(line, f'"files": {files_value}/{fault}') for fault in r.stdout.splitlines()]
    exe, line = values["exe"]
    why = relative_program_fault(exe)
    if why:
        faults.append((line, f'"exe" {why}'))
    elif files.is_dir():
        wanted = exe.replace("\\", "/")
        if not holds_file(files, wanted) and wanted.lower() not in {b.lower() for b in built}:
            faults.append((line, f'"exe": {exe} is not among the files in {files}'))
    pictures = {}
    for key, size in PICTURES.items():
        if key not in values:
            continue
        value, line = values[key]
        picture = (base / value).resolve()
        if not picture.is_file():
            faults.append((line, f'"{key}": no file {picture}'))
            continue
        # Decoded whole by the window's own decoder: a right header on damaged data is a fault here.
        r = subprocess.run([TOOLS / "wres", "picture", picture], capture_output=True, text=True)
        if r.returncode != 0:
            why = r.stderr.strip().removeprefix("wres: ")
            faults.append((line, f'"{key}": {picture} is not a picture the installer can show ({why})'))
            continue
        found = tuple(int(n) for n in r.stdout.split())
        if found != size:
            faults.append((line, f'"{key}" must be {size[0]} x {size[1]} pixels; {picture.name} is {found[0]} x {found[1]}'))
        pictures[key] = picture
    return files, pictures, faults


def plain_letters(text):
    plain = unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode()
    return re.sub(r"[^A-Za-z0-9]+", "_", plain).strip("_")


def product_id(values):
    if "id" in values:
        return values["id"]
    return ".".join(plain_letters(values[k]) or "_" for k in ("maker", "name"))[:64]


def file_stem(name):
    """The installer's file name for a product name: Instala_ and the name in plain letters."""
    return "Instala_" + (plain_letters(name) or "produto")



def version_resource(v):
    """The version resource (its binary form): the version as numbers and as text, in Portuguese (Brazil)
    and code page 1252."""
    def node(key, value=b"", text=False, children=(), value_length=None):
        body = (key + "\0").encode("utf-16-le")
        body += b"\0" * (-(6 + len(body)) % 4) + value
        for child in children:
            body += b"\0" * (-(6 + len(body)) % 4) + child
        length = len(value) if value_length is None else value_length
        return struct.pack("<HHH", 6 + len(body), length, 1 if text else 0) + body

    def string(key, value):
        return node(key, (value + "\0").encode("utf-16-le"), True, value_length=len(value) + 1)

    numbers = [int(n) for n in v["version"].split(".")]
    ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x4, 0x1, 0, 0, 0)  # a Win32 app
    # The installer's fields as the first installer had them: the version twice, every other one empty.
    strings = [string(key, v["version"] if key.endswith("Version") else "")
               for key in ("CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                           "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments")]
    table = node("StringFileInfo", text=True, children=[node("041604E4", text=True, children=strings)])
    translation = node("VarFileInfo", text=True, children=[node("Translation", struct.pack("<HH", 0x0416, 1252))])
    return node("VS_VERSION_INFO", fixed, children=[table, translation])


def product_text(v):
    """The PRODUCT resource: the names the installer reads at run time, one "key=value" line each."""
    fields = {"exe": v["exe"].replace("/", "\\"), "name": v["name"], "folder": v["folder"], "window": v["window"],
              "maker": v["maker"], "stem": file_stem(v["name"]), "version": v["version"], "id": product_id(v)}
    return "".join(f"{key}={value}\n" for key, value in fields.items()).encode("cp1252")


PICTURE_FILES = {"logo": "logo_vardo.png", "maker_logo": "logo_belmo.png", "icon": "icon_vardo.png"}


def lay_logo_on_panel(picture, out, window):
    """Writes the product logo to out, laid on the main panel's colour wherever it is transparent, and
    says what it did (None: the logo is opaque and copied as it is). The panel draws its caption
    ("W_MAIN") centred behind the logo, so a transparent logo would let the caption show through;
    over the panel's colour it looks as it did on the panel, keeps its size and hides the caption."""
    panel = re.search(r"^( *)object W_MAIN: \w+\n(?:\1  (?!object )[^\n]*\n)*?\1  Color = (\d+)$", window, re.M)
    if not panel:
        raise Fault(0, "the window description gives its main panel W_MAIN no colour of its own")
    colour = int(panel.group(2))  # stored as 0x00BBGGRR
    rgb = (colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF)
    r = subprocess.run(["convert", picture, "-alpha", "extract", "-fill", "black", "+opaque", "white",
                        "-format", "%[fx:w*h] %[fx:round((1-mean)*w*h)]", "info:"], capture_output=True, text=True)
    if r.returncode != 0 or len(r.stdout.split()) != 2:
        raise Fault(0, f"convert cannot read {picture}: {r.stderr.strip()}")
    points, transparent = (int(n) for n in r.stdout.split())
    if not transparent:
        shutil.copyfile(picture, out)
        return None
    # The installer's decoder takes the stored values as they are, whatever a gAMA chunk says;
    # ImageMagick would take a picture of gamma 1 for linear light and brighten it in sRGB (orange
    # 255,128,0 became 255,187,0), so the values are declared sRGB as they stand. zlib's level 9 with
    # the Sub filter (-quality 91), as the window's own pictures are written.
    run("convert", picture, "-set", "colorspace", "sRGB", "-background", "#%02x%02x%02x" % rgb, "-alpha", "remove",
        "-alpha", "off", "-strip", "-quality", "91", f"PNG24:{out}")
    return (f"package: {picture}: {transparent} of its {points} points are transparent, laid on the window's "
            f"panel colour {rgb} so that the panel's caption behind the logo cannot show through")


def write_window(work, pictures):
    """The window description, its pictures beside it in WORK/pictures: the product's own where it has
    them. Returns what was done to them, one line each."""
    folder = work / "pictures"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    for picture in (ROOT / "resources").glob("*.png"):
        shutil.copyfile(picture, folder / picture.name)
    text = (ROOT / "src" / "app" / "Instala_Vardo_Scan_F.txt").read_text(encoding="utf-8")
    notes = []
    for key, picture in pictures.items():
        if key != "logo":
            shutil.copyfile(picture, folder / PICTURE_FILES[key])
        elif note := lay_logo_on_panel(picture, folder / PICTURE_FILES[key], text):
            notes.append(note)
    (work / "window.txt").write_text(text.replace("'../../resources/", "'pictures/"), encoding="utf-8")
    return notes


def run(*command):
    r = subprocess.run([str(c) for c in command], capture_output=True, text=True)
    if r.returncode != 0:
        why = "; ".join(line.strip() for line in (r.stderr or r.stdout).splitlines() if line.strip())
        raise Fault(0, f"{pathlib.Path(command[0]).name} failed: {why}")


def make(work, v, files, added, stamp, archive, joins):
    """Archives the files, compiles the window with the archive in it and joins the product's resources
    to each template program. Nothing here is read as code by a shell or a build tool."""
    if added or stamp is not None:  # the files with the build's own programs, each with one fixed time
        stage = work / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        shutil.copytree(files, stage, symlinks=True)
        for program in added:
            shutil.copy(program, stage)
        if stamp is not None:
            for path in [stage, *stage.rglob("*")]:
                os.utime(path, (stamp, stamp), follow_symlinks=False)
        files = stage
    archive.parent.mkdir(parents=True, exist_ok=True)
    run(TOOLS / "sbk", "create", archive, files, "--prefix", archive_prefix(v), "--title", v["name"],
        "--level", str(ARCHIVE_LEVEL))
    run(TOOLS / "sbk", "test", archive)
    run(TOOLS / "wres", "compile", work / "window.txt", work / "T_FINSTALL.bin", "--payload", archive)
    digest = hashlib.sha256()
    with open(archive, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    (work / "payload.sha256").write_text(digest.hexdigest())
    def join(template, out):
        run(TOOLS / "pejoin", template, out, f"10/T_FINSTALL={work / 'T_FINSTALL.bin'}",
            f"10/PAYLOAD_SHA256={work / 'payload.sha256'}", f"10/PRODUCT={work / 'product.txt'}",
            f"16/1={work / 'version.bin'}")
        out.chmod(0o755)  # a program, as the linker leaves one

    with concurrent.futures.ThreadPoolExecutor() as pool:  # the joins are independent: one per core
        for joined in [pool.submit(join, template, out) for template, out in joins]:
            joined.result()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("description", type=pathlib.Path)
    parser.add_argument("work", type=pathlib.Path, help="an empty folder for what is made")
    parser.add_argument("--add", action="append", default=[], type=pathlib.Path, help="a program the build adds")
    parser.add_argument("--stamp", type=int, help="one modification time (seconds since 1970) for every file")
    parser.add_argument("--archive", type=pathlib.Path, help="where the archive goes (default WORK/payload.sbk)")
    parser.add_argument("--join", action="append", default=[], help="TEMPLATE=OUT: an installer to make")
    args = parser.parse_args(argv)
    path = args.description
    try:
        if not path.is_file():
            raise Fault(0, "no such file")
        values = parse(path)
        files, pictures, faults = check(path, values, [p.name for p in args.add])
        if faults:
            for line, text in faults:
                print(f"package: {path}:{line}: {text}", file=sys.stderr)
            return 1
        v = {k: values[k][0] for k in values}
        work = args.work
        work.mkdir(parents=True, exist_ok=True)
        (work / "product.txt").write_bytes(product_text(v))
        (work / "version.bin").write_bytes(version_resource(v))
        (work / "stem").write_text(file_stem(v["name"]))
        notes = write_window(work, pictures)
        if args.join:
            for note in notes:
                print(note)
            joins = [tuple(pathlib.Path(p) for p in j.split("=", 1)) for j in args.join]
            make(work, v, files, args.add, args.stamp, args.archive or work / "payload.sbk", joins)
    except Fault as fault:
        where = f"{path}:{fault.line}" if fault.line else str(path)
        print(f"package: {where}: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
