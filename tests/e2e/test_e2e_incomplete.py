#!/usr/bin/env python3
"""An install that cannot put every file in place changes nothing and says why: a file where a folder of
the payload must go, a payload damaged after its first files, a payload that cannot be read at all.
Not one file of the product is written; no completion panel, no shortcut, no product start; close
ends it."""
import struct
import time

import harness as h


def damage_end(archive):
    # The last entry's data marker and the end record: the files before it are restored first.
    archive[-12:] = b"\x7f" * 12
    return archive


def damage_header(archive):
    archive[0:4] = struct.pack("<i", -5)
    return archive


def file_in_the_way():
    folder = h.install_folder()
    folder.mkdir(parents=True)
    (folder / "config").write_text("a file where the payload has a folder")


INSTALL = h.INSTALL_FOLDER + "\\"
UNREADABLE = "O pacote de instala\u00e7\u00e3o n\u00e3o p\u00f4de ser lido; nada foi instalado."
CASES = [
    # what, set-up, payload damage, start of the message, what the folder holds afterwards
    ("a file named config in the install folder", file_in_the_way, None,
     "Nada foi instalado: o arquivo n\u00e3o p\u00f4de ser instalado: " + INSTALL + "config", ["config"]),
    ("a payload damaged in its last bytes", None, damage_end, UNREADABLE, []),
    ("a payload that cannot be read", None, damage_header, UNREADABLE, []),
]

check = h.Check("incomplete install")
work = h.workdir()
for what, arrange, damage, message, left in CASES:
    print(f"-- {what}", flush=True)
    h.stop_all()
    h.clean_install()
    if arrange:
        arrange()
    exe = h.installer_with_payload(work, damage) if damage else h.INSTALLER
    proc = h.start(exe)
    w = h.find_window()
    if not check.that(w is not None, "the window appears"):
        continue
    h.click(*w.at(*h.INSTALAR))
    line = h.wait_dialog("instalado")
    # Windows names are the same in any case: the archive stores its folders in lower case.
    check.that(line is not None and message.lower() in line.lower(), f"the message begins {message!r} ({line!r})")
    check.that(not h.completion_panel_shown(w, work), "no completion panel")
    h.probe("press", "OK")
    time.sleep(1.5)
    check.that(not h.completion_panel_shown(w, work), "still no completion panel after the message")
    found = sorted(str(p.relative_to(h.install_folder())) for p in h.install_folder().rglob("*")) \
        if h.install_folder().exists() else []
    check.that(found == left, f"not one file of the product was written ({found})")
    check.that(not h.unix_path(INSTALL[:-1] + ".~inst").exists(), "no staging area stays")
    check.that(not (h.desktop_folder() / "Vardo Scan.lnk").exists(), "no shortcut")
    check.that(h.product_log() == [], "the product was not started")
    h.click(*w.at(*h.CLOSE))
    code = h.wait_exit(proc, 15)
    check.that(code == 0, f"the close button ends the program (exit code {code})")
check.done()
