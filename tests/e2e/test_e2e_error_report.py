#!/usr/bin/env python3
"""An error that leaves a handler reaches the default report: a ProgramFilesDir that is not text shows
its error in a box, and the program goes on (install button hidden, close button working)."""
import time

import harness as h

check = h.Check("error report")
h.stop_all()
h.clean_install()
saved = h.program_files()
h.run(*h.WINE, "reg", "add", h.REG_KEY, "/v", "ProgramFilesDir", "/t", "REG_DWORD", "/d", "5", "/f")
try:
    proc, w, _ = h.start_installer()
    if check.that(w is not None, "the window appears"):
        h.click(*w.at(*h.INSTALAR))
        line = h.wait_dialog("ProgramFilesDir")
        check.that(line is not None and "Invalid data type for 'ProgramFilesDir'" in line, f"the error's text is shown ({line!r})")
        h.probe("press", "OK")
        time.sleep(1)
        check.that(proc.poll() is None and not h.window_gone(), "the program goes on")
        check.that(not h.install_folder().exists(), "nothing was installed")
        h.click(*w.at(*h.CLOSE))
        check.that(h.wait_exit(proc, 15) == 0, "the close button ends it with exit code 0")
finally:
    h.set_program_files(saved)
check.done()
