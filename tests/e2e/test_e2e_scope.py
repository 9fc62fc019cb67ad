#!/usr/bin/env python3
"""Where a product is installed. A product for one user installs silently into the user's own programs
folder, is listed in HKCU with an uninstaller told so, puts its shortcut on the user's own desktop, and
the log shows one process that starts no copy with the administrator's rights; its uninstaller removes
all of it, its own file and the folders the install made included (through a copy of itself that
refuses any other process or folder, and leaves nothing in the user's temporary folder), but for a file
the user put there. A product of both scopes installed for the machine and for the user is two installs, and
each uninstall leaves the other whole. The demo product listed in the registry's other view (as its
installer of the other width lists it) is upgraded where it is and stays listed there once; listed in
both views in two folders, it is refused with 1638, naming the other. Wine runs every program with the
administrator's rights and keeps no access lists: the scope shows by where things land and by the
log's process ids, and only Windows can show that a user's install needs no prompt at all."""
import re
import shutil
import subprocess

import harness as h

UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
DEMO_ENTRY = "HKLM\\" + UNINSTALL + r"\Belmo_Sistemas.Vardo_Scan"
X86_FOLDER = r"C:\Program Files (x86)\Belmo Sistemas\VardoScan"
check = h.Check("scope")
work = h.workdir()


def package(name, folder, scope):
    """The demo product under another name, folder and id, installing for scope, made by scripts/package."""
    place = work / folder
    (place / "files").mkdir(parents=True)
    shutil.copy2(h.WIN64 / "Vardo_Scan.exe", place / "files")
    (place / "files" / "leia.txt").write_text("Ol\u00e1\r\n", encoding="cp1252")
    (place / "product.ini").write_text(f"""[product]
name = {name}
exe = Vardo_Scan.exe
maker = Belmo Sistemas
folder = {folder}
window = vardo_scan
version = 1.0.0.0
files = files
id = Belmo.{folder}
scope = {scope}
""", encoding="utf-8")
    r = subprocess.run([h.ROOT / "scripts" / "package", place / "product.ini", "--out", place / "out"],
                       capture_output=True, text=True, timeout=900)
    check.that(r.returncode == 0, f"a product for {scope} is packaged ({r.stderr.strip()[-300:]})")
    return place / "out" / "win64" / f"Instala_{name.replace(' ', '_')}.exe"


def silent(exe, *args, log=None):
    """The exit code and the lines of the log the run asked for."""
    log = log or work / "run.log"
    if log.exists():
        log.unlink()
    code = h.run_code(*h.WINE, exe, "/S", f"/LOG={h.ask_wine('winepath', '-w', str(log))}", *args, timeout=120)[0]
    return code, log.read_text(encoding="cp1252", errors="replace").splitlines() if log.exists() else []


def pids(lines):
    return {m.group(1) for line in lines if (m := re.match(r"\S+ \S+ \[?(\d+)\]?", line))}


def entry(hive, key, name, view=None):
    return h.reg_value(f"{hive}\\{UNINSTALL}\\{key}", name) if view is None else reg_view(f"{hive}\\{UNINSTALL}\\{key}", name, view)


def reg_view(key, name, view):
    out = h.run(*h.WINE, "reg", "query", key, "/v", name, f"/reg:{view}", check=False)
    m = re.search(re.escape(name) + r"\s+REG_\w+\s+(.*)", out)
    return m.group(1).strip() if m else None


def uninstall(hive, key):
    """Runs the entry's quiet command exactly as the list holds it; its exit code."""
    command = entry(hive, key, "QuietUninstallString")
    if not check.that(command is not None, f"{hive}'s entry of {key} has its quiet command"):
        return None
    program, arguments = re.match(r'"([^"]+)"(.*)', command).groups()
    return h.run_code(*h.WINE, program, *arguments.split(), timeout=60)[0]


h.stop_all()
h.boot_prefix()
local = h.windows_value("%LOCALAPPDATA%")
user_desktop = h.unix_path(h.windows_value("%USERPROFILE%") + r"\Desktop")

