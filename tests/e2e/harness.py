"""Drives Windows programs under Wine and Xvfb for the end-to-end tests: start, look, click, wait."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
WIN64 = pathlib.Path(os.environ.get("WIN64", ROOT / "build" / "out" / "win64"))
# The program under test and the probe may come from another build (the 32-bit runs name them);
# the payload is the one the installer's own build archived.
INSTALLER = pathlib.Path(os.environ.get("E2E_INSTALLER", WIN64 / "Instala_Vardo_Scan.exe"))
PROBE = pathlib.Path(os.environ.get("E2E_PROBE", WIN64 / "e2e_probe.exe"))
PAYLOAD = ROOT / "build" / INSTALLER.parent.name / "payload" / "vardoscan.sbk"
CP = "cp1252"

# WINEARCH=win32 (as scripts/wine-env reads it): the 32-bit Wine of scripts/wine32 and its own prefix.
WINE32 = os.environ.get("WINEARCH") == "win32"
WINE = [str(ROOT / "scripts" / "wine32")] if WINE32 else ["wine"]
WINESERVER = [*WINE, "--server"] if WINE32 else ["wineserver"]


def wine_env():
    env = dict(os.environ)
    place = ROOT / "build" / ("wine32" if WINE32 else "wine")
    env.setdefault("WINEPREFIX", str(place / "prefix"))
    env["HOME"] = env.get("WINE_HOME", str(place / "home"))
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    # The Windows programs' ANSI code page is 1252, as on the systems the product is for; Wine takes
    # it from a UTF-8 locale.
    env["LANG"] = "C.UTF-8"
    env.pop("LC_ALL", None)
    return env


ENV = wine_env()
PREFIX = pathlib.Path(ENV["WINEPREFIX"])

# The installer window, in its client coordinates: the middle of the "INSTALAR" button, the close
# button at the right end of the title strip, and a point of the completion panel's black strip that
# shows the install folder.
INSTALAR = (263, 210)
CLOSE = (509, 14)
PANEL_STRIP = (5, 236)
# Where the demo product installs; the log the demo product writes in %TEMP% each time it starts; the
# installer's own log there.
INSTALL_FOLDER = r"C:\Program Files\Belmo Sistemas\VardoScan"
PRODUCT_LOG = "vardo_scan.log"
INSTALLER_LOG = "Instala_Vardo_Scan.log"


def run(*args, check=True, timeout=60):
    # Output goes through files, not pipes: processes that Wine starts on the side (its services)
    # inherit the handles and would hold a pipe open long after the program has ended.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([str(a) for a in args], env=ENV, stdout=out, stderr=err, timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        text = out.read().decode(CP, errors="replace")
        if check and code != 0:
            raise AssertionError(f"{args} failed ({code}): {err.read().decode(errors='replace')}")
        return text


def run_code(*args, timeout=60):
    with tempfile.TemporaryFile() as out:
        code = subprocess.run([str(a) for a in args], env=ENV, stdout=out, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
        out.seek(0)
        return code, out.read().decode(CP, errors="replace").strip()


def start(exe=INSTALLER, *args, cwd=None):
    return subprocess.Popen([*WINE, str(exe), *map(str, args)], env=ENV, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def probe(*args):
    return run_code(*WINE, PROBE, *args)


def start_probed(mode, exe=INSTALLER, *args):
    """Starts exe through the probe ("run": with this prefix's full rights, as a deployment tool does;
    "limited": with the limited half of the split token, as a double click does). Returns the probe's
    process and the file it prints exe's whole exit code to: Wine hands Linux only its lowest 8 bits."""
    out = tempfile.TemporaryFile()  # a file, not a pipe: see run
    return subprocess.Popen([*WINE, PROBE, mode, exe, *map(str, args)], env=ENV, stdout=out,
                            stderr=subprocess.DEVNULL), out


def start_line(line):
    """Starts the Windows command line line (program and arguments, as a deployment tool writes it)
    through the probe, exactly as written. Returns as start_probed does."""
    out = tempfile.TemporaryFile()
    return subprocess.Popen([*WINE, PROBE, "line"], env={**ENV, "E2E_COMMAND_LINE": line}, stdout=out,
                            stderr=subprocess.DEVNULL), out


def probed_code(out):
    """The exit code the probe printed; anything else (it could not start the program) as it is."""
    out.seek(0)
    printed = out.read().decode().strip()
    out.close()
    return int(printed) if printed.isdigit() else printed


class Window:
    def __init__(self, line):
        f = line.split()
        self.pid = int(f[0])
        self.style, self.exstyle = int(f[1], 16), int(f[2], 16)
        self.left, self.top, self.right, self.bottom = map(int, f[3:7])
        self.visible, self.topmost = f[7] == "1", f[8] == "1"
        self.width, self.height = self.right - self.left, self.bottom - self.top

    def at(self, x, y):
        """Screen point of a point of the window's client area (the window has no frame)."""
        return self.left + x, self.top + y


