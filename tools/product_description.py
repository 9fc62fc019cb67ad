#!/usr/bin/env python3
"""Reads a product description (PRODUCT.ini) and writes what the build makes an installer from.

    product_description.py PRODUCT.ini OUT.cmake [--built NAME]...

The description is UTF-8 (a byte-order mark is allowed); its values reach the program in code page
1252. A fault is one line on standard error naming the file and the line, and exit status 1:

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

--built NAME: a program the build itself adds to the files (the demo product), so exe may name it.
"""
import os
import pathlib
import re
import struct
import sys
import unicodedata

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


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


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
        value = re.split(r"\s[;#]", value, maxsplit=1)[0].strip()  # a comment after the value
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


def check(path, values, built):
    """Checks the values against the files; returns the folder of the files and the pictures."""
    base = path.parent
    for key in ("name", "maker", "folder"):
        value, line = values[key]
        why = windows_name_fault(value)
        if why:
            raise Fault(line, f'"{key}" names a shortcut or a folder, and "{value}" {why}')
    version, line = values["version"]
    parts = version.split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) <= 65535 for p in parts):
        raise Fault(line, f'"version" must be four numbers 0-65535 joined by dots, as 2.3.1.0, not "{version}"')
    if "id" in values:
        value, line = values["id"]
        if not re.fullmatch(r"[A-Za-z0-9._-]{1,64}", value):
            raise Fault(line, f'"id" must be {ID_RULE}, not "{value}"')
    files_value, line = values["files"]
    files = (base / files_value).resolve()
    if not files.is_dir():
        raise Fault(line, f'"files": no folder {files}')
    exe, line = values["exe"]
    why = relative_program_fault(exe)
    if why:
        raise Fault(line, f'"exe" {why}')
    wanted = exe.replace("\\", "/").lower()
    present = {str(p.relative_to(files)).lower() for p in files.rglob("*") if p.is_file()}
    if wanted not in present and wanted not in {b.lower() for b in built}:
        raise Fault(line, f'"exe": {exe} is not among the files in {files}')
    pictures = {}
    for key, size in PICTURES.items():
        if key not in values:
            continue
        value, line = values[key]
        picture = (base / value).resolve()
        if not picture.is_file():
            raise Fault(line, f'"{key}": no file {picture}')
        found = png_size(picture)
        if found is None:
            raise Fault(line, f'"{key}": {picture} is not a PNG picture')
        if found != size:
            raise Fault(line, f'"{key}" must be {size[0]} x {size[1]} pixels; {picture.name} is {found[0]} x {found[1]}')
        pictures[key] = picture
    return files, pictures


def c_literal(value):
    """value in code page 1252 as a C string literal (bytes above 127 as escapes)."""
    out = []
    for byte in value.encode("cp1252"):
        if byte == 0x22 or byte == 0x5C:
            out.append("\\" + chr(byte))
        elif 32 <= byte < 127:
            out.append(chr(byte))
        else:
            out.append(f'\\x{byte:02x}""')  # the break ends the escape before any hex digit
    return '"' + "".join(out) + '"'


def cmake_string(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$").replace(";", "\\;") + '"'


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


def main(argv):
    args, built = [], []
    i = 0
    while i < len(argv):
        if argv[i] == "--built" and i + 1 < len(argv):
            built.append(argv[i + 1])
            i += 2
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    path, out = pathlib.Path(args[0]), pathlib.Path(args[1])
    try:
        if not path.is_file():
            raise Fault(0, "no such file")
        values = parse(path)
        files, pictures = check(path, values, built)
    except Fault as fault:
        where = f"{path}:{fault.line}" if fault.line else str(path)
        print(f"{where}: {fault}", file=sys.stderr)
        return 1
    v = {k: values[k][0] for k in values}
    maker_folder = v["maker"] + "\\" + v["folder"]
    lines = [
        "# Made by tools/product_description.py from " + str(path.resolve()),
        f"set(PRODUCT_NAME {cmake_string(v['name'])})",
        f"set(PRODUCT_FILE_STEM {cmake_string(file_stem(v['name']))})",
        f"set(PRODUCT_FILES {cmake_string(str(files))})",
        # The archive names entries under c:\ and the maker's and product's folders, in lower case as
        # the first product's archive always did; Windows compares names without regard to case.
        f"set(PRODUCT_PREFIX {cmake_string('c:' + chr(92) + maker_folder.lower())})",
        f"set(PRODUCT_VERSION {cmake_string(v['version'])})",
        f"set(PRODUCT_VERSION_COMMAS {cmake_string(v['version'].replace('.', ','))})",
        f"set(PRODUCT_EXE_C {cmake_string(c_literal(v['exe'].replace('/', chr(92))))})",
        f"set(PRODUCT_NAME_C {cmake_string(c_literal(v['name']))})",
        f"set(PRODUCT_MAKER_C {cmake_string(c_literal(v['maker']))})",
        f"set(PRODUCT_FOLDER_C {cmake_string(c_literal(v['folder']))})",
        f"set(PRODUCT_WINDOW_C {cmake_string(c_literal(v['window']))})",
        f"set(PRODUCT_ID_C {cmake_string(c_literal(product_id(v)))})",
    ]
    for key in PICTURES:
        lines.append(f"set(PRODUCT_PICTURE_{key.upper()} {cmake_string(str(pictures[key]) if key in pictures else '')})")
    text = "\n".join(lines) + "\n"
    if not out.exists() or out.read_text() != text:  # unchanged output keeps the build from redoing work
        out.parent.mkdir(parents=True, exist_ok=True)
        tmp = out.with_name(out.name + f".{os.getpid()}")
        tmp.write_text(text)
        tmp.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
