#!/usr/bin/env python3
"""The uninstaller: a quiet removal takes exactly what the install wrote (files, folders, shortcut,
list entry, record) and ends a running copy first; a user's own file and its folder stay; a locked
file (which cannot even be read to be compared) stays, makes the exit code 1 and keeps the record for
a second run; a damaged record removes nothing; an interactive "No" leaves all in place; unknown
arguments are refused.
It acts only on its own install and touches only what that install made: links (a Unix symlink stands
in for a junction) are neither followed nor removed, and loops of them cost nothing; a copy of it with
its record in a user's folder removes nothing there; a file the user edited stays and is named; a
recorded shortcut that leads elsewhere, or another product's entry key, is left alone."""
import ctypes
import os
import pathlib
import select
import shutil
import struct
import subprocess
import threading
import time

import harness as h

UNINSTALLER = h.INSTALLER.parent / "Desinstalar.exe"
RECORDER = h.WIN64 / "e2e_record_install.exe"
FOLDER = h.INSTALL_FOLDER
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VardoScan"
FILES = ["Vardo_Scan.exe", "leia.txt", "dados\\a.dat", "dados\\sub\\b.dat", "Relat\u00f3rio\\A\u00e7\u00e3o.txt"]
FOLDERS = ["dados\\sub", "dados", "Relat\u00f3rio"]

check = h.Check("uninstall")


def make_install(shortcut_target=None, large=None):
    """The files, folders, shortcut, uninstaller, record and entry a finished install leaves; the
    shortcut leads to the product, or to shortcut_target. large: one more recorded file (name, MiB) in
    a recorded folder of its own."""
    h.stop_all()
    h.clean_install()
    folder = h.install_folder()
    for name in FILES:
        path = folder / name.replace("\\", "/")
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"installed " + name.encode("utf-8"))
    files, folders = list(FILES), [f"folder:{f}" for f in FOLDERS]
    if large:
        name, mib = large
        path = folder / name.replace("\\", "/")
        path.parent.mkdir(parents=True)
        block = bytes(range(256)) * 4096
        with open(path, "wb") as out:
            for _ in range(mib):
                out.write(block)
        files.append(name)
        folders.insert(0, "folder:" + name.rsplit("\\", 1)[0])
    shutil.copy(h.WIN64 / "Vardo_Scan.exe", folder / "Vardo_Scan.exe")
    shutil.copy(UNINSTALLER, folder / "Desinstalar.exe")
    shortcut = h.desktop_folder() / "Vardo Scan.lnk"
    desktop = h.desktop_windows_path()
    link = desktop + "\\Vardo Scan.lnk" + (f"|{shortcut_target}" if shortcut_target else "")
    code, out = h.run_code(*h.WINE, RECORDER, FOLDER, link, "2", *folders, *files)
    assert code == 0, f"the record and the entry were written ({code}: {out})"
    assert (folder / "Desinstalar.dat").exists() and shortcut.exists()
    return folder, shortcut


def uninstall(*args, timeout=60, folder=FOLDER):
    """The exit code, or None when it has not ended within timeout (then it is ended)."""
    try:
        return h.run_code(*h.WINE, folder + "\\Desinstalar.exe", *args, timeout=timeout)[0]
    except subprocess.TimeoutExpired:
        h.stop_all()
        return None


