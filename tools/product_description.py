#!/usr/bin/env python3
"""Reads a product description (PRODUCT.ini) and writes what the build makes an installer from.

    product_description.py PRODUCT.ini WORK [--add PROGRAM]... [--stamp SECONDS] [--archive FILE]
                           [--join TEMPLATE=INSTALLER]... [--join-blocks TEMPLATE=INSTALLER]...
                           [--out DIR] [--steps] [--first-installer]

It checks the description, the files and the pictures, then writes into WORK the product's resources
as data: its names (product.txt), its version resource (version.bin) and its window description with
its pictures. With --join it also archives the files, compiles the window with the archive in it and
joins these resources to each TEMPLATE (the installer program the build made), writing INSTALLER.
A product of compression = blocks is joined to the --join-blocks templates instead when there are
any (the build's Instala_blocks.exe, which carries no xz decoder).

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
    scope = machine           ; optional: machine (the default), user or both (see SCOPES)
    shortcuts = desktop, start menu  ; optional: where the shortcuts go (the default: both), or none
    url = https://acme.example/tool       ; optional: the product's page, the list entry's URLInfoAbout
    help = https://acme.example/tool/ajuda ; optional: its help page, the list entry's HelpLink
    compression = solid       ; optional: solid (default) or blocks (see COMPRESSIONS)

--add PROGRAM: a program the build itself adds to the files (the demo product), so exe may name it.
--stamp: one modification time for every file archived (the demo product's files).

The names and the files are checked by the very rules the installer and the uninstaller apply, from
their own C++ (`sbk check --product`): names Windows keeps as they are, every path of an install
through its staging area below either Program Files, the install record's fields, the shortcut's
path, the names the installer keeps for itself, the pages (an http:// or https:// address of at most
2048 printable characters, which the list of installed programs opens), no empty folders, no links to folders (a link to a
file is stored as the file it points to), no two names equal without regard to case. Every fault is
listed, the description's and the files' together. Pictures are decoded whole, as the installer
shows them; a logo's transparent points are laid on the window's panel colour, which the panel's
caption behind it would otherwise show through. --out DIR: the folder the installers go to, refused
inside the files folder or around it. --steps: each step's time. --first-installer: the demo's
version resource, its names empty.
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
import time
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parents[1]
TOOLS = ROOT / "build" / "out" / "host"
sys.path.insert(0, str(ROOT / "resources"))
import make_icon  # noqa: E402  (the icon file, made as the build makes the template's)
# The archive's compression level: libdeflate's level 10, within 0.2 % of its strongest (12) for half
# the compression time; at 12, packaging 100 MB on two cores takes well over half the time makensis
# takes to build the same installer (bench/nsis_compare.py).
ARCHIVE_LEVEL = 10

REQUIRED = ("name", "exe", "maker", "folder", "window", "version", "files")
OPTIONAL = ("id", "scope", "shortcuts", "url", "help", "compression")
# Whom the product installs for: the machine (Program Files, with the administrator's rights), one user
# (the user's own programs folder, with no prompt ever), or either, as /ALLUSERS and /CURRENTUSER, an
# install already there, or the rights the installer was started with choose.
SCOPES = ("machine", "user", "both")
# Where the product's shortcuts go when the description does not say: the desktop and the Start menu.
# The installer's own rule (ReadShortcutPlaces, through sbk check) reads the value.
DEFAULT_SHORTCUTS = "desktop, start menu"
# How the payload is carried: solid (the default), the archive with its blocks stored inside one xz
# stream, as small as an installer of the same files gets; blocks, the archive's own 16 KiB zlib
# blocks, inflated on every core (the Vardo Scan installer's, byte for byte as it always was).
COMPRESSIONS = ("solid", "blocks")
# The identity names the product across its versions (the guard that keeps two installs of it from
# running at once, and what an install owns). Default: the maker's and the product's names in plain
# letters, joined by a dot; a maker sets it once and never changes it, even when the names change.
ID_RULE = "letters A-Z a-z, digits, '.', '-' and '_', at most 64 of them"
PICTURES = {"logo": (270, 104), "maker_logo": (114, 30), "icon": (48, 48)}
class Fault(Exception):
    def __init__(self, line, text):
        super().__init__(text)
        self.line = line


def parse(path):
    """The [product] values as {key: (value, line)} and every fault of form or code page, as (line, text).
    A key whose value is at fault is left out of the values."""
    raw = path.read_bytes()
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    values, faults, section, section_line, lines_of = {}, [], None, 0, {}
    # Lines end in LF, CR LF or CR alone (an old Mac editor's): each is one line.
    for number, line in enumerate(re.split(rb"\r\n|\r|\n", raw), 1):
        try:
            text = line.decode("utf-8")
        except UnicodeDecodeError:
            faults.append((number, "is not UTF-8"))
            continue
        text = text.strip()
        if not text or text[0] in ";#":
            continue
        if text.startswith("["):
            if not text.endswith("]"):
                faults.append((number, f"a section header must end with ]: {text}"))
                continue
            section, section_line = text[1:-1].strip(), number
            if section != "product":
                faults.append((number, f'unknown section [{section}]; the description has one section, [product]'))
            continue
        if section is None:
            faults.append((number, "a key before the [product] section"))
            continue
        key, sep, value = text.partition("=")
        key = key.strip()
        if not sep or not key:
            faults.append((number, f"expected key = value: {text}"))
            continue
        value = value.strip()
        if value.startswith('"'):  # quoted: everything up to the next double quote, as it is
            end = value.find('"', 1)
            rest = value[end + 1:].strip() if end > 0 else ""
            if end < 0 or (rest and not rest.startswith(";")):
                faults.append((number, f'"{key}": a quoted value ends at its second double quote, and only a '
                                       f'comment (" ; ...") may follow it: {text}'))
                lines_of.setdefault(key, number)
                continue
            value = value[1:end]
        else:
            value = re.split(r"\s;", value, maxsplit=1)[0].strip()  # a comment after the value
        if key not in REQUIRED and key not in OPTIONAL and key not in PICTURES:
            faults.append((number, f'unknown key "{key}"; the keys are {", ".join(REQUIRED + OPTIONAL + tuple(PICTURES))}'))
            continue
        if key in lines_of:
            faults.append((number, f'"{key}" is given twice (first on line {lines_of[key]})'))
            continue
        lines_of[key] = number
        if not value:
            faults.append((number, f'"{key}" is empty'))
            continue
        try:
            value.encode("cp1252")
        except UnicodeEncodeError as e:
            form = (" (an accent apart from its letter: the decomposed form, NFD; write the accented letter "
                    "itself, NFC)" if unicodedata.combining(value[e.start]) else "")
            faults.append((number, f'"{key}": the character {value[e.start]!r} has no place in code page 1252{form}'))
            continue
        values[key] = (value, number)
    if section is None and not faults:
        faults.append((1, "no [product] section"))
    for key in REQUIRED:
        if key not in lines_of and section is not None:
            faults.append((section_line, f'[product] has no key "{key}"'))
    return values, faults


def archive_prefix(v):
    """The folder the archive names its entries below: c:\\maker\\folder in lower case, as the first
    product's archive always did (Windows compares names without regard to case)."""
    return "c:\\" + (v["maker"] + "\\" + v["folder"]).lower()


