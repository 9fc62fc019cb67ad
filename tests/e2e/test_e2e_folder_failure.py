#!/usr/bin/env python3
"""A Program Files folder that cannot be created: the message, and a window left without its button."""
import time

import harness as h

check = h.Check("folder failure")
h.stop_all()
h.clean_install()
work = h.workdir()
saved = h.program_files()
# A file stands where the maker's folder would have to be created.
blocker = h.unix_path("C:\\") / "bloqueio"
blocker.write_text("not a folder")
h.set_program_files("C:\\bloqueio")
try:
    proc = h.start()
    w = h.find_window()
    if check.that(w is not None, "the window appears"):
        h.click(*w.at(263, 210))
        expected = "n\u00e3o cria folder: C:\\bloqueio\\Belmo Sistemas\\VardoScan"
        line = h.wait_dialog("cria folder")
        check.that(line is not None and line.endswith(expected), f"message box says '{expected}' (shows {line!r})")
        shot = h.screenshot(work / "failed.png")
        got = h.pixel(shot, *w.at(122, 200))
        check.that(got == (2, 27, 34), f"the install button is hidden (its place shows {got})")
        h.probe("press", "OK")
        time.sleep(1)
        check.that(not h.window_gone(), "the window stays open")
        check.that(not (h.install_folder()).exists(), "nothing was installed")
        h.click(*w.at(509, 14))
        code = h.wait_exit(proc, 15)
        check.that(code == 0, f"the close button still ends the program with exit code 0 (got {code})")
finally:
    h.set_program_files(saved)
    blocker.unlink()
check.done()
