#!/usr/bin/env python3
"""Makes a program's icon file from its 48 x 48 picture: make_icon.py PICTURE.png OUT.ico

The icon holds the picture at 48, 32 and 16 pixels. The 48-pixel one is held as a PNG, the two the
program loads itself (LoadIconA: 32, and 16 for its caption) as bitmaps: Windows reads PNG pictures in
icons since Vista, but decodes them with the imaging library, a DLL the program would then load (under
Wine the planted-DLL test saw its window fail to appear). As bitmaps the three took 15,086 bytes for
the Vardo Scan icon; so 5,670.
"""
import pathlib
import struct
import subprocess
import sys
import tempfile


def make_icon(picture, out):
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        # The values as stored, as the window's decoder takes them: ImageMagick would read a picture
        # whose gAMA says 1.0 as linear light and brighten it. zlib's level 9 with the Sub filter (91).
        for command in (["convert", picture, "-set", "colorspace", "sRGB", "-resize", "48x48", "-strip", "-quality",
                         "91", f"PNG32:{work / '48.png'}"],
                        ["convert", picture, "-set", "colorspace", "sRGB", "-define", "icon:auto-resize=32,16",
                         f"ICO:{work / 'small.ico'}"]):
            r = subprocess.run([str(c) for c in command], capture_output=True, text=True)
            if r.returncode != 0:
                raise OSError(f"convert cannot make the icon of {picture}: {r.stderr.strip()}")
        small = (work / "small.ico").read_bytes()
        # An icon file: a 6-byte header, one 16-byte entry per picture (width, height, colours, reserved,
        # planes, bits a pixel, length, offset), then the pictures.
        pictures = [(struct.pack("<BBBBHH", 48, 48, 0, 0, 1, 32), (work / "48.png").read_bytes())]
        for i in range(struct.unpack_from("<H", small, 4)[0]):
            entry = small[6 + 16 * i:22 + 16 * i]
            length, offset = struct.unpack_from("<II", entry, 8)
            pictures.append((entry[:8], small[offset:offset + length]))
    data = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(data) + 16 * len(pictures)
    for head, picture_bytes in pictures:
        data += head + struct.pack("<II", len(picture_bytes), offset)
        offset += len(picture_bytes)
    pathlib.Path(out).write_bytes(data + b"".join(picture_bytes for _, picture_bytes in pictures))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py PICTURE.png OUT.ico")
    try:
        make_icon(sys.argv[1], sys.argv[2])
    except OSError as e:
        sys.exit(f"make_icon: {e}")
