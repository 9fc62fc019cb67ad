#!/usr/bin/env python3
"""The silent install (/S): no window, box or tone; the same steps; an exit code for each way it ends,
and its steps in a log in the temporary folder. /RUN starts the product; unknown arguments are refused
(a box listing the accepted ones, or with /S exit code 2); another install running gives 1618."""
import struct
import time

import harness as h

LOG = h.INSTALLER_LOG


def log_lines():
    log = h.temp_folder() / LOG
    return log.read_bytes().decode("cp1252").splitlines() if log.exists() else []


def silent(*args, exe=None):
    """Runs the installer with args; returns its exit code and the log lines this run added."""
    before = len(log_lines())
    proc = h.start(exe or h.INSTALLER, *args)
    seen = False
    while proc.poll() is None:
        seen = seen or bool(h.dialogs()) or h.find_window(timeout=0.2) is not None
    return proc.wait(), log_lines()[before:], seen


def file_in_the_way():
    folder = h.install_folder()
    folder.mkdir(parents=True)
    (folder / "config").write_text("a file where the payload has a folder")


def file_at_the_folder():
    h.install_folder().parent.mkdir(parents=True)
    h.install_folder().write_text("a file where the install folder must go")


def damage_header(archive):
    archive[0:4] = struct.pack("<i", -5)
    return archive


check = h.Check("silent install")
work = h.workdir()
shortcut = h.desktop_folder() / "Vardo Scan.lnk"

print("-- /S installs, and starts nothing", flush=True)
h.stop_all()
h.clean_install()
code, lines, seen = silent("/S")
check.that(code == 0, f"exit code 0 ({code})")
check.that(not seen, "no window and no box on screen")
check.that((h.install_folder() / "Vardo_Scan.exe").is_file() and (h.install_folder() / "config" / "vardo.ini").is_file(),
           "the product's files are installed")
check.that(shortcut.is_file(), "the shortcut is on the desktop")
time.sleep(1)
check.that(h.product_log() == [], "the product is not started")
check.that(any("Arquivos instalados: 5" in l for l in lines) and lines[-1].endswith("C\u00f3digo de sa\u00edda: 0"),
           f"the log says what was done ({lines})")

print("-- /S /RUN starts the product", flush=True)
h.clean_install()
code, lines, _ = silent("/s", "/run")
check.that(code == 0, f"exit code 0 ({code}); arguments in any case")
for _ in range(50):
    if h.product_log():
        break
    time.sleep(0.1)
check.that(len(h.product_log()) == 1 and any("Programa iniciado pelo processo" in l for l in lines),
           f"the product starts once, and the log says so ({h.product_log()})")
h.stop_all()

# Each failure kind: its set-up, the installer (or a damaged copy), the exit code, a line of the log.
CASES = [
    # (a Unix parent reads a code modulo 256)
    ("a file at the install folder", file_at_the_folder, None, 1603 & 0xFF, "n\u00e3o cria folder: "),
    ("a payload that cannot be read", None, damage_header, 1620 & 0xFF,
     "O pacote de instala\u00e7\u00e3o n\u00e3o p\u00f4de ser lido"),
    ("a file that cannot be written", file_in_the_way, None, 1603 & 0xFF, "o arquivo n\u00e3o p\u00f4de ser instalado: "),
]
for what, arrange, damage, expected, text in CASES:
    print(f"-- {what}", flush=True)
    h.clean_install()
    if arrange:
        arrange()
    code, lines, seen = silent("/S", "/RUN", exe=h.installer_with_payload(work, damage) if damage else None)
    check.that(code == expected, f"exit code {expected} ({code})")
    check.that(not seen, "no window and no box")
    check.that(any(text in l for l in lines), f"the log names the failure ({lines})")
    check.that(not shortcut.exists(), "no shortcut")
    time.sleep(0.5)
    check.that(h.product_log() == [], "the product is not started")

print("-- another copy runs", flush=True)
h.clean_install()
first = h.start()
check.that(h.find_window() is not None, "an installer's window is up")
code, lines, _ = silent("/S")
# Wine hands Linux the exit code's lowest 8 bits; the log has it whole.
check.that(code == 1618 & 0xFF and not (h.install_folder() / "Vardo_Scan.exe").exists(), f"exit code 1618, nothing installed ({code})")
check.that(any("Outra instala\u00e7\u00e3o deste produto" in l for l in lines) and lines[-1].endswith(": 1618"),
           f"the log says why, and the code ({lines})")
first.kill()
h.stop_all()

print("-- unknown arguments", flush=True)
code, _, seen = silent("/S", "/X")
check.that(code == 1639 & 0xFF and not seen, f"with /S: exit code 1639, no box ({code})")
proc = h.start(h.INSTALLER, "/X")
h.wait_dialog("Argumentos aceitos")
text = "\n".join(h.dialogs())  # the box's text runs over several lines
check.that("Argumento desconhecido: /X" in text and "/SILENT" in text and "/RUN: " in text and "/DIR=" in text,
           f"without /S: a box names the argument and lists the accepted ones ({text!r})")
h.probe("press", "OK")
check.that(h.wait_exit(proc, 10) == 1639 & 0xFF and h.find_window(timeout=0.5) is None,
           "then exit code 1639, no installer window")
h.clean_install()
check.done()
