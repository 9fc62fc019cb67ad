#!/usr/bin/env python3
"""A Program Files folder the system cannot name (under Wine: a ProgramFilesDir naming no folder) is
reported in a box, never an install into the root of C:, and the program goes on (install button
hidden, close button working)."""
import time

import harness as h

check = h.Check("error report")
h.stop_all()
h.clean_install()
saved = h.program_files()
h.set_program_files("C:\\nenhuma pasta")
try:
    proc, w, _ = h.start_installer()
    if check.that(w is not None, "the window appears"):
        h.click(*w.at(*h.INSTALAR))
        line = h.wait_dialog("Program Files")
        check.that(line is not None and "n\u00e3o informa a pasta dos programas" in line, f"the box says why ({line!r})")
        h.probe("press", "OK")
        time.sleep(1)
        check.that(proc.poll() is None and not h.window_gone(), "the program goes on")
        check.that(not h.install_folder().exists() and not h.unix_path("C:\\Belmo Sistemas").exists(), "nothing was installed")
        h.click(*w.at(*h.CLOSE))
        check.that(h.wait_exit(proc, 15) == 0, "the close button ends it with exit code 0")
finally:
    h.set_program_files(saved)
check.done()
