#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets that reach their size limits into fuzz/corpus/<target>/, with
the project's own tools (build/out/host/wres, sbk): a window resource of exactly 1 MiB whose FileData
fills it, compressed FileData and containers with full blocks, blocks at the largest length and
output, pictures at the largest side and one past it; install records of both versions, as the installer
writes them; shortcuts by the shell link layout, with length fields at their largest. Bytes come from
a fixed seed: runs repeat. `make_seeds.py TARGET` writes only TARGET's (fuzz_install_record and
fuzz_shortcut_file need no build; fuzz_solid_reader needs wres)."""
import hashlib
import pathlib
import random
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[1]
HOST = ROOT / "build" / "out" / "host"
CORPUS = ROOT / "fuzz" / "corpus"
CHUNK = 32783          # bytes of one full block of the container
MAX_LEN = 1 << 20      # the largest input the window-resource target is run with

rng = random.Random(20240611)


def noise(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def text(n):
    words = [b"vardo", b"scan", b"instala\xe7\xe3o", b"belmo", b"sistemas", b"arquivo", b"\r\n", b"0123456789"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + b" "
    return bytes(out[:n])


def runs(n):
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.getrandbits(8)]) * rng.choice([4095, 300, 16, 3]) + text(40)
    return bytes(out[:n])


def container(data, work):
    plain = work / "plain"
    plain.write_bytes(data)
    value = work / "value"
    subprocess.run([HOST / "wres", "filedata", "write", plain, value, "--compress"], check=True)
    return value.read_bytes()


def solid(data, work, *flags):
    plain = work / "plain"
    plain.write_bytes(data)
    value = work / "value"
    subprocess.run([HOST / "wres", "filedata", "write", plain, value, "--solid", *flags], check=True)
    return value.read_bytes()


def blocks(packed):
    assert packed[:6] == b"PMCS10"
    at, out = 10, []
    while at < len(packed):
        (n,) = struct.unpack_from("<i", packed, at)
        out.append(packed[at + 4:at + 4 + n])
        at += 4 + n
    return out


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + bytes([0x20, 0x80, 0xC0, 0xFF]) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def hexdata(data):
    return "{" + data.hex().upper() + "}"


def compile_resource(description, work, payload=None):
    desc = work / "window.txt"
    desc.write_text(description, encoding="cp1252")
    out = work / "window.res"
    args = [HOST / "wres", "compile", desc, out]
    if payload is not None:
        (work / "payload").write_bytes(payload)
        args += ["--payload", work / "payload"]
    subprocess.run(args, check=True)
    return out.read_bytes()


BAC = """  object bac: TBackupFile
    Version = '5.10'
    BackupMode = bmAll
    CompressionLevel = clFastest
    RestoreMode = rmAll
    MaxSize = 0
    SetArchiveFlag = False
    OnError = bacError
    RestoreFullPath = True
    SaveFileID = False
    Left = 16
    Top = 296
  end
"""


def filapacote(compress):
    return f"""  object FILAPACOTE: TFileSource
    Compress = {compress}
    Extension = '.SBK'
    Store = True
    Left = 48
    Top = 296
  end
"""


def window(body):
    return "object _Finstall: T_Finstall\n" + body + "end\n"


def install_record(files, version=2, shortcut="C:\\Users\\Public\\Desktop\\Vardo Scan.lnk", above=2, folders=()):
    """An install record's text as the installer writes it (src/install/InstallRecord.h), cp1252, CR LF."""
    lines = [f"Install record {version}"]
    if version == 2:
        lines += ["Id=Belmo_Sistemas.Vardo_Scan", "InstallFolder=C:\\Program Files\\Belmo Sistemas\\VardoScan",
                  "Version=1.0.0.0"]
    lines += ["DisplayName=Vardo Scan", "WindowTitle=vardo_scan", "ExeName=Vardo_Scan.exe",
              "EntryKey=Belmo_Sistemas.Vardo_Scan" if version == 2 else "EntryKey=VardoScan", f"Shortcut={shortcut}",
              f"CreatedAbove={above}"]
    lines += [f"Folder={f}" for f in folders]
    for name, content in files:
        digest = hashlib.sha256(content).hexdigest()
        lines.append(f"File={name}|{len(content)}|{digest}" if version == 2 else f"File={name}")
    return ("\r\n".join(lines + ["End"]) + "\r\n").encode("cp1252")


def install_record_seeds():
    demo = [("Vardo_Scan.exe", noise(300)), ("leia.txt", text(17000)), ("vazio.dat", b""),
            ("dados\\sub\\b.dat", noise(40)), ("Relat\u00f3rio\\A\u00e7\u00e3o.txt", text(12))]
    folders = ["dados\\sub", "dados", "Relat\u00f3rio"]
    write("fuzz_install_record", "version2", install_record(demo, folders=folders))
    write("fuzz_install_record", "version2_no_shortcut", install_record(demo[:2], shortcut="", above=0))
    write("fuzz_install_record", "version1", install_record(demo, version=1, folders=folders))
    write("fuzz_install_record", "version2_deep", install_record(
        [("a\\b\\c\\d\\e\\f.txt", b"x")], above=8, folders=["a\\b\\c\\d\\e", "a\\b\\c\\d", "a\\b\\c", "a\\b", "a"]))