def find_window(title="_Finstall", timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        rc, out = probe("window", title)
        if rc == 0 and out:
            w = Window(out)
            if w.visible:
                return w
        time.sleep(0.3)
    return None


def window_gone(title="_Finstall"):
    """Whether no window has the title: the probe found none (it exits 1). A probe that gives no answer
    (on a loaded machine Wine can fail to start it, or it ends with nothing printed) is asked again,
    rather than read as the window gone."""
    for _ in range(5):
        rc, out = probe("window", title)
        if rc == 0 and out:
            return False
        if rc == 1 and not out:
            return True
        time.sleep(0.5)
    return True


def dialogs():
    return probe("dialogs")[1].splitlines()


def wait_dialog(text, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for line in dialogs():
            if text in line:
                return line
        time.sleep(0.3)
    return None


def screen_size():
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", out)
    return int(m.group(1)), int(m.group(2))


def screenshot(path):
    subprocess.run(["import", "-window", "root", str(path)], check=True, timeout=30)
    return path


def pixel(png, x, y):
    out = subprocess.run(["convert", str(png), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"\((\d+),(\d+),(\d+)", out)
    if m:
        return tuple(int(v) for v in m.groups())
    named = {"black": (0, 0, 0), "white": (255, 255, 255), "red": (255, 0, 0)}
    return named.get(out.strip(), out.strip())


# The product logo in the window's client coordinates (Image2 at 129,63 in the main panel, which the
# window's creation moves to its corner), its size, and the panel's colour around it. The panel's
# caption "W_MAIN" is drawn centred in the panel, behind the logo: the logo must hide it.
LOGO = (129, 63, 270, 104)
PANEL = (2, 27, 34)
# The maker's logo (Image3) and the product's icon (Image4) on the main panel, as LOGO is given.
MAKER_LOGO = (11, 238, 114, 30)
ICON = (456, 222, 48, 48)


def pixels(png, *crop):
    """A picture's pixels as RGBA bytes, or those of the rectangle crop (x, y, width, height) of it."""
    area = ["-crop", "{2}x{3}+{0}+{1}".format(*crop), "+repage"] if crop else []
    return subprocess.run(["convert", str(png), *area, "-depth", "8", "rgba:-"], capture_output=True,
                          check=True).stdout


def logo_differences(shot, window, picture, tolerance=2, where=LOGO):
    """The points of the logo's rectangle (or of where: x, y, width, height, another picture's on the
    main panel) where the screenshot shows something other than the picture laid on the main panel's
    colour, as (x, y, seen, expected) in the picture's coordinates: where the panel's caption shows
    through the logo, for one. A transparent or partly transparent point counts the panel's colour
    behind it; tolerance allows for the rounding of Windows' blend."""
    x, y, width, height = where
    seen = pixels(shot, *window.at(x, y), width, height)
    own = pixels(picture)
    if len(own) != width * height * 4:
        raise AssertionError(f"{picture} is not {width} x {height} pixels")
    differences = []
    for i in range(0, len(own), 4):
        a = own[i + 3]
        expected = tuple((own[i + c] * a + PANEL[c] * (255 - a) + 127) // 255 for c in range(3))
        got = tuple(seen[i:i + 3])
        if any(abs(g - e) > tolerance for g, e in zip(got, expected)):
            differences.append((i // 4 % width, i // 4 // width, got, expected))
    return differences


def differences_text(differences):
    """The differences found in a few words: how many, where, and the first ones."""
    if not differences:
        return "none"
    xs, ys = [d[0] for d in differences], [d[1] for d in differences]
    first = ", ".join(f"{x},{y}: {got} for {expected}" for x, y, got, expected in differences[:3])
    return f"{len(differences)} points in {min(xs)},{min(ys)}-{max(xs)},{max(ys)} ({first} ...)"


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=30)


def click(x, y):
    xdo("mousemove", x, y)
    time.sleep(0.2)
    xdo("click", 1)


def drag(x, y, dx, dy):
    xdo("mousemove", x, y)
    time.sleep(0.2)
    xdo("mousedown", 1)
    time.sleep(0.3)
    for i in range(1, 6):
        xdo("mousemove", x + dx * i // 5, y + dy * i // 5)
        time.sleep(0.1)
    xdo("mouseup", 1)
    time.sleep(0.5)


def wait_exit(proc, timeout=20):
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def signal_installers(sig, name="Instala_Vardo_Scan.exe"):
    """Sends sig to every process of this prefix that runs the installer (SIGKILL: at once, as a power
    cut would; SIGSTOP and SIGCONT: frozen where it stands, then going on). Returns how many."""
    ours = ("WINEPREFIX=" + ENV["WINEPREFIX"]).encode()
    sent = 0
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and name.encode() in (entry / "cmdline").read_bytes() \
                    and ours in (entry / "environ").read_bytes().split(b"\0"):
                os.kill(int(entry.name), sig)
                sent += 1
        except OSError:
            pass
    return sent


def stop_all():
    """Ends every Windows process of the prefix (the prefix itself stays)."""
    subprocess.run([*WINESERVER, "-k"], env=ENV, capture_output=True)
    subprocess.run([*WINESERVER, "-w"], env=ENV, capture_output=True, timeout=60)


def ask_wine(*args):
    """The output of a small Wine command (winepath, cmd's echo). Such a command may exit with nothing
    printed while another program of the prefix ends, so it is asked again before the run gives up."""
    for attempt in range(5):
        with tempfile.TemporaryFile() as out:  # a file, not a pipe: see run
            code = subprocess.run([*WINE, *args], env=ENV, stdout=out, stderr=subprocess.DEVNULL, timeout=60).returncode
            out.seek(0)
            text = out.read().decode(CP, errors="replace").strip()
        if code == 0 and text and "%" not in text:
            return text
        time.sleep(0.5 * (attempt + 1))
    raise RuntimeError(f"wine {' '.join(args)} gave no answer (exit {code}, output {text!r})")


def unix_path(windows_path):
    """The Unix path of a Windows path of the prefix, found as Wine finds it, without asking Wine: the
    drive through the prefix's dosdevices link, then each name as it is on disk (Windows names ignore
    case), or as written when nothing of that name is there yet."""
    m = re.match(r"([A-Za-z]):(?:[\\/]|$)(.*)", windows_path)
    if not m:
        return pathlib.Path(ask_wine("winepath", "-u", windows_path))
    link = PREFIX / "dosdevices" / (m.group(1).lower() + ":")
    target = os.readlink(link)
    path = pathlib.Path(target) if os.path.isabs(target) else link
    for name in (n for n in re.split(r"[\\/]", m.group(2)) if n):
        if not (path / name).exists() and path.is_dir():
            name = next((e for e in os.listdir(path) if e.lower() == name.lower()), name)
        path = path / name
    return path


def windows_value(expression):
    """What Wine's cmd makes of an expression such as %TEMP%."""
    return ask_wine("cmd", "/c", "echo " + expression)


def prefix_registry_value(hive, section, name):
    """A text value as the prefix's registry file (user.reg or system.reg) holds it, or None. Wine
    writes the file when the prefix's server ends, so a value changed since then is not there yet."""
    try:
        text = (PREFIX / hive).read_text(encoding="utf-8", errors="replace")
    except OSError:  # a prefix whose server has not ended yet has written none
        return None
    head = re.search(r"^\[" + re.escape(section.replace("\\", "\\\\")) + r"\][^\n]*\n", text, re.M)
    if not head:
        return None
    end = text.find("\n\n", head.end())
    block = text[head.end():end if end >= 0 else len(text)]
    m = re.search(r'^"' + re.escape(name) + r'"=(?:str\(2\):)?"((?:[^"\\]|\\.)*)"', block, re.M)
    return re.sub(r"\\(.)", r"\1", m.group(1)) if m else None


def prefix_folder(hive, section, name, expression):
    """A folder of the prefix from its registry file; Wine's own answer when the file has no plain
    value (one that names other variables, or none at all)."""
    value = prefix_registry_value(hive, section, name)
    return value if value and "%" not in value else windows_value(expression)


def temp_folder():
    return unix_path(prefix_folder("user.reg", "Environment", "TEMP", "%TEMP%"))


def desktop_windows_path():
    """The desktop the installer's shortcut goes on: the one every user of the machine sees."""
    public = prefix_folder("system.reg", r"Software\Microsoft\Windows NT\CurrentVersion\ProfileList", "Public",
                           "%PUBLIC%")
    return public + "\\Desktop"


def desktop_folder():
    return unix_path(desktop_windows_path())


REG_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion"


def set_program_files(value):
    run(*WINE, "reg", "add", REG_KEY, "/v", "ProgramFilesDir", "/d", value, "/f")


def program_files():
    out = run(*WINE, "reg", "query", REG_KEY, "/v", "ProgramFilesDir")
    m = re.search(r"ProgramFilesDir\s+REG_\w+\s+(.*)", out)
    return m.group(1).strip()


def install_folder():
    return unix_path(INSTALL_FOLDER)


def boot_prefix():
    """Starts the prefix's session when none runs. Its start carries out what an uninstaller left for
    the next start (as Windows does at boot), so it must come before a test lays out files that such
    a removal could take. The lookups of the prefix's folders above no longer start one."""
    run_code(*WINE, "winepath", "-u", "C:\\")


def clean_install():
    boot_prefix()
    folder = unix_path(INSTALL_FOLDER.rsplit("\\", 1)[0])
    shutil.rmtree(folder, ignore_errors=True)
    lnk = desktop_folder() / "Vardo Scan.lnk"
    if lnk.exists():
        lnk.unlink()
    log = temp_folder() / PRODUCT_LOG
    if log.exists():
        log.unlink()


def payload_files(tmp_folder):
    return sorted(p.name for p in pathlib.Path(tmp_folder).glob("~fs*.SBK"))


def start_installer():
    """Starts the installer and waits for its window; returns the process, the window (None when it
    did not appear) and the temporary payload files that appeared meanwhile."""
    temp = temp_folder()
    before = set(payload_files(temp))
    proc = start()
    window = find_window()
    return proc, window, set(payload_files(temp)) - before


class Check:
    """Collects failed expectations with their values and reports them all at the end."""

    def __init__(self, name):
        self.name = name
        self.failures = []

    def that(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)
        return ok

    def done(self):
        stop_all()
        if self.failures:
            print(f"{self.name}: {len(self.failures)} failed", flush=True)
            sys.exit(1)
        for made in WORKDIRS:  # a failed test's stay for a look
            shutil.rmtree(made, ignore_errors=True)
        print(f"{self.name}: passed", flush=True)
        sys.exit(0)


WORKDIRS = []


def workdir():
    made = pathlib.Path(tempfile.mkdtemp(prefix="e2e-", dir=ROOT / "build"))
    WORKDIRS.append(made)
    return made


def reg_value(key, name):
    """The value's text, or None when it is missing. Wine's reg may also end with nothing said while
    another program of the prefix ends: a missing value or key says so, so only a silent failure is
    asked again."""
    for attempt in range(5):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:  # files, not pipes: see run
            code = subprocess.run([*WINE, "reg", "query", key, "/v", name], env=ENV, stdout=out, stderr=err,
                                  timeout=60).returncode
            out.seek(0)
            err.seek(0)
            text, said = out.read().decode(CP, errors="replace"), err.read().strip()
        if code == 0 or text.strip() or said:
            break
        time.sleep(0.5 * (attempt + 1))
    m = re.search(re.escape(name) + r"\s+REG_\w+\s+(.*)", text) if code == 0 else None
    return m.group(1).strip() if m else None


def set_reg_value(key, name, value):
    """Sets a text value, or removes it when value is None. Like a query, reg add may end with nothing
    said while another program of the prefix ends: only such a silent failure is tried again."""
    if value is None:
        run_code(*WINE, "reg", "delete", key, "/v", name, "/f")
        return
    for attempt in range(5):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:  # files, not pipes: see run
            code = subprocess.run([*WINE, "reg", "add", key, "/v", name, "/d", value, "/f"], env=ENV, stdout=out,
                                  stderr=err, timeout=60).returncode
            err.seek(0)
            said = err.read().decode(errors="replace").strip()
        if code == 0:
            return
        if said:
            break
        time.sleep(0.5 * (attempt + 1))
    raise AssertionError(f"reg add {key} /v {name} failed ({code}): {said}")


def payload_archive():
    return PAYLOAD


def installer_with_payload(work, damage):
    """A copy of the installer whose payload archive damage(bytes) has changed in place (same length)."""
    exe = bytearray(INSTALLER.read_bytes())
    archive = payload_archive().read_bytes()
    at = exe.find(archive)
    assert at > 0 and exe.find(archive, at + 1) < 0, "the payload is carried once, as it is"
    changed = bytes(damage(bytearray(archive)))
    assert len(changed) == len(archive)
    exe[at:at + len(archive)] = changed
    folder = pathlib.Path(tempfile.mkdtemp(prefix="installer-", dir=work))
    copy = folder / INSTALLER.name
    copy.write_bytes(exe)
    return copy


def completion_panel_in(shot, w):
    """Whether the screenshot shows the completion panel's black install-folder strip in window w."""
    return pixel(shot, *w.at(*PANEL_STRIP)) == (0, 0, 0)


def completion_panel_shown(w, work, tries=1):
    """Whether the completion panel is on screen now (looked at up to tries times)."""
    for _ in range(tries):
        if completion_panel_in(screenshot(work / "panel.png"), w):
            return True
        time.sleep(0.1)
    return False


def product_log():
    """The lines the demo product wrote, one each time it started."""
    log = temp_folder() / PRODUCT_LOG
    return log.read_text(errors="replace").splitlines() if log.exists() else []


def wait_product_log(timeout=5.0):
    """The product's log once it has a line (the product started), or as it is after timeout seconds."""
    end = time.time() + timeout
    while not product_log() and time.time() < end:
        time.sleep(0.1)
    return product_log()