# --- A product for one user.
exe = package("Vardo Pessoal", "VardoPessoal", "user")
folder = local + r"\Programs\Belmo Sistemas\VardoPessoal"
code, lines = silent(exe)
check.that(code == 0, f"the user's product installs ({code}; {lines[-3:]})")
check.that((h.unix_path(folder) / "Vardo_Scan.exe").is_file(), f"into the user's programs folder {folder}")
check.that(not h.unix_path(r"C:\Program Files\Belmo Sistemas\VardoPessoal").exists(), "and nothing below Program Files")
check.that(entry("HKCU", "Belmo.VardoPessoal", "InstallLocation") == folder, "listed in HKCU")
check.that(entry("HKLM", "Belmo.VardoPessoal", "DisplayName") is None, "and not in HKLM")
check.that((entry("HKCU", "Belmo.VardoPessoal", "UninstallString") or "").endswith('Desinstalar.exe" /CURRENTUSER'),
           "its uninstaller is told the install is the user's")
check.that((user_desktop / "Vardo Pessoal.lnk").is_file(), f"its shortcut on the user's own desktop {user_desktop}")
check.that(not (h.desktop_folder() / "Vardo Pessoal.lnk").exists(), "and none on the public desktop")
check.that(any("s\u00f3 para o usu\u00e1rio atual e com os direitos dele: nenhuma c\u00f3pia" in line for line in lines),
           "the log says the install is done in this process, with the user's rights")
check.that(not any("C\u00f3pia do instalador iniciada" in line for line in lines) and len(pids(lines)) == 1,
           f"one process wrote every line, and started no elevated copy ({pids(lines)})")
code, lines = silent(exe)
check.that(code == 0 and any("Pasta de instala\u00e7\u00e3o: " + folder in line for line in lines),
           f"an upgrade stays in the user's folder ({code})")
maker = h.unix_path(local + r"\Programs\Belmo Sistemas")
# The copy that removes the uninstaller after it acts only for the process of a user's install's own
# uninstaller, and on that install's folder: any other handle or folder is refused and nothing goes.
uninstaller = folder + r"\Desinstalar.exe"
for handle, named in (("-1", folder),  # the process itself, as the installed uninstaller runs it
                      ("12345", folder),  # no process
                      ("-1", r"C:\users\Public"),
                      ("-1", local + r"\Programs\Belmo Sistemas\..\..\..")):
    code = h.run_code(*h.WINE, uninstaller, "/REMOVERDEPOIS", handle, "2", "0", "0", "0", named, timeout=60)[0]
    check.that(code == 1639 % 256 and h.unix_path(uninstaller).is_file(), f"{handle} {named}: refused ({code})")
# The uninstaller's own file and the folders the install made go after it has ended, through a copy of
# it in the user's temporary folder: the first run made the maker's folder too; a file the user put in
# the install folder keeps that folder, and so the maker's.
for users_file, stays in ((None, False), ("notas.txt", True)):
    if users_file:
        code, lines = silent(exe)
        check.that(code == 0, f"the user's product installs again ({code})")
        (h.unix_path(folder) / users_file).write_text("minhas notas")
    code = uninstall("HKCU", "Belmo.VardoPessoal")
    check.that(code == 0, f"its uninstaller removes it ({code}; the user's file: {users_file})")
    # The copy ends after the uninstaller: the server ends once every program of the prefix has.
    subprocess.run([*h.WINESERVER, "-w"], env=h.ENV, capture_output=True, timeout=120)
    left = sorted(p.name for p in h.unix_path(folder).rglob("*")) if h.unix_path(folder).exists() else None
    check.that(left == ([users_file] if stays else None),
               f"nothing of it stays, its uninstaller and folder included, but the user's file ({left})")
    check.that(maker.is_dir() == stays, f"the maker's folder the install made goes with it unless kept ({users_file})")
    copies = sorted(p.name for p in h.temp_folder().glob("Desinstalar*"))
    check.that(copies == [], f"and nothing stays in the user's temporary folder ({copies})")
    check.that(entry("HKCU", "Belmo.VardoPessoal", "DisplayName") is None, "its HKCU entry is gone")
    check.that(not (user_desktop / "Vardo Pessoal.lnk").exists(), "and its shortcut")
