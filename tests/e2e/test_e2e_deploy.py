#!/usr/bin/env python3
"""The installer in a deployment tool's hands: every silent switch of the common installer families
ends on its own with its exit code, never behind a box; each tool's usual line, passed exactly as it
writes it, installs and logs where it asks, its companions each taken with a line; a running product
is asked to close before it is ended; /D= and /DIR= choose the install folder (the
list entry and the uninstaller follow it), a folder that is no full local path is refused; /LOG= chooses
the log; another install running gives 1618; a file held open during an upgrade fails with the earlier
version whole; a missing shell link class or a missing ProgramFilesDir value still installs."""
import pathlib
import shutil
import time

import harness as h

LOG = "Instala_Vardo_Scan.log"
ENTRY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Belmo_Sistemas.Vardo_Scan"
SHELL_LINK_CLASS = r"HKCR\CLSID\{00021401-0000-0000-C000-000000000046}"
NO_SHORTCUT = "O atalho na \u00e1rea de trabalho n\u00e3o p\u00f4de ser criado"
# A run that has not ended by then waits on something nobody will answer.
HANG = 120


def read_log(path):
    return path.read_bytes().decode("cp1252").splitlines() if path.exists() else []


def run(*args, log=None):
    """Runs the installer with args; returns its exit code (None when it hung, the probe's text when it
    could not start it), the lines it added to the log, and whether a window or a box showed meanwhile.
    The probe starts it and reports its whole exit code: Wine hands Linux only the lowest 8 bits (1618
    would read 82)."""
    return watch(lambda: h.start_probed("run", INSTALLER, *args), log)


def run_line(arguments, log=None):
    """As run, for the installer's command line written as a tool writes it (quotes and all)."""
    return watch(lambda: h.start_line(f'"{INSTALLER}" {arguments}'), log)


def watch(start, log):
    log = log or h.temp_folder() / LOG
    before = len(read_log(log))
    proc, out = start()
    seen, end = False, time.time() + HANG
    while proc.poll() is None and time.time() < end:
        seen = seen or bool(h.dialogs()) or h.find_window(timeout=0.2) is not None
    if proc.poll() is None:
        proc.kill()
        h.stop_all()
        out.close()
        return None, read_log(log)[before:], seen
    # Anything but a number (the probe could not start it) is shown as it is by the check that fails.
    return h.probed_code(out), read_log(log)[before:], seen


def has(lines, text):
    return any(text in line for line in lines)


def installed_at(folder):
    return (h.unix_path(folder) / "Vardo_Scan.exe").is_file() and (h.unix_path(folder) / "Desinstalar.dat").is_file()


def remove_folder(windows_path):
    shutil.rmtree(h.unix_path(windows_path), ignore_errors=True)


def files_below(folder):
    """Each file below folder with its inode: a switch gives every file a new one."""
    return {str(p.relative_to(folder)): p.stat().st_ino for p in folder.rglob("*") if p.is_file()}


check = h.Check("deployment")
INSTALLER = h.ask_wine("winepath", "-w", h.INSTALLER)
h.stop_all()
h.clean_install()
default_folder = "C:\\Program Files\\Belmo Sistemas\\VardoScan"

