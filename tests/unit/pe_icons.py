"""The icon groups of a Windows program and their pictures, read by 7-Zip (a PE reader of its own;
it leaves out the language folder when every resource has one language; told the file is a PE one,
which it would otherwise take for the xz stream of a solid resource inside it)."""
import pathlib
import struct
import subprocess


def icon_groups(exe, work):
    """{group name: [(width, height, bits a pixel, picture bytes)]} of exe's RT_GROUP_ICON resources,
    each picture its RT_ICON resource's bytes as stored."""
    work = pathlib.Path(work)
    subprocess.run(["7z", "x", "-tPE", "-y", f"-o{work}", str(exe), ".rsrc"], check=True, capture_output=True)
    icons = {}
    for path in work.glob(".rsrc/**/ICON/*"):
        data = path.read_bytes()
        # 7-Zip hands out a bitmap picture as an icon file of one picture: its 22-byte header first.
        if path.suffix == ".ico":
            assert struct.unpack_from("<HHHxxxxxxxxII", data) == (0, 1, 1, len(data) - 22, 22), path
            data = data[22:]
        icons[int(path.stem)] = data
    groups = {}
    for path in work.glob(".rsrc/**/GROUP_ICON/*"):
        data = path.read_bytes()
        count = struct.unpack_from("<H", data, 4)[0]
        # An entry: width, height, colours, reserved, planes, bits a pixel, length, the picture's id.
        entries = [struct.unpack_from("<BBxxxxHIH", data, 6 + 14 * i) for i in range(count)]
        groups[path.name] = [(w or 256, h or 256, bits, icons.get(number)) for w, h, bits, _, number in entries]
    return groups