shutil.rmtree(maker, ignore_errors=True)
code, lines = silent(exe, "/ALLUSERS")
check.that(code == 50 and any("/ALLUSERS" in line for line in lines), f"/ALLUSERS is refused with 50 ({code})")

# --- A product of both scopes, installed for the machine and for the user: two installs.
exe = package("Vardo Ambos", "VardoAmbos", "both")
machine = r"C:\Program Files\Belmo Sistemas\VardoAmbos"
user = local + r"\Programs\Belmo Sistemas\VardoAmbos"
# Its window, with nothing installed and no switch: "INSTALAR" takes the scope a silent run would (here,
# with the administrator's rights, the machine), and a text button under it the other one.
proc = h.start(exe)
w = h.find_window()
if check.that(w is not None, "the window of a product of both opens"):
    shot = h.screenshot(work / "both.png")
    shutil.copy(shot, h.ROOT / "build" / "scope-window.png")  # for a person to look at
    # Between the maker's logo and the product's icon, where the panel alone is drawn but for the label.
    label = h.pixels(shot, w.left + 130, w.top + 230, 260, 16)
    check.that(len(set(label[i:i + 3] for i in range(0, len(label), 4))) > 1,
               "a text button is drawn under INSTALAR (build/scope-window.png)")
    h.click(*w.at(263, 238))
    check.that(h.wait_exit(proc, 60) == 0, "a click on it installs, and the window ends")
    check.that((h.unix_path(user) / "Vardo_Scan.exe").is_file() and not h.unix_path(machine).exists(),
               f"for the user alone, in {user}")
    check.that(entry("HKCU", "Belmo.VardoAmbos", "InstallLocation") == user and
               entry("HKLM", "Belmo.VardoAmbos", "DisplayName") is None, "listed in HKCU alone")
    h.stop_all()  # the product it started
    check.that(uninstall("HKCU", "Belmo.VardoAmbos") == 0, "and its uninstaller removes it")
# Chosen for the machine in the window of a process without the administrator's rights, the install goes
# to the elevated copy, whose window installs at once. Wine gives every process those rights, so the
# copy's side is run here as the user's process starts it.
proc = h.start(exe, "/ELEVADO:INSTALAR", "/ALLUSERS")
check.that(h.wait_exit(proc, 60) == 9000 % 256 and (h.unix_path(machine) / "Vardo_Scan.exe").is_file(),
           "the copy handed the window's choice installs for the machine with no click (and leaves the start of "
           "the product to the user's process)")
h.stop_all()
check.that(uninstall("HKLM", "Belmo.VardoAmbos") == 0, "and the machine's uninstaller removes it")
code, lines = silent(exe)
check.that(code == 0 and any("Pasta de instala\u00e7\u00e3o: " + machine in line for line in lines),
           f"with no switch, a process holding the administrator's rights installs for the machine ({code})")
code, lines = silent(exe, "/CURRENTUSER")
check.that(code == 0 and any("Pasta de instala\u00e7\u00e3o: " + user in line for line in lines),
           f"/CURRENTUSER installs for the user beside it ({code})")
check.that(entry("HKLM", "Belmo.VardoAmbos", "InstallLocation") == machine and
           entry("HKCU", "Belmo.VardoAmbos", "InstallLocation") == user, "two entries, each naming its folder")
code = uninstall("HKCU", "Belmo.VardoAmbos")
check.that(code == 0 and entry("HKCU", "Belmo.VardoAmbos", "DisplayName") is None,
           f"the user's uninstall removes the user's install ({code})")
