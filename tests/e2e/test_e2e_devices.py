#!/usr/bin/env python3
"""Entries named after devices are never written to a device: with COM1 and LPT1 pointed at ordinary
files, the Windows sbk restores an archive that names them; the files stay empty, the sound entry is
restored, and the refused entries make the exit code 1. A name of 50,000 folder levels in the same
archive is refused without a crash."""
import struct
import subprocess

import harness as h

PORTS = r"HKLM\Software\Wine\Ports"


def archive(entries):
    def text(b):
        return struct.pack("<i", len(b)) + b
    out = text(b"") + struct.pack("<ii", 0, len(entries))
    for name, content in entries:
        out += text(name) + struct.pack("<i", 0x43554548) + b"EC2\0"
        out += struct.pack("<i", -len(content)) + content + struct.pack("<i", 0)
    return out + struct.pack("<i", 0)


check = h.Check("devices")
h.stop_all()
work = h.workdir()
ports = {"COM1": work / "com1.txt", "LPT1": work / "lpt1.txt"}
saved = {p: h.reg_value(PORTS, p) for p in ports}
try:
    for port, path in ports.items():
        path.write_bytes(b"")
        h.set_reg_value(PORTS, port, str(path))
    h.stop_all()  # the ports are mapped when Wine starts
    # The mapping is live: what goes to COM1 lands in its file.
    h.run("wine", "cmd", "/c", "echo live> COM1")
    check.that(ports["COM1"].read_bytes().startswith(b"live"), "COM1 writes into its file")
    ports["COM1"].write_bytes(b"")

    (work / "devices.sbk").write_bytes(archive([
        (b"c:\\p\\COM1", b"to com1"), (b"c:\\p\\lpt1.txt", b"to lpt1"), (b"c:\\p\\LPT1 .log", b"to lpt1"),
        (b"c:\\p\\sub\\com1", b"to com1"), (b"c:\\p" + b"\\d" * 50000 + b"\\deep.txt", b"deep"),
        (b"c:\\p\\ok.txt", b"sound"),
    ]))
    sbk = h.WIN64 / "sbk.exe"
    out_dir = work / "out"
    code, _ = h.run_code("wine", sbk, "extract", "Z:" + str(work / "devices.sbk").replace("/", "\\"),
                         "Z:" + str(out_dir).replace("/", "\\"))
    check.that(code == 1, f"sbk extract ends with exit code 1 (got {code})")
    for port, path in ports.items():
        check.that(path.read_bytes() == b"", f"{port} received nothing ({path.read_bytes()!r})")
    check.that((out_dir / "p" / "ok.txt").read_bytes() == b"sound", "the sound entry is restored")
    written = sorted(str(p.relative_to(out_dir)) for p in out_dir.rglob("*") if p.is_file())
    check.that(written == ["p/ok.txt"], f"nothing else was written ({written})")
finally:
    for port, value in saved.items():
        h.set_reg_value(PORTS, port, value)
check.done()
