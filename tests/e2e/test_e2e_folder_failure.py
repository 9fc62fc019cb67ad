#!/usr/bin/env python3
"""An install folder that cannot be created: a file on the way (above it, or at the install folder
itself): the message, and a window left without its button. The folder is the default one, or one the
command line chose."""
import time

import harness as h

check = h.Check("folder failure")
work = h.workdir()
blocker = h.unix_path("C:\\") / "bloqueio"
CASES = [
    # what, the install folder, the file in the way
    ("a file where a folder above the chosen one must go", "C:\\bloqueio\\Belmo Sistemas\\VardoScan", blocker),
    ("a file at the default install folder itself", None, h.install_folder()),
]
try:
    for what, folder, in_the_way in CASES:
        print(f"-- {what}", flush=True)
        h.stop_all()
        h.clean_install()
        in_the_way.parent.mkdir(parents=True, exist_ok=True)
        in_the_way.write_text("not a folder")
        proc = h.start(h.INSTALLER, f"/DIR={folder}") if folder else h.start()
        w = h.find_window()
        if check.that(w is not None, "the window appears"):
            h.click(*w.at(*h.INSTALAR))
            expected = "n\u00e3o cria folder: " + (folder or "C:\\Program Files\\Belmo Sistemas\\VardoScan")
            line = h.wait_dialog("cria folder")
            why = in_the_way.name + ": um arquivo est\u00e1 no lugar da pasta)"  # the reason in Portuguese too
            check.that(line is not None and expected + " (" in line and line.endswith(why),
                       f"message box says '{expected}' and why, '{why}' (shows {line!r})")
            shot = h.screenshot(work / "failed.png")
            got = h.pixel(shot, *w.at(122, 200))
            check.that(got == (2, 27, 34), f"the install button is hidden (its place shows {got})")
            h.probe("press", "OK")
            time.sleep(1)
            check.that(not h.window_gone(), "the window stays open")
            check.that(not h.completion_panel_shown(w, work), "no completion panel")
            check.that(in_the_way.is_file() and not h.install_folder().is_dir(), "nothing was installed")
            check.that(not (h.desktop_folder() / "Vardo Scan.lnk").exists(), "no shortcut")
            h.click(*w.at(*h.CLOSE))
            code = h.wait_exit(proc, 15)
            check.that(code == 0, f"the close button still ends the program with exit code 0 (got {code})")
        in_the_way.unlink()
finally:
    if blocker.exists():
        blocker.unlink()
check.done()