check.that((h.unix_path(machine) / "Vardo_Scan.exe").is_file() and
           entry("HKLM", "Belmo.VardoAmbos", "InstallLocation") == machine, "and leaves the machine's whole")
code, lines = silent(exe, "/CURRENTUSER")
code = uninstall("HKLM", "Belmo.VardoAmbos")
check.that(code == 0 and not (h.unix_path(machine) / "Vardo_Scan.exe").exists(),
           f"the machine's uninstall removes the machine's install ({code})")
check.that((h.unix_path(user) / "Vardo_Scan.exe").is_file() and
           entry("HKCU", "Belmo.VardoAmbos", "InstallLocation") == user, "and leaves the user's whole")
uninstall("HKCU", "Belmo.VardoAmbos")

# --- The demo product, as the installer of the other width left it: in Program Files (x86), listed in
# the registry's 32-bit view. This Wine runs no 32-bit program beside the 64-bit one: the 64-bit
# installer puts it there (/D=) and its entry is moved to the other view, as the 32-bit one lists it.
h.clean_install()
h.run_code(*h.WINE, "reg", "delete", DEMO_ENTRY, "/f")
code, _ = silent(h.INSTALLER, f"/D={X86_FOLDER}")
check.that(code == 0, f"the demo installs into {X86_FOLDER} ({code})")
h.run_code(*h.WINE, "reg", "delete", DEMO_ENTRY, "/f")
h.run(*h.WINE, "reg", "add", DEMO_ENTRY, "/v", "InstallLocation", "/d", X86_FOLDER, "/f", "/reg:32")
check.that(reg_view(DEMO_ENTRY, "InstallLocation", 32) == X86_FOLDER and
           reg_view(DEMO_ENTRY, "InstallLocation", 64) is None, "listed in the 32-bit view alone")
code, lines = silent(h.INSTALLER)
check.that(code == 0, f"the 64-bit installer upgrades it ({code})")
check.that(any("outra largura (32 ou 64 bits) e \u00e9 atualizado onde est\u00e1: " + X86_FOLDER in line for line in lines),
           "and its log names the install it found in the other view")
check.that(not h.unix_path(h.INSTALL_FOLDER).exists(), "no second copy in the 64-bit Program Files")
check.that(reg_view(DEMO_ENTRY, "DisplayVersion", 32) == "1.0.0.0" and reg_view(DEMO_ENTRY, "DisplayName", 64) is None,
           "the entry is written whole where it was, and none beside it")
# A second copy in the own view, made while the other was not listed, makes two installs: refused.
h.run(*h.WINE, "reg", "delete", DEMO_ENTRY, "/f", "/reg:32")
check.that(silent(h.INSTALLER)[0] == 0, "a second copy in Program Files, listed in the own view")
h.run(*h.WINE, "reg", "add", DEMO_ENTRY, "/v", "InstallLocation", "/d", X86_FOLDER, "/f", "/reg:32")
code, lines = silent(h.INSTALLER)
check.that(code == 1638 % 256 and any("tamb\u00e9m est\u00e1 instalado em " + X86_FOLDER in line for line in lines),
           f"an install in each view is refused, naming the other ({code}; {lines[-2:]})")
# Each uninstaller finds its own entry, in whichever view it lies.
code = h.run_code(*h.WINE, X86_FOLDER + r"\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0 and reg_view(DEMO_ENTRY, "InstallLocation", 32) is None,
           f"the uninstaller of the install listed in the other view removes it and its entry ({code})")
check.that(reg_view(DEMO_ENTRY, "InstallLocation", 64) == h.INSTALL_FOLDER, "and leaves the other install listed")
code = h.run_code(*h.WINE, h.INSTALL_FOLDER + r"\Desinstalar.exe", "/S", timeout=60)[0]
check.that(code == 0, f"which its own uninstaller removes ({code})")
h.clean_install()
shutil.rmtree(h.unix_path(X86_FOLDER).parent, ignore_errors=True)
check.done()