print("-- each silent switch form ends on its own, with its code", flush=True)
SWITCHES = [
    # arguments, exit code, a line of the log
    (["/S"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["-s"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["/SILENT"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["/VERYSILENT", "/SUPPRESSMSGBOXES"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["/quiet"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["-QN"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["/passive"], 0, "C\u00f3digo de sa\u00edda: 0"),
    (["/S=1"], 1639, "Argumento desconhecido: /S=1"),
    (["/S", "/X"], 1639, "Argumento desconhecido: /X"),
    (["/SILENT", "/" + "x" * 30000], 1639, "... (30001 caracteres)"),
    (["/S", "/LOG=relativo.log"], 1639, "O log pedido n\u00e3o \u00e9 um caminho completo: relativo.log"),
    # The demo product installs for the machine alone: one user asked for is refused, never made the machine's.
    (["/S", "/CURRENTUSER"], 50, "(/CURRENTUSER pede a instala\u00e7\u00e3o para um s\u00f3 usu\u00e1rio)"),
    # The usage, asked for beside a silent switch: into the log, a success, no box.
    (["/S", "/?"], 0, "/?, /HELP: mostra esta lista"),
    (["/VERYSILENT", "/HELP"], 0, "Aceitos sem efeito aqui"),
    (["/quiet", "-?"], 0, "/NOICONS: n\u00e3o cria os atalhos"),
]
for args, expected, text in SWITCHES:
    shown = " ".join(a if len(a) < 40 else a[:20] + "..." for a in args)
    code, lines, seen = run(*args)
    check.that(code == expected and not seen, f"{shown}: exit code {expected}, no window or box ({code}, {seen})")
    check.that(has(lines, text), f"{shown}: the log says '{text}' ({[l[:120] for l in lines]})")
check.that(installed_at(default_folder) and h.reg_value(ENTRY, "InstallLocation") == default_folder,
           "the product is installed and listed in its default folder")

print("-- /D= and /DIR= choose the folder; the uninstaller removes it from there", flush=True)
FOLDERS = [
    # how the folder is given, the folder
    (["/S", "/RUN", "/D=C:\\Outra", "Pasta\\Vardo", "Scan"], "C:\\Outra Pasta\\Vardo Scan"),  # unquoted, blanks and all
    (["/VERYSILENT", "/DIR=C:\\Minha Pasta\\VS"], "C:\\Minha Pasta\\VS"),  # one argument: Wine quotes it
]
remove_folder(default_folder)  # an installed product stays where it is: see below
for args, folder in FOLDERS:
    remove_folder(folder.rsplit("\\", 1)[0])
    code, lines, _ = run(*args)
    check.that(code == 0 and installed_at(folder), f"{folder}: installed there ({code}, {lines[-3:]})")
    if "/RUN" in args:
        check.that(has(lines, "Programa iniciado pelo processo que iniciou o instalador: " + folder + "\\Vardo_Scan.exe"),
                   f"{folder}: /RUN starts the product from there ({lines[-3:]})")
    check.that(h.reg_value(ENTRY, "InstallLocation") == folder, f"{folder}: listed there")
    record = (h.unix_path(folder) / "Desinstalar.dat").read_bytes().decode("cp1252")
    check.that(folder.lower() in record.lower(), f"{folder}: its record names it")
    removed = h.run_code(*h.WINE, folder + "\\Desinstalar.exe", "/S", timeout=HANG)[0]
    left = [p.name for p in h.unix_path(folder).glob("*")] if h.unix_path(folder).exists() else []
    check.that(removed == 0 and set(left) <= {"Desinstalar.exe"} and h.reg_value(ENTRY, "InstallLocation") is None,
               f"{folder}: the uninstaller removes it from there ({removed}, left {left})")
    remove_folder(folder.rsplit("\\", 1)[0])
code, _, _ = run("/S")
check.that(code == 0 and h.reg_value(ENTRY, "InstallLocation") == default_folder, "installed again in the default folder")

print("-- an install folder others may write is taken over before it is read", flush=True)
# Wine keeps no access lists: it shows a folder's Unix mode as its list (a folder anyone may write
# lets Everyone change it) and sets the others' bits from a list it is given (the group's it keeps: Wine
# maps them from the group's entry, which the list has none of). What only Windows can show is the
# list itself, kept as the installer set it, and what a standard user is then refused.
taken = "C:\\Apps\\X"
remove_folder(default_folder)
h.unix_path(taken).mkdir(parents=True, exist_ok=True)
h.unix_path(taken).chmod(0o777)
code, lines, _ = run("/S", "/D=" + taken)
mode = h.unix_path(taken).stat().st_mode & 0o777 if h.unix_path(taken).exists() else None
check.that(code == 0 and installed_at(taken) and mode is not None and not mode & 0o002,
           f"{taken}: installed, and nobody else may write it ({code}, mode {mode and oct(mode)}, {lines[-3:]})")
h.run_code(*h.WINE, taken + "\\Desinstalar.exe", "/S", timeout=HANG)
remove_folder("C:\\Apps")
code, _, _ = run("/S")
check.that(code == 0 and installed_at(default_folder), "installed again in the default folder")

print("-- an installed product stays where it is", flush=True)
other = "C:\\Outra Pasta\\VS"
code, lines, _ = run("/S", "/DIR=" + other)
check.that(code == 1638 and has(lines, "o produto j\u00e1 est\u00e1 instalado em " + default_folder)
           and not h.unix_path("C:\\Outra Pasta").exists() and h.reg_value(ENTRY, "InstallLocation") == default_folder,
           f"another folder while installed: exit code 1638, a log line, nothing made ({code}, {lines[-2:]})")
remove_folder(default_folder)
code, _, _ = run("/S", "/DIR=" + other)
code_again, _, _ = run("/S")  # no folder named: the upgrade goes where the product is
check.that(code == 0 and code_again == 0 and installed_at(other) and not installed_at(default_folder)
           and h.reg_value(ENTRY, "InstallLocation") == other,
           f"a run without a folder upgrades it where it is ({code}, {code_again})")
h.run_code(*h.WINE, other + "\\Desinstalar.exe", "/S", timeout=HANG)
remove_folder("C:\\Outra Pasta")
code, _, _ = run("/S")
check.that(code == 0 and installed_at(default_folder), "installed again in the default folder")

print("-- a folder that is no full local path is refused", flush=True)
REFUSED = [
    # arguments, the reason the log gives
    (["/S", "/D=Outra\\Vardo"], "caminho completo"),
    (["/S", "/DIR=\\\\servidor\\pasta\\Vardo"], "caminho de rede"),
    (["/S", "/DIR=\\\\?\\C:\\Vardo"], "dispositivo"),
    (["/S", "/D=C:\\"], "raiz do disco"),
    (["/S", "/D=C:\\Apps\\CON"], "device"),
    # Known Wine difference: the emulated 32-bit Wine hands a non-ASCII argument over mangled (it has
    # no UTF-8 locale); there the folder must still be refused, for whatever reason its mangled name gives.
    (["/S", "/D=C:\\\u65e5\u672c"], None if h.WINE32 else "1252"),
    (["/S", "/D=C:\\" + "p" * 300], "longo demais"),
]
for args, reason in REFUSED:
    code, lines, seen = run(*args)
    check.that(code == 161 and not seen, f"{args[1][:40]}: exit code 161, no box ({code})")
    check.that(has(lines, "A pasta pedida n\u00e3o serve") and (reason is None or has(lines, reason)),
               f"{args[1][:40]}: the log says why ({lines})")

print("-- /LOG= chooses the log; one that cannot be written makes the code only of a success", flush=True)
logs = h.unix_path("C:\\") / "logs de implanta\u00e7\u00e3o"
shutil.rmtree(logs, ignore_errors=True)
logs.mkdir()
code, lines, _ = run("/S", "/LOG=C:\\logs de implanta\u00e7\u00e3o\\vardo.log", log=logs / "vardo.log")
check.that(code == 0 and has(lines, "Arquivos instalados: ") and lines[-1].endswith("C\u00f3digo de sa\u00edda: 0"),
           f"the log is where it was asked for ({lines})")
code, lines, _ = run("/S", "/LOG=C:\\nenhuma pasta\\vardo.log")
check.that(code == 1622 and installed_at(default_folder), f"installed, the log not written: exit code 1622 ({code})")
check.that(has(lines, "O log pedido n\u00e3o p\u00f4de ser aberto: C:\\nenhuma pasta\\vardo.log: ")
           and lines[-1].endswith("C\u00f3digo de sa\u00edda: 1622"), f"the default log says why ({lines})")
code, _, _ = run("/S", "/LOG=C:\\nenhuma pasta\\vardo.log", "/D=relativa")
check.that(code == 161, f"a refused folder keeps its own code, the log not written either ({code})")
shutil.rmtree(logs, ignore_errors=True)

print("-- each tool's usual line, exactly as it writes it: its code, the files in place, the asked log", flush=True)
# An ASCII name with a blank: the quoting is the point here (the emulated 32-bit Wine mangles others).
tool_logs = h.unix_path("C:\\") / "deploy logs"
shutil.rmtree(tool_logs, ignore_errors=True)
tool_logs.mkdir()
TOOLS = [
    # who, the arguments as the tool writes them, the folder (None: the default), the asked log (None:
    # the default one), the code, a line the log must hold
    ("winget, nullsoft", r"/S /D=C:\Apps\Vardo Scan", r"C:\Apps\Vardo Scan", None, 0, None),
    ("winget, inno", r'/SP- /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG="C:\deploy logs\wg inno.log" '
     r'/DIR="C:\Apps\Vardo Inno"', r"C:\Apps\Vardo Inno", "wg inno.log", 0, "Argumento aceito: /SP-: "),
    ("winget, inno with progress", r'/SP- /SILENT /SUPPRESSMSGBOXES /NORESTART /LOG="C:\deploy logs\wg p.log"',
     None, "wg p.log", 0, "Argumento aceito: /SILENT: "),
    ("winget, msiexec style", r'/quiet /norestart /log "C:\deploy logs\wg burn.log"', None, "wg burn.log", 0,
     "Argumento aceito: /norestart: "),
    ("winget, msiexec style with progress", r'/passive /norestart /log "C:\deploy logs\wg passive.log"', None,
     "wg passive.log", 0, "Argumento aceito: /passive: "),
    ("msiexec's verbose log", r'/qn /l*v "C:\deploy logs\msi.log" /forcerestart', None, "msi.log", 0,
     "Argumento aceito: /forcerestart: "),
    ("chocolatey, inno", r'/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /LOG="C:\deploy logs\choco.log"',
     None, "choco.log", 0, "Argumento aceito: /NORESTART: "),
    ("chocolatey, nullsoft", "/S", None, None, 0, None),
    ("deployment toolkit, inno", r'/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /CLOSEAPPLICATIONS '
     r'/NORESTARTAPPLICATIONS /LOG="C:\deploy logs\psadt.log"', None, "psadt.log", 0,
     "Argumento aceito: /NORESTARTAPPLICATIONS: "),
    ("a whole quoted /D=", r'/S "/D=C:\Apps\Acme Tool"', r"C:\Apps\Acme Tool", None, 0, None),
    ("inno's other companions", r'/VERYSILENT /NOCANCEL /LANG=english /TASKS="desktopicon" /COMPONENTS=main /NCRC '
     r'/ALLUSERS /FORCECLOSEAPPLICATIONS /RESTARTAPPLICATIONS /promptrestart /LOG="C:\deploy logs\all.log"',
     None, "all.log", 0, "Argumento aceito: /TASKS=desktopicon: "),
    # A refusal reaches the log the tool asked for, as every other line.
    ("a refused argument", r'/VERYSILENT /X /LOG="C:\deploy logs\refused.log"', None, "refused.log", 1639,
     "Argumento desconhecido: /X"),
    ("one user asked for", r'/VERYSILENT /CURRENTUSER /LOG="C:\deploy logs\user.log"', None, "user.log", 50,
     "nada foi instalado"),
]
for who, arguments, folder, asked, expected, text in TOOLS:
    h.clean_install()
    for made in (r"C:\Apps", default_folder):
        remove_folder(made)
    log = tool_logs / asked if asked else None
    code, lines, seen = run_line(arguments, log=log)
    where = folder or default_folder
    check.that(code == expected and not seen, f"{who}: exit code {expected}, no window or box ({code}, {seen})")
    check.that(installed_at(where) == (expected == 0), f"{who}: {'installed in ' + where if expected == 0 else 'nothing installed'}")
    check.that(bool(lines) and lines[-1].endswith(f"C\u00f3digo de sa\u00edda: {expected}"),
               f"{who}: the log holds the run to its code ({lines[-2:]})")
    check.that(expected != 0 or has(lines, "Arquivos instalados: "), f"{who}: the log holds the install ({lines[-4:]})")
    check.that(text is None or has(lines, text), f"{who}: the log says '{text}' ({[l[:120] for l in lines]})")
remove_folder(r"C:\Apps")

print("-- /NOICONS makes no shortcut; /? alone is a box with the usage, and a success", flush=True)
h.clean_install()
code, lines, _ = run_line("/S /NOICONS")
shortcuts = list(h.desktop_folder().glob("Vardo Scan*.lnk"))
check.that(code == 0 and installed_at(default_folder) and not shortcuts and has(lines, "nenhum atalho"),
           f"/NOICONS: installed, no shortcut, a log line ({code}, {shortcuts})")
for asked in ("/?", "/HELP"):
    proc, out = h.start_probed("run", INSTALLER, asked)
    box = h.wait_dialog("/?, /HELP: mostra esta lista")
    h.probe("press", "OK")
    proc.wait(timeout=30)
    code = h.probed_code(out)
    check.that(box is not None and code == 0, f"{asked}: a box lists the switches, then exit code 0 ({code}, {box})")

print("-- a running product is asked to close first, and ended only when it does not", flush=True)
product = h.install_folder() / "Vardo_Scan.exe"
for refuses in (False, True):
    running = h.start(product, *(["--refuse-close"] if refuses else []))
    check.that(h.find_window("vardo_scan") is not None, "the product runs")
    code, lines, _ = run_line("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /CLOSEAPPLICATIONS")
    ended = h.wait_exit(running, 15)
    asked = [l for l in lines if "Pedido ao programa em execu\u00e7\u00e3o que feche: processo " in l]
    then = "n\u00e3o fechou quando pedido e foi encerrado" if refuses else "fechou quando pedido"
    told = [l for l in lines if then in l]
    check.that(code == 0 and len(asked) == 1 and len(told) == 1 and lines.index(asked[0]) < lines.index(told[0]),
               f"{'refuses' if refuses else 'closes'}: installed, the log names the process asked, then {then} "
               f"({code}, {lines[:6]})")
    check.that(ended == (255 if refuses else 0), f"the product's own exit code says how it ended ({ended})")
running = h.start(product)
check.that(h.find_window("vardo_scan") is not None, "the product runs")
code, lines, _ = run_line("/VERYSILENT /NOCLOSEAPPLICATIONS")
check.that(has(lines, "n\u00e3o \u00e9 fechado (/NOCLOSEAPPLICATIONS)") and not has(lines, "Pedido ao programa")
           and running.poll() is None, f"/NOCLOSEAPPLICATIONS: the product is left running ({code}, {lines[:5]})")
running.kill()
h.stop_all()
shutil.rmtree(tool_logs, ignore_errors=True)
h.clean_install()
code, _, _ = run("/S")
check.that(code == 0, "installed again in the default folder")

print("-- another install of the product runs: 1618", flush=True)
first = h.start()
check.that(h.find_window() is not None, "an installer's window is up")
code, lines, _ = run("/S")  # the first installer's window is on screen meanwhile
check.that(code == 1618 and has(lines, "Outra instala\u00e7\u00e3o deste produto"),
           f"exit code 1618, the log says why ({code}, {lines})")
first.kill()
h.stop_all()

print("-- a file held open during an upgrade: a failure, and the earlier version whole", flush=True)
folder = h.install_folder()
before = files_below(folder)
held = default_folder + "\\Vardo_Scan.exe"
holder = h.start(h.INSTALLER.parent / "Vardo_Scan.exe", "--hold", held, "--title", "segura arquivo")
check.that(h.find_window("segura arquivo") is not None, "another program holds Vardo_Scan.exe open")
code, lines, _ = run("/S")
check.that(code == 1603, f"exit code 1603 ({code})")
low = [l.lower() for l in lines]
check.that(has(low, "o arquivo n\u00e3o p\u00f4de ser instalado: " + held.lower() + " ("),
           f"the log names the file and the system's reason ({lines})")
check.that(files_below(folder) == before and not pathlib.Path(str(folder) + ".~inst").exists(),
           "every file of the earlier version is the one it was, and no staging area is left")
holder.kill()
h.wait_exit(holder)

print("-- the shell link class missing: installed, listed, exit code 0 and a log line", flush=True)
saved_class = h.workdir() / "shell-link.reg"
h.run(*h.WINE, "reg", "export", SHELL_LINK_CLASS, h.run(*h.WINE, "winepath", "-w", saved_class).strip(), "/y")
h.run(*h.WINE, "reg", "delete", SHELL_LINK_CLASS, "/f")
try:
    h.clean_install()
    code, lines, _ = run("/S")
    check.that(code == 0 and installed_at(default_folder) and h.reg_value(ENTRY, "InstallLocation") == default_folder,
               f"exit code 0, installed, recorded and listed ({code})")
    check.that(has(lines, NO_SHORTCUT), f"the log says the shortcut could not be made ({lines})")
finally:
    h.run(*h.WINE, "reg", "import", h.run(*h.WINE, "winepath", "-w", saved_class).strip())

print("-- ProgramFilesDir missing: installed in Program Files all the same", flush=True)
saved_dir = h.program_files()
h.set_reg_value(h.REG_KEY, "ProgramFilesDir", None)
try:
    h.clean_install()
    code, lines, _ = run("/S")
    check.that(code == 0 and installed_at(default_folder), f"exit code 0, installed in {default_folder} ({code}, {lines})")
    check.that(not h.unix_path("C:\\Belmo Sistemas").exists(), "nothing at the root of C:")
finally:
    h.set_program_files(saved_dir)
h.clean_install()
check.done()
