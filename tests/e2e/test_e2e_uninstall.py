#!/usr/bin/env python3
"""The uninstaller: a quiet removal takes exactly what the install wrote (files, folders, shortcut,
list entry, record) and ends a running copy first; a user's own file and its folder stay; a locked
file makes the exit code 1; a damaged record removes nothing; an interactive "No" leaves all in place;
unknown arguments are refused."""
import pathlib
import shutil
import time

import harness as h

UNINSTALLER = h.INSTALLER.parent / "Desinstalar.exe"
RECORDER = h.WIN64 / "e2e_record_install.exe"
FOLDER = "C:\\Program Files\\Belmo Sistemas\\VardoScan"
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VardoScan"
FILES = ["Vardo_Scan.exe", "leia.txt", "dados\\a.dat", "dados\\sub\\b.dat", "Relat\u00f3rio\\A\u00e7\u00e3o.txt"]
FOLDERS = ["dados\\sub", "dados", "Relat\u00f3rio"]

check = h.Check("uninstall")


def make_install():
    """The files, folders, shortcut, uninstaller, record and entry a finished install leaves."""
    h.stop_all()
    h.clean_install()
    folder = h.install_folder()
    for name in FILES:
        path = folder / name.replace("\\", "/")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"installed " + name.encode("utf-8"))
    shutil.copy(h.WIN64 / "Vardo_Scan.exe", folder / "Vardo_Scan.exe")
    shutil.copy(UNINSTALLER, folder / "Desinstalar.exe")
    shortcut = h.desktop_folder() / "Vardo Scan.lnk"
    shortcut.write_bytes(b"L")
    desktop = h.desktop_windows_path()
    folders = [f"folder:{f}" for f in FOLDERS]
    code, out = h.run_code(*h.WINE, RECORDER, FOLDER, desktop + "\\Vardo Scan.lnk", "2", *folders, *FILES)
    assert code == 0, f"the record and the entry were written ({code}: {out})"
    assert (folder / "Desinstalar.dat").exists()
    return folder, shortcut


def uninstall(*args, timeout=60):
    return h.run_code(*h.WINE, FOLDER + "\\Desinstalar.exe", *args, timeout=timeout)[0]


def pending_removals():
    """What Windows is to remove at the next start (PendingFileRenameOperations), lower-cased."""
    out = h.run(*h.WINE, "reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager",
                "/v", "PendingFileRenameOperations", check=False)
    return out.lower()


def gone_or_pending(path, windows_path):
    return not path.exists() or windows_path.lower() in pending_removals()


# A quiet removal with the product running and a user's file in one of the install's folders.
folder, shortcut = make_install()
mine = folder / "dados" / "minhas notas.txt"
mine.write_text("meu")
product = h.start(folder / "Vardo_Scan.exe")
check.that(h.find_window("vardo_scan") is not None, "the product runs")
code = uninstall("/S")
check.that(code == 0, f"exit code 0 ({code})")
check.that(h.window_gone("vardo_scan"), "the running copy was ended")
left = [f for f in FILES if (folder / f.replace("\\", "/")).exists()]
check.that(not left, f"every recorded file is gone ({left})")
check.that(not (folder / "dados" / "sub").exists() and not (folder / "Relat\u00f3rio").exists(),
           "the folders the install made are gone")
check.that(mine.read_text() == "meu", "the user's file stays")
check.that(not shortcut.exists(), "the shortcut is gone")
check.that(h.run_code(*h.WINE, "reg", "query", ENTRY)[0] != 0, "the list entry is gone")
check.that(not (folder / "Desinstalar.dat").exists(), "the record is gone")
check.that(gone_or_pending(folder / "Desinstalar.exe", FOLDER + "\\Desinstalar.exe"),
           "the uninstaller is gone or goes at the next start")
check.that(FOLDER.lower() + "\x00" not in pending_removals() and folder.exists(),
           "the folder holding the user's file stays, and is not arranged for removal")
product.kill()