# Values that stand in for a key at fault, so that the files are still checked: the installer's rules
# then name no fault of that key (its own fault is named already).
STAND_INS = {"name": "x", "exe": "x", "maker": "x", "folder": "x", "window": "x", "version": "1.0.0.0", "files": "."}


def check(path, values, faults, built, work, out=None):
    """Checks the values and the files by the installer's own rules (sbk check --product, the C++ the
    installer and the uninstaller run) and the pictures by its decoder; returns the folder of the files,
    the pictures and every fault found, the description's and the files' together, as (line, text)."""
    base = path.parent
    faulty = {key for key in REQUIRED if key not in values}
    line_of = {key: line for key, (_, line) in values.items()}
    v = {k: values[k][0] for k in values}
    version = v.get("version")
    if version is not None:
        parts = version.split(".")
        if len(parts) != 4 or not all(p.isascii() and p.isdigit() and int(p) <= 65535 for p in parts):
            faults.append((line_of["version"], f'"version" must be four numbers 0-65535 joined by dots, as 2.3.1.0, '
                                                f'not "{version}"'))
            faulty.add("version")
    if "scope" in v and v["scope"] not in SCOPES:
        faults.append((line_of["scope"], f'"scope" is one of {", ".join(SCOPES)}, not "{v["scope"]}"'))
        faulty.add("scope")
    if "id" in v and len(v["id"]) > 64:
        faults.append((line_of["id"], f'"id" has {len(v["id"])} characters; an id is {ID_RULE}'))
        faulty.add("id")
    if v.get("compression", "solid") not in COMPRESSIONS:
        faults.append((line_of["compression"], f'"compression" is solid or blocks, not "{v["compression"]}"'))
    files = None
    if "files" in v:
        files = (base / v["files"]).resolve()
        if not files.is_dir():
            faults.append((line_of["files"], f'"files": no folder {files}'))
            files = None
    if files is not None and out is not None:  # DIR and the files folder apart, or each run packs the last
        out = out.resolve()
        if out == files or files in out.parents:
            faults.append((line_of["files"], f'"files": the output folder {out} is inside the files folder {files}, '
                                             f"so the installers would be packed into the next ones: name another --out"))
        elif out in files.parents:
            faults.append((line_of["files"], f'"files": the files folder {files} is inside the output folder {out}: '
                                             f"name another --out"))
    if files is not None:
        for key in set(STAND_INS) - set(v):
            v[key] = STAND_INS[key]
        if "version" in faulty:
            v["version"] = STAND_INS["version"]
        if "id" in faulty:
            v.pop("id", None)
        if "scope" in faulty:
            v.pop("scope", None)
        work.mkdir(parents=True, exist_ok=True)
        names = work / "check-product.txt"
        names.write_bytes(product_text(v))
        command = [TOOLS / "sbk", "check", files, "--prefix", archive_prefix(v), "--product", names]
        for program in built[:1]:
            command += ["--extra", program]
        r = subprocess.run(command, capture_output=True, text=True, errors="replace")
        if r.returncode not in (0, 1) or (r.returncode == 1 and not r.stdout):
            faults.append((line_of["files"], f'"files": {files}: {r.stderr.strip() or "sbk check failed"}'))
        for fault in r.stdout.splitlines():
            key, _, text = fault.partition("\t")
            if key in faulty:
                continue
            if key == "files":
                faults.append((line_of["files"], f'"files": {values["files"][0]}/{text}'))
            else:  # a default id comes from the maker and the name
                faults.append((line_of.get(key, line_of.get("name", 0)), f'"{key}": {text}'))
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
    return files, pictures, sorted(faults, key=lambda f: f[0])


