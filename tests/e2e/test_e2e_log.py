#!/usr/bin/env python3
"""The log /LOG= names is written with the rights of whoever named it. Started with a user's limited
rights (a double click's), the installer's own process opens the path and its elevated copy writes
through that handle: the copy never opens a path the user chose (a system file, a new file in
system32, a \\\\?\\ path, a file's stream, the All Users StartUp folder). Wine gives every program the
administrator's rights, so which process opened what is read from Wine's own trace of each file open
(the process ids it prints) and from the log lines' process ids, not from a refusal. A log line never
carries a line break from a value; a refused argument reaches the asked log; a log that cannot be
opened leaves its reason in the default one (13); a copy started by hand with a made-up handle opens
nothing it was given."""
import re
import shutil
import subprocess
import tempfile

import harness as h

HANG = 120
STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(\d+)\] ")
FROM_PARENT = "Log aberto pelo processo que iniciou o instalador, com os direitos dele: processo "
NOT_FROM_PARENT = "O log pedido n\u00e3o veio do processo que iniciou o instalador, o processo "
NOT_OPENED = "O log pedido n\u00e3o p\u00f4de ser aberto: "
# An open that can write or make a file: write, append, attributes, delete, the access lists, maximum
# or generic write/all; or a disposition other than "open what is there".
WRITING = 0x2 | 0x4 | 0x10 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x2000000 | 0x10000000 | 0x40000000


def lines_of(path):
    return path.read_bytes().decode("cp1252").splitlines() if path.exists() else []


def traced(mode, *args):
    """Runs the installer through the probe ("limited" or "run") with Wine's trace of file opens; its
    whole exit code (or the probe's text) and the trace."""
    env = dict(h.ENV, WINEDEBUG="+pid,+file")
    trace = work / "trace.txt"
    with open(trace, "wb") as err, tempfile.TemporaryFile() as out:
        subprocess.run([*h.WINE, h.PROBE, mode, INSTALLER, *args], env=env, stdout=out, stderr=err, timeout=HANG)
        out.seek(0)
        printed = out.read().decode(errors="replace").strip()
    return (int(printed) if printed.isdigit() else printed), trace.read_text(errors="replace")


def writers(trace, name):
    """The ids of the processes that opened a file whose name ends with name so that it could write it
    or make it (Wine's NtCreateFile lines: "pid:tid:trace:file:NtCreateFile ... access=... name=L"..."
    ... disp=N")."""
    pids = set()
    for line in trace.splitlines():
        m = re.match(r'([0-9a-f]+):[0-9a-f]+:trace:file:NtCreateFile .*access=([0-9a-f]+) name=L"([^"]*)".* disp=(\d+)',
                     line)
        if m and m.group(3).replace("\\\\", "\\").lower().endswith(name.lower()) and \
                (int(m.group(2), 16) & WRITING or m.group(4) != "1"):
            pids.add(int(m.group(1), 16))
    return pids


def parent_named(lines):
    """The elevated copy's pid and the pid it names as the process whose handle it writes through."""
    for line in lines:
        if FROM_PARENT in line:
            return int(STAMP.match(line).group(1)), int(line.rsplit(" ", 1)[1])
    return None, None


check = h.Check("log")
work = h.workdir()
INSTALLER = h.ask_wine("winepath", "-w", h.INSTALLER)
h.stop_all()
h.clean_install()
logs = h.unix_path("C:\\") / "vardo-logs"
shutil.rmtree(logs, ignore_errors=True)
logs.mkdir()
startup_windows = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\StartUp"
startup = h.unix_path(startup_windows)
startup.mkdir(parents=True, exist_ok=True)
win_ini = h.unix_path(r"C:\windows\win.ini")
win_ini_before = win_ini.read_bytes() if win_ini.exists() else None
amp_folder = "C:\\Users\\Public\\x&md %PUBLIC%\\pwned&"
made = [h.unix_path(r"C:\windows\system32\vardo-log.cmd"), logs, startup / "vardo.cmd", startup / "vardo-quebra.cmd"]

print("-- started with a user's rights: the user's process opens the asked log, the elevated copy writes "
      "through its handle", flush=True)
