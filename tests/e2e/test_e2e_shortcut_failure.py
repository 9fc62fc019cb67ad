#!/usr/bin/env python3
"""A desktop where no shortcut can be written (read-only): the product is installed and started all the
same, but the completion panel does not claim the shortcut and a message says it could not be made."""
import subprocess
import time

import harness as h

NO_SHORTCUT = "O atalho na \u00e1rea de trabalho n\u00e3o p\u00f4de ser criado."

check = h.Check("shortcut failure")
h.stop_all()
h.clean_install()
work = h.workdir()
desktop = h.desktop_folder().resolve()
# Root writes anywhere a permission bit forbids, so the desktop is made read-only by a mount.
subprocess.run(["mount", "--bind", desktop, desktop], check=True)
subprocess.run(["mount", "-o", "remount,bind,ro", desktop], check=True)
try:
    proc, w, _ = h.start_installer()
    if check.that(w is not None, "the window appears"):
        h.click(*w.at(*h.INSTALAR))
        line = h.wait_dialog("atalho")
        check.that(line is not None and NO_SHORTCUT in line, f"a message says the shortcut was not made ({line!r})")
        check.that(h.completion_panel_shown(w, work), "the completion panel shows")
        # The shortcut's picture (the product's icon) would sit at the panel's left; the panel's own
        # colour shows there instead.
        got = h.pixel(h.screenshot(work / "no-shortcut.png"), *w.at(57, 118))
        check.that(got == (2, 27, 34), f"the shortcut's picture is not shown (its place shows {got})")
        h.probe("press", "OK")
        code = h.wait_exit(proc, 30)
        check.that(code == 0, f"the install goes on to its end (exit code {code})")
        check.that((h.install_folder() / "Vardo_Scan.exe").is_file(), "the product is installed")
        time.sleep(1)
        check.that(len(h.product_log()) == 1, f"the product started ({h.product_log()})")
        check.that(not (desktop / "Vardo Scan.lnk").exists(), "no shortcut")
finally:
    subprocess.run(["umount", desktop])
check.done()