# Without a user's file nothing stays; the uninstaller's own folder may wait for the next start.
folder, shortcut = make_install()
code = uninstall("/S")
maker = h.unix_path("C:\\Program Files\\Belmo Sistemas")
check.that(code == 0, f"exit code 0 ({code})")
check.that(gone_or_pending(maker, "C:\\Program Files\\Belmo Sistemas"), "the maker's folder is gone or goes at the next start")
h.run(*h.WINE, "wineboot", "-r", check=False, timeout=120)
h.stop_all()
check.that(not maker.exists(), "after a restart nothing of the install is left")

# A recorded file that another program holds open: it waits for the restart, and the exit code is 1.
folder, shortcut = make_install()
holder = h.start(h.WIN64 / "Vardo_Scan.exe", "--hold", FOLDER + "\\dados\\a.dat", "--title", "segura arquivo")
check.that(h.find_window("segura arquivo") is not None, "another program holds dados\\a.dat open")
code = uninstall("/S")
check.that(code == 1, f"exit code 1 ({code})")
check.that(not (folder / "leia.txt").exists(), "the other files are gone")
check.that("dados\\a.dat" in pending_removals(), "the held file goes at the next start")
holder.kill()

# A damaged record: nothing is removed.
folder, shortcut = make_install()
record = folder / "Desinstalar.dat"
record.write_bytes(record.read_bytes().replace(b"File=leia.txt", b"File=..\\..\\leia.txt"))
code = uninstall("/S")
check.that(code == 1, f"a damaged record: exit code 1 ({code})")
check.that(all((folder / f.replace("\\", "/")).exists() for f in FILES) and shortcut.exists(),
           "a damaged record: nothing was removed")

# Unknown arguments: exit code 2 with /S; without it, a box lists the accepted ones.
check.that(uninstall("/S", "/X") == 2, "an unknown argument with /S: exit code 2")
proc = h.start(folder / "Desinstalar.exe", "/X")
line = h.wait_dialog("Argumentos aceitos") and "\n".join(h.dialogs())
check.that(line is not None and "/S" in line, f"the box lists the accepted arguments ({line!r})")
h.probe("press", "OK")
check.that(h.wait_exit(proc) == 2, "and the exit code is 2")

# Interactive: "No" in the confirmation box leaves everything in place.
folder, shortcut = make_install()
proc = h.start(folder / "Desinstalar.exe")
line = h.wait_dialog("Deseja remover o Vardo Scan e todos os seus arquivos?")
check.that(line is not None, f"the confirmation box asks in Portuguese ({line!r})")
h.probe("press", "&No")
check.that(h.wait_exit(proc) == 1, "answered No: exit code 1")
check.that(all((folder / f.replace("\\", "/")).exists() for f in FILES), "answered No: every file stays")
check.that(shortcut.exists() and h.run_code(*h.WINE, "reg", "query", ENTRY)[0] == 0,
           "answered No: the shortcut and the list entry stay")

# Interactive: "Yes", then a box that says what was removed and names the user's file that stayed.
mine = folder / "minhas notas.txt"
mine.write_text("meu")
proc = h.start(folder / "Desinstalar.exe")
h.wait_dialog("Deseja remover")
h.probe("press", "&Yes")
line = h.wait_dialog("foi removido") and "\n".join(h.dialogs())
check.that(line is not None and "minhas notas.txt" in line and "n\u00e3o foram instalados" in line,
           f"the final box says what was removed and names the user's file ({line!r})")
h.probe("press", "OK")
check.that(h.wait_exit(proc) == 0, "answered Yes: exit code 0")
check.that(mine.exists() and not (folder / "leia.txt").exists(), "the user's file stays, the rest is gone")

h.clean_install()
# The removals this test left for the next start are not the next test's: the prefix restarts clean.
h.run_code(*h.WINE, "reg", "delete", r"HKLM\System\CurrentControlSet\Control\Session Manager",
           "/v", "PendingFileRenameOperations", "/f")
check.done()