def shell_link(base, suffix="", items=None, info_header=0x1C, share=False, strings=(), link_info=True):
    """A shell link's bytes by its documented layout: the 76-byte header; an item list when items is
    given (its 16-bit size first); LinkInfo naming a volume and the local path base + suffix in cp1252
    (Unicode copies as well when info_header is 0x24), or, with share, a network share and suffix only;
    string data (UTF-16: a working folder, then arguments); the terminal block."""
    flags = (0x1 if items is not None else 0) | (0x2 if link_info else 0) | (0x80 if strings else 0)
    for bit, _ in zip((0x10, 0x20), strings):
        flags |= bit
    clsid = bytes.fromhex("0114020000000000C000000000000046")
    out = struct.pack("<I16sII", 0x4C, clsid, flags, 0x20).ljust(0x4C, b"\0")
    if items is not None:
        out += struct.pack("<H", len(items)) + items
    if link_info:
        if share:
            name = b"\\\\servidor\\pacotes\0"
            place = struct.pack("<IIIII", 20 + len(name), 0x2, 20, 0, 0) + name
        else:
            place = struct.pack("<IIII", 17, 3, 0x1234ABCD, 16) + b"\0" + base.encode("cp1252") + b"\0"
        body = place + suffix.encode("cp1252") + b"\0"
        first = info_header + (0 if share else 17)           # the local base path, after the volume
        suffix_at = info_header + len(place)
        offsets = (0x2, 0, 0, info_header, suffix_at) if share else (0x1, info_header, first, 0, suffix_at)
        fields = struct.pack("<IIIII", *offsets)
        if info_header >= 0x24:
            wide_base = b"" if share else (base + "\0").encode("utf-16-le")
            fields += struct.pack("<II", 0 if share else info_header + len(body), info_header + len(body) + len(wide_base))
            body += wide_base + (suffix + "\0").encode("utf-16-le")
        out += struct.pack("<II", info_header + len(body), info_header) + fields + body
    out += b"".join(struct.pack("<H", len(t)) + t.encode("utf-16-le") for t in strings)
    return out + struct.pack("<I", 0)


def shortcut_seeds():
    """Shortcuts as the uninstaller may find them at the recorded place: the installer's own, others,
    and length fields at their largest."""
    folder = "C:\\Program Files\\Belmo Sistemas\\VardoScan"
    # The item list: the computer (a root folder item with its class id), drive C, and the item of
    # size 0 that ends a list.
    computer = b"\x1F\x50" + bytes.fromhex("E04FD020EA3A6910A2D808002B30309D")
    items = b"".join(struct.pack("<H", 2 + len(item)) + item for item in (computer, b"\x2FC:\\".ljust(23, b"\0")))
    items += b"\0\0"
    write("fuzz_shortcut_file", "local.lnk", shell_link(folder + "\\Vardo_Scan.exe", items=items, strings=[folder, "/S"]))
    write("fuzz_shortcut_file", "unicode_info.lnk", shell_link(folder + "\\", "Relat\u00f3rio\\Vardo_Scan.exe",
                                                               info_header=0x24, strings=[folder]))
    write("fuzz_shortcut_file", "network_share.lnk", shell_link("", "Vardo_Scan.exe", share=True, info_header=0x24))
    write("fuzz_shortcut_file", "items_only.lnk", shell_link("", items=items, link_info=False))
    # An item list of 65535 bytes in a short file; a LinkInfo of 4 GiB; offsets of 4 GiB.
    listed = shell_link(folder + "\\a.exe", items=b"i" * 40)
    write("fuzz_shortcut_file", "huge_item_list.lnk", listed[:0x4C] + b"\xFF\xFF" + listed[0x4E:])
    plain = shell_link(folder + "\\a.exe")
    write("fuzz_shortcut_file", "huge_info_size.lnk", plain[:0x4C] + b"\xFF" * 4 + plain[0x50:])
    write("fuzz_shortcut_file", "huge_offsets.lnk",
          plain[:0x4C + 16] + b"\xFF" * 4 + plain[0x4C + 20:0x4C + 24] + b"\xFF" * 4 + plain[0x4C + 28:])


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)
    print(f"{target}/{name}: {len(data)} bytes")