def plain_letters(text):
    plain = unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode()
    return re.sub(r"[^A-Za-z0-9]+", "_", plain).strip("_")


def product_id(values):
    """The id given, or the maker's and the product's names in plain letters joined by a dot; when that
    passes 64 characters, its first 55 and "-" and 8 hex digits of the SHA-256 of the whole maker's and
    product's names (UTF-8, a line feed between), so that two products the cut would make one stay two."""
    if "id" in values:
        return values["id"]
    whole = ".".join(plain_letters(values[k]) or "_" for k in ("maker", "name"))
    if len(whole) <= 64:
        return whole
    digest = hashlib.sha256((values["maker"] + "\n" + values["name"]).encode("utf-8")).hexdigest()
    return whole[:55] + "-" + digest[:8]


def file_stem(name):
    """The installer's file name for a product name: Instala_ and the name in plain letters."""
    return "Instala_" + (plain_letters(name) or "produto")



def version_resource(v, first_installer=False):
    """The version resource (its binary form): the version as numbers and as text, the maker
    (CompanyName), the product (ProductName) and "Instalador de <name>" (FileDescription), which the
    file's properties and the system's prompt for the administrator's rights show, in Portuguese
    (Brazil) and code page 1252. first_installer: those three empty, as the first installer had them."""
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
    named = {} if first_installer else {"CompanyName": v["maker"], "ProductName": v["name"],
                                        "FileDescription": "Instalador de " + v["name"]}
    strings = [string(key, v["version"] if key.endswith("Version") else named.get(key, ""))
               for key in ("CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                           "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments")]
    table = node("StringFileInfo", text=True, children=[node("041604E4", text=True, children=strings)])
    translation = node("VarFileInfo", text=True, children=[node("Translation", struct.pack("<HH", 0x0416, 1252))])
    return node("VS_VERSION_INFO", fixed, children=[table, translation])


def product_text(v):
    """The PRODUCT resource: the names the installer reads at run time, one "key=value" line each."""
    fields = {"exe": v["exe"].replace("/", "\\"), "name": v["name"], "folder": v["folder"], "window": v["window"],
              "maker": v["maker"], "stem": file_stem(v["name"]), "version": v["version"], "id": product_id(v),
              "scope": v.get("scope", "machine"),
              "shortcuts": v.get("shortcuts", DEFAULT_SHORTCUTS)}
    fields.update({key: v[key] for key in ("url", "help") if key in v})
    return "".join(f"{key}={value}\n" for key, value in fields.items()).encode("cp1252")


PICTURE_FILES = {"logo": "logo_vardo.png", "maker_logo": "logo_belmo.png", "icon": "icon_vardo.png"}


def panel_colour(window):
    """The main panel's colour (W_MAIN's, which the pictures lie on) as (red, green, blue)."""
    panel = re.search(r"^( *)object W_MAIN: \w+\n(?:\1  (?!object )[^\n]*\n)*?\1  Color = (\d+)$", window, re.M)
    if not panel:
        raise Fault(0, "the window description gives its main panel W_MAIN no colour of its own")
    colour = int(panel.group(2))  # stored as 0x00BBGGRR
    return colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF


def lay_logo_on_panel(picture, out, window):
    """Writes the product logo to out, laid on the main panel's colour wherever it is transparent, and
    says what it did (None: the logo is opaque and copied as it is). The panel draws its caption
    ("W_MAIN") centred behind the logo, so a transparent logo would let the caption show through;
    over the panel's colour it looks as it did on the panel, keeps its size and hides the caption."""
    rgb = panel_colour(window)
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


def neutral_pictures(work, v, missing, window):
    """Draws the pictures a maker gave none of (resources/neutral_pictures.sh): the product's name on
    the panel's colour for the logo, the maker's for the maker's logo, a plain tile with the name's
    first letter for the icon; no other company's name or mark. Returns {key: picture} and the line
    that says so."""
    folder = work / "neutral"
    folder.mkdir(exist_ok=True)
    letter = next((c for c in v["name"] if c.isalnum()), v["name"][0]).upper()
    run(ROOT / "resources" / "neutral_pictures.sh", folder, "#%02x%02x%02x" % panel_colour(window), v["name"],
        v["maker"], letter, *missing)
    said = {"logo": f'the product logo shows its name "{v["name"]}"',
            "maker_logo": f'the maker\'s logo shows "{v["maker"]}"',
            "icon": f'the icon (the window\'s and the installer file\'s) is a plain tile with "{letter}"'}
    keys = [f'"{key}"' for key in missing]
    keys = " or ".join([", ".join(keys[:-1]), keys[-1]] if len(keys) > 1 else keys)
    note = (f"no {keys} given: neutral pictures made from the names, with no other company's: "
            + "; ".join(said[key] for key in missing))
    return {key: folder / f"{key}.png" for key in missing}, note


def write_window(work, pictures, v=None):
    """The window description, its pictures beside it in WORK/pictures: the product's own where it has
    them, neutral ones made from its names where it has not, and the installer file's icon made from
    its icon (WORK/icon.ico). v None: the Vardo Scan installer, its own pictures and the template's
    icon. Returns what was done to the pictures, one line each, and the icon file (None: the template's)."""
    folder = work / "pictures"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    for picture in (ROOT / "resources").glob("*.png"):
        shutil.copyfile(picture, folder / picture.name)
    text = (ROOT / "src" / "app" / "Instala_Vardo_Scan_F.txt").read_text(encoding="utf-8")
    notes, icon = [], None
    if v is not None:
        pictures = dict(pictures)
        if missing := [key for key in PICTURES if key not in pictures]:
            made, note = neutral_pictures(work, v, missing, text)
            pictures.update(made)
            notes.append(note)
        icon = work / "icon.ico"
        try:
            make_icon.make_icon(pictures["icon"], icon)
        except OSError as e:
            raise Fault(0, str(e))
    for key, picture in pictures.items():
        if key != "logo":
            shutil.copyfile(picture, folder / PICTURE_FILES[key])
        elif note := lay_logo_on_panel(picture, folder / PICTURE_FILES[key], text):
            notes.append(note)
    (work / "window.txt").write_text(text.replace("'../../resources/", "'pictures/"), encoding="utf-8")
    return notes, icon


def run(*command):
    finish(start(*command))


def start(*command):
    """A tool started, to be finished (its faults raised) by finish."""
    return subprocess.Popen([str(c) for c in command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(process):
    out, err = process.communicate()
    if process.returncode != 0:
        why = "; ".join(line.strip() for line in (err or out).splitlines() if line.strip())
        raise Fault(0, f"{pathlib.Path(process.args[0]).name} failed: {why}")


class Steps:
    """With --steps, each step's time on standard output as it ends ("package: archive  12.3 s")."""
    def __init__(self, shown):
        self.shown, self.start = shown, time.monotonic()

    def done(self, name):
        now = time.monotonic()
        if self.shown:
            print(f"package: {name:<7} {now - self.start:6.1f} s", flush=True)
        self.start = now


def make(work, v, files, added, stamp, archive, joins, steps, icon=None):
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
    solid = v.get("compression", "solid") == "solid"
    if solid:
        for template, _ in joins:  # a template built without the decoder would fail every install
            if not template.with_suffix(".solid").exists():
                raise Fault(0, f"{template} was built without the xz decoder (scripts/liblzma-mingw failed), so it "
                               f"cannot install a solid payload: mend that build, or give compression = blocks")
    run(TOOLS / "sbk", "create", archive, files, "--prefix", archive_prefix(v), "--title", v["name"],
        *(["--solid"] if solid else ["--level", str(ARCHIVE_LEVEL)]))
    steps.done("archive")
    # The archive is read back whole on a core of its own while the window is compiled with it: a
    # solid one's decoding is a second or more at 100 MB, and nothing is joined before it held.
    tested = start(TOOLS / "sbk", "test", archive)
    try:
        run(TOOLS / "wres", "compile", work / "window.txt", work / "T_FINSTALL.bin", "--payload", archive)
        digest = hashlib.sha256()
        with open(archive, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        (work / "payload.sha256").write_text(digest.hexdigest())
    except BaseException:  # the first fault is the one told; the test is not left running
        tested.kill()
        tested.communicate()
        raise
    finish(tested)
    steps.done("window")
    def join(template, out):
        # The product's icon is the file's own (Explorer's, the download bar's), not the template's.
        run(TOOLS / "pejoin", template, out, *(["--icon", f"MAINICON={icon}"] if icon else []), f"10/T_FINSTALL={work / 'T_FINSTALL.bin'}",
            f"10/PAYLOAD_SHA256={work / 'payload.sha256'}", f"10/PRODUCT={work / 'product.txt'}",
            f"16/1={work / 'version.bin'}")
        out.chmod(0o755)  # a program, as the linker leaves one

    with concurrent.futures.ThreadPoolExecutor() as pool:  # the joins are independent: one per core
        for joined in [pool.submit(join, template, out) for template, out in joins]:
            joined.result()
    steps.done("join")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("description", type=pathlib.Path)
    parser.add_argument("work", type=pathlib.Path, help="an empty folder for what is made")
    parser.add_argument("--add", action="append", default=[], type=pathlib.Path, help="a program the build adds")
    parser.add_argument("--stamp", type=int, help="one modification time (seconds since 1970) for every file")
    parser.add_argument("--archive", type=pathlib.Path, help="where the archive goes (default WORK/payload.sbk)")
    parser.add_argument("--join", action="append", default=[], help="TEMPLATE=OUT: an installer to make")
    parser.add_argument("--join-blocks", action="append", default=[],
                        help="TEMPLATE=OUT: an installer to make, in place of --join's, when compression = blocks")
    parser.add_argument("--out", type=pathlib.Path, help="the folder the installers go to: never inside the files")
    parser.add_argument("--steps", action="store_true", help="print each step's time")
    parser.add_argument("--first-installer", action="store_true",
                        help="the demo product: the version resource's names empty, as the first installer had them")
    args = parser.parse_args(argv)
    path = args.description
    try:
        if not path.is_file():
            raise Fault(0, "no such file")
        values, faults = parse(path)
        steps = Steps(args.steps)
        files, pictures, faults = check(path, values, faults, [p.name for p in args.add], args.work, args.out)
        if faults:
            for line, text in faults:
                print(f"package: {path}:{line}: {text}", file=sys.stderr)
            return 1
        v = {k: values[k][0] for k in values}
        work = args.work
        work.mkdir(parents=True, exist_ok=True)
        (work / "product.txt").write_bytes(product_text(v))
        (work / "version.bin").write_bytes(version_resource(v, args.first_installer))
        (work / "stem").write_text(file_stem(v["name"]))
        notes, icon = write_window(work, pictures, None if args.first_installer else v)
        chosen = args.join_blocks if args.join_blocks and v.get("compression") == "blocks" else args.join
        if chosen:
            for note in notes:
                print(note if note.startswith("package: ") else f"package: {path}: {note}")
            joins = [tuple(pathlib.Path(p) for p in j.split("=", 1)) for j in chosen]
            steps.done("check")
            make(work, v, files, args.add, args.stamp, args.archive or work / "payload.sbk", joins, steps, icon)
    except Fault as fault:
        where = f"{path}:{fault.line}" if fault.line else str(path)
        print(f"package: {where}: {fault}", file=sys.stderr)
        return 1
    except OSError as e:  # a full disk, a folder that cannot be written: one line, no traceback
        print(f"package: {e.filename or path}: {e.strerror or e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:  # the caller removes what was made
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