def swap_at_first_read(folder, name, outside, timeout=60):
    """Starts a watcher that, at the first read of folder/name by anyone (inotify), renames folder to
    folder.old and puts a link to outside in its place, as a user who can write the install folder
    could. The result, once the thread has ended: "swapped" and "still there" (the file read was
    still in folder.old right after the swap: the swap came before any removal)."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC)
    assert fd >= 0 and libc.inotify_add_watch(fd, os.fsencode(folder), 0x1) >= 0, "inotify watches"  # IN_ACCESS
    result = {"swapped": False, "still there": False}
    old = folder.with_name(folder.name + ".old")

    def watch():
        try:
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                if not select.select([fd], [], [], 0.5)[0]:
                    continue
                events = os.read(fd, 4096)
                at = 0
                while at < len(events):
                    _, _, _, size = struct.unpack_from("iIII", events, at)
                    read = events[at + 16:at + 16 + size].rstrip(b"\0")
                    at += 16 + size
                    if read == os.fsencode(name):
                        folder.rename(old)
                        folder.symlink_to(outside, target_is_directory=True)
                        result["swapped"] = True
                        result["still there"] = (old / name).exists()
                        return
        finally:
            os.close(fd)

    thread = threading.Thread(target=watch)
    thread.start()
    return thread, result


def entry_exists(entry=ENTRY):
    return h.run_code(*h.WINE, "reg", "query", entry)[0] == 0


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

# An install folder that others may change (Wine shows a folder's mode bits as its list: everyone's
# write): the uninstaller acts on nothing there, and leaves nothing for the restart, which would remove
# by path whatever the path leads to by then.
folder, shortcut = make_install()
product = h.start(folder / "Vardo_Scan.exe")
check.that(h.find_window("vardo_scan") is not None, "the product runs, its program in use")
folder.chmod(0o777)
code = uninstall("/S")
check.that(code == 1603 % 256, f"exit code 1603, read modulo 256 ({code})")
check.that(all((folder / f.replace("\\", "/")).exists() for f in FILES), "every recorded file stays")
check.that(FOLDER.lower() not in pending_removals(), "nothing of the folder is arranged for the restart")
product.kill()
folder.chmod(0o755)

# Without a user's file nothing stays; the uninstaller's own folder may wait for the next start.
folder, shortcut = make_install()
code = uninstall("/S")
maker = h.unix_path("C:\\Program Files\\Belmo Sistemas")
check.that(code == 0, f"exit code 0 ({code})")
check.that(gone_or_pending(maker, "C:\\Program Files\\Belmo Sistemas"), "the maker's folder is gone or goes at the next start")
h.run(*h.WINE, "wineboot", "-r", check=False, timeout=120)
h.stop_all()
check.that(not maker.exists(), "after a restart nothing of the install is left")

# A recorded file that another program holds open, unshared: it cannot be read, so nobody can say
# whether the user changed it. It stays, the exit code is 1603, and the record, the entry and the
# uninstaller stay too; run again once the file is free, the uninstaller removes it.
folder, shortcut = make_install()
holder = h.start(h.WIN64 / "Vardo_Scan.exe", "--hold", FOLDER + "\\dados\\a.dat", "--title", "segura arquivo")
check.that(h.find_window("segura arquivo") is not None, "another program holds dados\\a.dat open")
code = uninstall("/S")
check.that(code == 1603 & 0xFF, f"exit code 1603 ({code})")
check.that(not (folder / "leia.txt").exists(), "the other files are gone")
check.that((folder / "dados" / "a.dat").exists() and "dados\\a.dat" not in pending_removals(),
           "the held file stays, and is not removed unseen at the next start")
check.that((folder / "Desinstalar.dat").exists() and h.run_code(*h.WINE, "reg", "query", ENTRY)[0] == 0,
           "the record and the entry stay for a second run")
holder.kill()
h.wait_exit(holder)
check.that(uninstall("/S") == 0 and not (folder / "dados" / "a.dat").exists(),
           "the second run, with the file free, removes it")

# A recorded file that a running program holds as programs hold their own files (others may read it,
# none may delete it): it is read and found unchanged, so the restart removes it, and the code says
# so: 3010, with the entry and the record gone; after the restart nothing of the install is left.
folder, shortcut = make_install()
holder, said = h.start_probed("share-read", FOLDER + "\\dados\\a.dat")
for _ in range(100):
    said.seek(0)
    held = said.read().strip() == b"held"
    if held:
        break
    time.sleep(0.1)
check.that(held and holder.poll() is None, "another program holds dados\\a.dat")
code = uninstall("/S")
check.that(code == 3010 & 0xFF, f"exit code 3010, read modulo 256 ({code})")
check.that((folder / "dados" / "a.dat").exists() and (FOLDER + "\\dados\\a.dat").lower() in pending_removals(),
           "the held file waits for the restart")
check.that(not (folder / "leia.txt").exists() and not (folder / "Desinstalar.dat").exists() and not entry_exists(),
           "the rest, the record and the entry are gone")
holder.kill()
h.wait_exit(holder)
h.run(*h.WINE, "wineboot", "-r", check=False, timeout=120)
h.stop_all()
check.that(not h.unix_path("C:\\Program Files\\Belmo Sistemas").exists(), "after the restart nothing of the install is left")

# A damaged record: nothing is removed.
folder, shortcut = make_install()
record = folder / "Desinstalar.dat"
record.write_bytes(record.read_bytes().replace(b"File=leia.txt", b"File=..\\..\\leia.txt"))
code = uninstall("/S")
check.that(code == 1603 & 0xFF, f"a damaged record: exit code 1603 ({code})")
check.that(all((folder / f.replace("\\", "/")).exists() for f in FILES) and shortcut.exists(),
           "a damaged record: nothing was removed")

# Unknown arguments: exit code 1639 with /S; without it, a box lists the accepted ones.
check.that(uninstall("/S", "/X") == 1639 & 0xFF, "an unknown argument with /S: exit code 1639")
proc = h.start(folder / "Desinstalar.exe", "/X")
line = h.wait_dialog("Argumentos aceitos") and "\n".join(h.dialogs())
check.that(line is not None and "/S" in line, f"the box lists the accepted arguments ({line!r})")
h.probe("press", "OK")
check.that(h.wait_exit(proc) == 1639 & 0xFF, "and the exit code is 1639")

# Interactive: "No" in the confirmation box leaves everything in place.
folder, shortcut = make_install()
proc = h.start(folder / "Desinstalar.exe")
line = h.wait_dialog("Deseja remover o Vardo Scan e todos os seus arquivos?")
check.that(line is not None, f"the confirmation box asks in Portuguese ({line!r})")
h.probe("press", "&No")
check.that(h.wait_exit(proc) == 1602 & 0xFF, "answered No: exit code 1602")
check.that(all((folder / f.replace("\\", "/")).exists() for f in FILES), "answered No: every file stays")
check.that(shortcut.exists() and h.run_code(*h.WINE, "reg", "query", ENTRY)[0] == 0,
           "answered No: the shortcut and the list entry stay")

# Interactive: "Yes", then a box that says what was removed and names the user's file that stayed,
# and the installed file the user edited, which stays too.
mine = folder / "minhas notas.txt"
mine.write_text("meu")
edited = folder / "leia.txt"
edited.write_bytes(b"INSTALLED leia.txt")  # the same size, another content
proc = h.start(folder / "Desinstalar.exe")
h.wait_dialog("Deseja remover")
h.probe("press", "&Yes")
line = h.wait_dialog("foi removido") and "\n".join(h.dialogs())
check.that(line is not None and "minhas notas.txt" in line and "n\u00e3o foram instalados" in line,
           f"the final box says what was removed and names the user's file ({line!r})")
check.that(line is not None and "alterados" in line and "leia.txt" in line, f"and the edited file ({line!r})")
h.probe("press", "OK")
check.that(h.wait_exit(proc) == 0, "answered Yes: exit code 0")
check.that(mine.exists() and edited.is_file() and edited.read_bytes() == b"INSTALLED leia.txt", "the user's file and his edit stay")
check.that(not (folder / "dados" / "a.dat").exists() and not entry_exists(), "the rest is gone")

# A folder of the install made a link to a folder outside the prefix that holds files named and filled
# like the install's: the files there stay, and so does the link.
folder, shortcut = make_install()
outside = h.workdir() / "fora"
shutil.copytree(folder / "dados", outside)
shutil.rmtree(folder / "dados")
(folder / "dados").symlink_to(outside, target_is_directory=True)
code = uninstall("/S")
left = sorted(str(p.relative_to(outside)) for p in outside.rglob("*"))
check.that(code == 0, f"a folder link: exit code 0 ({code})")
check.that(left == ["a.dat", "sub", "sub/b.dat"], f"the folder the link leads to keeps its files ({left})")
check.that((folder / "dados").is_symlink() and not (folder / "leia.txt").exists(),
           "the link stays; the install's own files are gone")

# A recorded file made a link to an identical file outside: Wine shows a Unix link to a file as a plain
# file and opens what it leads to even when asked for the link itself; the opened file's own path,
# outside the install folder, gives it away, and it stays (as does the link).
folder, shortcut = make_install()
outside = h.workdir() / "fora"
outside.mkdir()
(outside / "leia.txt").write_bytes((folder / "leia.txt").read_bytes())
(folder / "leia.txt").unlink()
(folder / "leia.txt").symlink_to(outside / "leia.txt")
code = uninstall("/S")
check.that(code == 0 and (outside / "leia.txt").read_bytes() == b"installed leia.txt",
           f"a link to a file: the file it leads to stays, exit code 0 ({code})")
check.that((folder / "leia.txt").is_symlink() and not (folder / "dados" / "a.dat").exists(),
           "the link stays; the install's own files are gone")

# A recorded file large enough that its hash takes a while: at the first read of it (the uninstaller
# has opened and checked it, and begins to hash it) its folder is renamed and a link to a folder
# outside the prefix, holding a file of the same name, put in its place. The uninstaller removes
# through the handle it hashed, never by the path again: the file outside stays. (Windows then removes
# the renamed file; Wine removes at the close by the path opened, and only while that still leads to
# the same file, so under Wine both stay.)
folder, shortcut = make_install(large=("grande\\dados.bin", 256))
outside = h.workdir() / "fora"
outside.mkdir()
(outside / "dados.bin").write_bytes(b"victim")
watcher, swap = swap_at_first_read(folder / "grande", "dados.bin", outside)
code = uninstall("/S")
watcher.join()
check.that(swap["swapped"] and swap["still there"],
           f"the folder was made a link while the uninstaller read the file, before any removal ({swap})")
check.that((outside / "dados.bin").read_bytes() == b"victim", "the file outside stays whole")
check.that(code == 0 and (folder / "grande").is_symlink() and not (folder / "leia.txt").exists(),
           f"the link stays, the rest is gone, exit code 0 ({code})")

# Links to the install folder itself, and back up from a subfolder: the removal ends at once, and they stay.
folder, shortcut = make_install()
loops = [folder / "um", folder / "dois", folder / "tres", folder / "dados" / "volta"]
for link in loops:
    link.symlink_to(".." if link.parent.name == "dados" else ".", target_is_directory=True)
started = time.monotonic()
code = uninstall("/S", timeout=60)
took = time.monotonic() - started
check.that(code == 0 and took < 20, f"links in loops: exit code 0 at once ({code}, {took:.1f} s)")
check.that(all(link.is_symlink() for link in loops) and not (folder / "leia.txt").exists(),
           "the links stay, the install's files are gone")

# The uninstaller and its record copied into a user's folder holding files named and filled like the
# product's: it removes nothing there, nor the real install's shortcut or entry, and says why.
folder, shortcut = make_install()
USER = "C:\\Meus Arquivos"
user = h.PREFIX / "drive_c" / "Meus Arquivos"
shutil.rmtree(user, ignore_errors=True)
shutil.copytree(folder, user)
mine = sorted(str(p.relative_to(user)) for p in user.rglob("*"))
code = uninstall("/S", folder=USER)
check.that(code == 1603 & 0xFF, f"a copy in a user's folder: exit code 1603 ({code})")
record = user / "Desinstalar.dat"
record.write_bytes(record.read_bytes().replace(FOLDER.encode(), USER.encode()))
code = uninstall("/S", folder=USER)
check.that(code == 1603 & 0xFF, f"with its record naming that folder too: exit code 1603 ({code})")
check.that(sorted(str(p.relative_to(user)) for p in user.rglob("*")) == mine, "the user's files all stay")
check.that(shortcut.exists() and entry_exists(), "the real install's shortcut and entry stay")
proc = h.start(user / "Desinstalar.exe")
line = h.wait_dialog("n\u00e3o pertence") and "\n".join(h.dialogs())
check.that(line is not None and "nada foi removido" in line, f"without /S a box says why ({line!r})")
h.probe("press", "OK")
check.that(h.wait_exit(proc) == 1603 & 0xFF, "and the exit code is 1603")
shutil.rmtree(user)

# A record naming another product's entry: nothing is removed, and that entry stays.
OTHER = ENTRY.rsplit("\\", 1)[0] + "\\Outro"
h.run(*h.WINE, "reg", "add", OTHER, "/v", "InstallLocation", "/d", FOLDER, "/f")
record = folder / "Desinstalar.dat"
record.write_bytes(record.read_bytes().replace(b"EntryKey=VardoScan", b"EntryKey=Outro"))
code = uninstall("/S")
check.that(code == 1603 & 0xFF and entry_exists(OTHER) and (folder / "leia.txt").exists(),
           f"another product's entry key: exit code 1603, nothing removed ({code})")
h.run(*h.WINE, "reg", "delete", OTHER, "/f")

# A recorded shortcut that leads elsewhere is a user's: it stays, and the removal is complete.
folder, shortcut = make_install(shortcut_target="C:\\windows\\notepad.exe")
code = uninstall("/S")
check.that(code == 0 and shortcut.exists(), f"a shortcut to another program stays ({code})")

h.clean_install()
# The removals this test left for the next start are not the next test's: the prefix restarts clean.
h.run_code(*h.WINE, "reg", "delete", r"HKLM\System\CurrentControlSet\Control\Session Manager",
           "/v", "PendingFileRenameOperations", "/f")
check.done()