def solid_seeds(work):
    """Solid values: an empty file, text over several of the reader's pieces, incompressible bytes,
    program code through the x86 filter. Their bytes come from a generator of their own, so that the
    other targets' seeds stay as they were."""
    own = random.Random(36)
    words = [b"vardo", b"scan", b"instala\xe7\xe3o", b"\r\n", b"0123456789"]
    prose = b" ".join(own.choice(words) for _ in range(200000))[:3 * 256 * 1024 + 100]
    write("fuzz_solid_reader", "empty", solid(b"", work))
    write("fuzz_solid_reader", "text_pieces", solid(prose, work))
    write("fuzz_solid_reader", "noise", solid(own.randbytes(100000), work))
    program = ROOT / "build" / "out" / "win64" / "Vardo_Scan.exe"
    if program.exists():
        write("fuzz_solid_reader", "program_x86", solid(program.read_bytes(), work, "--x86"))


def main():
    if sys.argv[1:] == ["fuzz_install_record"]:
        return install_record_seeds()
    if sys.argv[1:] == ["fuzz_shortcut_file"]:
        return shortcut_seeds()
    if sys.argv[1:] == ["fuzz_solid_reader"]:
        with tempfile.TemporaryDirectory() as tmp:
            return solid_seeds(pathlib.Path(tmp))
    if not (HOST / "wres").exists():
        sys.exit("build the host tools first (scripts/build)")
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        # The installer's own portable components; FileData filling the largest input exactly.
        plain = window(BAC + filapacote("False"))
        overhead = len(compile_resource(plain, work, b""))
        write("fuzz_window_resource", "filedata_1mib.res", compile_resource(plain, work, noise(MAX_LEN - overhead)))
        archive = ROOT / "build" / "win64" / "payload" / "vardoscan.sbk"
        if archive.exists() and archive.stat().st_size < MAX_LEN - overhead:
            write("fuzz_window_resource", "installer_payload.res", compile_resource(plain, work, archive.read_bytes()))
        # Compressed FileData: seven full blocks and a short one.
        write("fuzz_window_resource", "filedata_compressed.res",
              compile_resource(window(filapacote("True")), work, text(7 * CHUNK + 500)))
        # Pictures: the window's own, the largest side accepted, one past it.
        pictures = ROOT / "resources"
        write("fuzz_window_resource", "pictures.res", compile_resource(window(
            f"  object Image3: TImage\n    PictureData = {hexdata((pictures / 'logo_belmo.png').read_bytes())}\n  end\n"
            f"  object sair: TPNGButton\n    ImageNormal = {hexdata((pictures / 'close.png').read_bytes())}\n  end\n"
            f"  object Wide: TImage\n    PictureData = {hexdata(png(4096, 1))}\n  end\n"
            f"  object High: TImage\n    PictureData = {hexdata(png(1, 4096))}\n  end\n"), work))
        write("fuzz_window_resource", "picture_too_wide.res", compile_resource(window(
            f"  object Image1: TImage\n    PictureData = {hexdata(png(4097, 1))}\n  end\n"), work))
        # Every kind of setting of the sample classes, lists and sets included.
        write("fuzz_window_resource", "samples.res", compile_resource(window(
            "  object One: TSample\n    Count = 300\n    Active = True\n    Title = 'Instala'#231#227'o'\n"
            "    Mode = smAuto\n    Style.Color = clRed\n    Style.Name = 'x'\n    OnFire = SampleFire\n"
            "    Lines = ('a' 'bc' '')\n    Flags = [sfOne, sfTwo]\n    Blob = {0001FF}\n    Left = 48\n    Top = 296\n"
            "    object Two: TSample\n      Count = -70000\n    end\n  end\n"), work))

        # Blocks: a stored one of the largest length, and coded ones that decode to a full chunk.
        write("fuzz_decompress_block", "stored_full", blocks(container(noise(CHUNK), work))[0])
        write("fuzz_decompress_block", "text_full", blocks(container(text(CHUNK), work))[0])
        write("fuzz_decompress_block", "runs_full", blocks(container(runs(CHUNK), work))[0])

        # Containers: full blocks, coded and stored.
        write("fuzz_decompress_container", "full_blocks", container(text(3 * CHUNK + 1000), work))
        write("fuzz_decompress_container", "stored_full_blocks", container(noise(2 * CHUNK), work))
        write("fuzz_decompress_container", "runs_full_blocks", container(runs(2 * CHUNK), work))

        # Round trip: raw bytes (first byte even) over full chunks up to the largest input, and pairs
        # (first byte odd) that expand to the 100000-byte cap.
        write("fuzz_codec_roundtrip", "raw_full_chunks", b"\0" + text(2 * CHUNK + 17))
        write("fuzz_codec_roundtrip", "raw_1mib", b"\0" + runs(MAX_LEN // 2) + noise(MAX_LEN // 2 - 1))
        write("fuzz_codec_roundtrip", "pairs_cap", b"\1" + bytes([0x7F, 0x41]) * 10 + bytes([0xC3, 0x3F, 0x02, 0x20]) * 4)
        solid_seeds(work)
    install_record_seeds()
    shortcut_seeds()


if __name__ == "__main__":
    main()
