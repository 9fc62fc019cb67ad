"""Measurements of Windows programs under Wine and Xvfb, for the benchmarks (not for tests).

    window_start(exe, title)      seconds from starting exe until its window titled title is visible
    install(exe)                  (seconds from the click on INSTALAR to the completion panel,
                                   peak private memory in bytes of the installer's process meanwhile)
    silent_install(exe, folder)   (seconds of `exe /S` from start to end, peak private memory)
    sbk_extract(archive, folder)  seconds that the Windows sbk.exe takes to extract archive into folder
    WineSession                   keeps Wine's services running, so that every start costs the same

Private memory is the resident anonymous memory (RssAnon in /proc/PID/status) of the Linux process
that runs the Windows program: its heap, stacks and copies, without the pages mapped from files (the
executable's image among them). Its peak is polled every 20 ms.

Run under a display (scripts/with-xvfb) with build/win64 built; Wine's prefix is the tests' own
(build/wine/prefix). bench/startup.py and bench/install_scale.py are built on this module.
"""
import ctypes
import ctypes.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness as h  # noqa: E402

SBK_EXE = h.WIN64 / "sbk.exe"
INSTALL_BUTTON = h.INSTALAR
PANEL_PIXEL = (5, 236)  # black on the completion panel's install-folder strip, never black before


class WineSession:
    """Keeps Wine's services running between runs (with), so that every program pays the same warm start."""

    def __enter__(self):
        if not (h.PREFIX / "drive_c").is_dir():
            subprocess.run([str(ROOT / "scripts" / "wine-prefix")], env=h.ENV, check=True,
                           stdout=subprocess.DEVNULL)
        self.keeper = subprocess.Popen([*h.WINE, "cmd", "/c", "pause"], env=h.ENV, stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        return self

    def __exit__(self, *exc):
        self.keeper.kill()
        h.stop_all()


def visible(title):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True)
    return r.returncode == 0 and r.stdout.strip() != b""


def _kill(proc, exe):
    """Ends the program that proc started and every other process of exe (an elevated copy of the
    installer would outlive the process that started it)."""
    proc.kill()
    proc.wait(timeout=30)
    for pid in windows_processes(exe):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def _end(proc, exe, title):
    _kill(proc, exe)
    while visible(title):  # the window goes with its process
        time.sleep(0.01)


def window_start(exe, title):
    """Seconds from starting exe until a visible window titled title exists; the program is then ended."""
    start = time.perf_counter()
    proc = h.start(exe)
    while not visible(title):
        if time.perf_counter() - start > 60:
            raise RuntimeError(f"{title} never appeared")
        time.sleep(0.005)
    elapsed = time.perf_counter() - start
    _end(proc, exe, title)
    return elapsed


class _Screen:
    """Single pixels of the X screen, read through libX11 (a screenshot per look would cost 0.1 s)."""

    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display (run under scripts/with-xvfb)")
        self.root = x.XDefaultRootWindow(self.display)

    def pixel(self, px, py):
        """The pixel as 0xRRGGBB (24-bit TrueColor, as Xvfb runs)."""
        image = self.x.XGetImage(self.display, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return value & 0xFFFFFF

    def close(self):
        self.x.XCloseDisplay(self.display)


def private_bytes(pid):
    """RssAnon of a Linux process in bytes, or None when it is gone."""
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return None
    m = re.search(r"^RssAnon:\s+(\d+) kB", status, re.M)
    return int(m.group(1)) * 1024 if m else None


def windows_processes(exe):
    """The Linux pids of the processes that run exe under Wine (found by their command lines)."""
    name = pathlib.Path(exe).name.lower().encode()
    pids = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            argv = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if argv[0].lower().replace(b"\\", b"/").endswith(b"/" + name):
            pids.append(int(entry.name))
    return pids


def windows_process(exe, timeout=30):
    """The Linux pid of a process that runs exe (see windows_processes), waited for up to timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        pids = windows_processes(exe)
        if pids:
            return pids[0]
        time.sleep(0.01)
    raise RuntimeError(f"no process runs {exe}")


class PeakPoller:
    """Polls a process's private memory every 20 ms in a thread of its own and keeps the peak."""

    def __init__(self, pid):
        self.pid, self.peak, self._stop = pid, 0, threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            now = private_bytes(self.pid)
            if now is None:
                return
            self.peak = max(self.peak, now)
            time.sleep(0.02)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


def install(exe, timeout=600):
    """Starts the installer exe, presses INSTALAR and waits for the completion panel. Returns (seconds
    from the click to the panel, peak private memory in bytes from the start to the panel). The
    install goes to Wine's C:\\Program Files, which is emptied first; the installer is then ended."""
    h.clean_install()
    proc = h.start(exe)
    # Started with the administrator's rights (as Wine starts every program), the installer installs in
    # its own process.
    poller = PeakPoller(windows_process(exe))
    w = h.find_window(timeout=60)
    if w is None:
        proc.kill()
        raise RuntimeError(f"{exe}: the window never appeared")
    screen = _Screen()
    try:
        bx, by = w.at(*INSTALL_BUTTON)
        px, py = w.at(*PANEL_PIXEL)
        h.xdo("mousemove", bx, by)
        time.sleep(0.3)
        clicked = time.perf_counter()
        h.xdo("click", 1)
        while screen.pixel(px, py) != 0:
            if time.perf_counter() - clicked > timeout:
                raise RuntimeError(f"{exe}: no completion panel after {timeout} s")
            time.sleep(0.02)  # looking more often would take the installer's time on a small machine
        seconds = time.perf_counter() - clicked
    finally:
        screen.close()
        peak = poller.stop()
        _kill(proc, exe)
    return seconds, peak


def silent_install(exe, folder=None):
    """`exe /S` under Wine, its folder emptied first unless folder is None (an upgrade): returns (seconds
    from its start to its end, peak private memory in bytes of the process started, which installs:
    Wine starts it with the administrator's rights, as a deployment tool does)."""
    if folder is not None:
        shutil.rmtree(folder, ignore_errors=True)
    start = time.perf_counter()
    proc = h.start(exe, "/S")
    poller = PeakPoller(windows_process(exe))
    code = proc.wait(timeout=1200)
    seconds = time.perf_counter() - start
    peak = poller.stop()
    if code != 0:
        raise RuntimeError(f"{exe} /S ended with {code}")
    return seconds, peak


def sbk_extract(archive, folder=None):
    """Seconds that sbk.exe extract takes for archive into folder (emptied first, then removed) under
    Wine. By default the folder is on Wine's drive C, the file system that install() writes to."""
    folder = folder or h.PREFIX / "drive_c" / "sbk_extract"
    shutil.rmtree(folder, ignore_errors=True)
    win = lambda p: "Z:" + str(pathlib.Path(p).resolve()).replace("/", "\\")  # noqa: E731
    start = time.perf_counter()
    h.run(*h.WINE, SBK_EXE, "extract", win(archive), win(folder), timeout=1200)
    seconds = time.perf_counter() - start
    shutil.rmtree(folder, ignore_errors=True)
    return seconds
