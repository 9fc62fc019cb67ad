#!/usr/bin/env python3
"""An installed file that another program holds open: one message naming it, and no success: nothing
of the folder changes, no completion panel, no shortcut, no product start; the window stays with its
close button."""
import time

import harness as h

check = h.Check("locked file")
h.stop_all()
h.clean_install()
work = h.workdir()
folder = h.install_folder()
folder.mkdir(parents=True)
(folder / "dados.bin").write_bytes(b"old content")
# The product holds one of its files open, under a title the installer does not end.
holder = h.start(h.WIN64 / "Vardo_Scan.exe", "--hold", h.INSTALL_FOLDER + "\\dados.bin",
                 "--title", "segura arquivo")
check.that(h.find_window("segura arquivo") is not None, "another program holds dados.bin open")
log = h.temp_folder() / h.PRODUCT_LOG
if log.exists():
    log.unlink()

proc = h.start()
w = h.find_window()
if check.that(w is not None, "the installer's window appears"):
    h.click(*w.at(*h.INSTALAR))
    expected = "o arquivo n\u00e3o p\u00f4de ser instalado: c:\\program files\\belmo sistemas\\vardoscan\\dados.bin"
    line = h.wait_dialog("Nada foi instalado", 30)
    check.that(line is not None and expected in line.lower(), f"the message names the file ({line!r})")
    h.probe("press", "OK")
    time.sleep(1.5)
    shot = h.screenshot(work / "after-error.png")
    check.that(not h.completion_panel_in(shot, w), "no completion panel")
    check.that(not h.dialogs(), f"no other message ({h.dialogs()})")
    check.that(proc.poll() is None and not h.window_gone(), "the window stays")
    check.that(not (h.desktop_folder() / "Vardo Scan.lnk").exists(), "no shortcut was written")
    check.that(not log.exists(), "the product was not started")
    check.that(sorted(p.name for p in folder.iterdir()) == ["dados.bin"] and
               (folder / "dados.bin").read_bytes() == b"old content", "the folder is as it was")
    h.click(*w.at(*h.CLOSE))
    check.that(h.wait_exit(proc, 15) == 0, "the close button ends the installer with exit code 0")
holder.kill()
check.done()