CASES = [
    # what it is, /LOG=, the file it names (Unix), extra arguments, exit code
    ("a system file", r"C:\windows\win.ini", win_ini, [], 0),
    ("a new file in system32", r"C:\windows\system32\vardo-log.cmd", made[0], [], 0),
    ("a \\\\?\\ path", r"\\?\C:\vardo-logs\prefixo.log", logs / "prefixo.log", [], 0),
    ("a file's stream", r"C:\vardo-logs\fluxo.log:fluxo", logs / "fluxo.log:fluxo", [], 0),
    ("the StartUp folder, a folder with & and %", startup_windows + r"\vardo.cmd", made[2],
     ["/DIR=" + amp_folder], 0),
]
try:
    for what, log, path, extra, expected in CASES:
        h.clean_install()
        before = len(lines_of(path))
        code, trace = traced("limited", "/S", *extra, "/LOG=" + log)
        lines = lines_of(path)[before:]
        copy, parent = parent_named(lines)
        opened = writers(trace, log.rsplit("\\", 1)[1])
        check.that(code == expected, f"{what}: exit code {expected} ({code}, {lines[-2:]})")
        check.that(copy is not None and copy != parent and opened == {parent},
                   f"{what}: opened by the user's process alone ({sorted(opened)}), the elevated copy ({copy}) "
                   f"writes through the handle of its parent ({parent})")
        check.that(any(STAMP.match(l) and int(STAMP.match(l).group(1)) == copy and "C\u00f3digo de sa\u00edda: 0" in l
                       for l in lines), f"{what}: the copy's lines are there, its exit code last ({lines[-1:]})")
    # The StartUp case's install line holds the folder as given; it is one line like every other.
    lines = lines_of(made[2])
    check.that(any(l.endswith("Pasta de instala\u00e7\u00e3o: " + amp_folder) for l in lines),
               f"the folder with & is named as it is ({[l for l in lines if 'Pasta' in l]})")
    shutil.rmtree(h.unix_path(amp_folder), ignore_errors=True)

    print("-- a value with a line break stays on its line", flush=True)
    for extra, expected in [(["/DIR=C:\\Users\\Public\\y\r\nmd %PUBLIC%\\pwned2"], 161), (["/X\nmd", "%PUBLIC%"], 1639)]:
        shown = repr(extra[0][:10])
        code, _ = traced("limited", "/S", *extra, "/LOG=" + startup_windows + "\\vardo-quebra.cmd")
        lines = lines_of(made[3])
        refused = [l for l in lines if "\\x0A" in l]
        check.that(code == expected and lines and all(STAMP.match(l) for l in lines),
                   f"{shown}: refused ({code}), every line of the asked log begins with its stamp ({lines})")
        check.that(len(refused) == 1 and "md" in refused[0].split("\\x0A", 1)[1],
                   f"{shown}: the refusal names the value with its break escaped ({refused})")
        made[3].unlink(missing_ok=True)

    print("-- a refusal reaches the asked log; a log that cannot be opened says why in the default one",
          flush=True)
    code, _ = traced("run", "/S", "/X", r"/LOG=C:\vardo-logs\recusa.log")
    lines = lines_of(logs / "recusa.log")
    check.that(code == 1639 and any("Argumento desconhecido: /X" in l for l in lines),
               f"exit code 1639, the asked log names the argument ({code}, {lines})")
    default = h.temp_folder() / h.INSTALLER_LOG
    for log in (r"C:\nenhuma pasta\vardo.log", r"\\.\NUL"):
        h.clean_install()
        before = len(lines_of(default))
        code, trace = traced("limited", "/S", "/LOG=" + log)
        lines = lines_of(default)[before:]
        user = [l for l in lines if (NOT_OPENED + log + ": ") in l]
        copy = [l for l in lines if NOT_FROM_PARENT in l]
        check.that(code == 1622 and (h.install_folder() / "Vardo_Scan.exe").is_file(),
                   f"{log}: installed, exit code 1622 ({code})")
        check.that(len(user) == 1 and len(copy) == 1 and STAMP.match(user[0]).group(1) != STAMP.match(copy[0]).group(1),
                   f"{log}: the user's process says why, the elevated copy that it received no log ({lines[:2]})")
        tried = writers(trace, log.rsplit("\\", 1)[1])
        check.that(bool(user) and tried == {int(STAMP.match(user[0]).group(1))},
                   f"{log}: only the user's process tried the path ({sorted(tried)})")

    print("-- a copy started by hand with a made-up handle opens nothing it was given", flush=True)
    h.clean_install()
    before = len(lines_of(default))
    code, trace = traced("run", "/ELEVADO:999999", "/S", r"/LOG=C:\vardo-logs\forjado.log")
    lines = lines_of(default)[before:]
    check.that(code == 1622 and not (logs / "forjado.log").exists() and not writers(trace, "forjado.log"),
               f"installed, exit code 1622, the path never opened ({code})")
    check.that(any(NOT_FROM_PARENT in l for l in lines), f"the default log says why ({lines[:1]})")
finally:
    if win_ini_before is not None:
        win_ini.write_bytes(win_ini_before)
    for path in made:
        if path.is_dir():
            shutil.rmtree(path, ignore_errors=True)
        elif path.exists():
            path.unlink()
    shutil.rmtree(h.unix_path(amp_folder), ignore_errors=True)
h.clean_install()
check.done()
