#!/usr/bin/env python3
"""scripts/package as makers run it: runs at once, a run that fails, what makes the bytes of an
installer, its command line and its steps, where the installers may go, a full disk and Ctrl-C. Native: it packages small products and compares the installers' bytes, nothing runs them
(test_e2e_package installs one under Wine)."""
import os
import re
import pathlib
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "scripts" / "package"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def product(folder, name, files):
    """A product's description and its files ({relative path: bytes}), all with one old time."""
    (folder / "dist").mkdir(parents=True)
    for path, data in files.items():
        (folder / "dist" / path).parent.mkdir(parents=True, exist_ok=True)
        (folder / "dist" / path).write_bytes(data)
    (folder / "product.ini").write_text(f"[product]\nname = {name}\nexe = {name}.exe\nmaker = Acme Ltda\n"
                                        f"folder = {name}\nwindow = {name} #1\nversion = 1.2.3.4\nfiles = dist\n")
    for path in folder.rglob("*"):
        os.utime(path, (1700000000, 1700000000))
    return folder / "product.ini"


def package(description, out, *extra):
    return subprocess.Popen([PACKAGE, description, "--out", out, *extra], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(p):
    stdout, stderr = p.communicate(timeout=900)
    return p.returncode, stdout, stderr


def installer(out, name):
    """The bytes of both installers, None for one that is missing."""
    paths = (out / "win32" / f"Instala_{name}.exe", out / "win64" / f"Instala_{name}.exe")
    return tuple(p.read_bytes() if p.is_file() else None for p in paths)


def link_time(exe):
    data = exe.read_bytes()
    return struct.unpack_from("<I", data, struct.unpack_from("<I", data, 60)[0] + 8)[0]


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    a = product(work / "a", "Alfa", {"Alfa.exe": b"MZ alfa", "docs/leia.txt": b"alfa\r\n" * 1000})
    b = product(work / "b", "Beta", {"Beta.exe": b"MZ beta", "dados.bin": bytes(range(256)) * 64})

    code, _, err = finish(package(a, work / "alone"))
    check(code == 0, f"a product is packaged ({err.strip()[-300:]})")
    alone = installer(work / "alone", "Alfa")
    for flavour in ("win32", "win64"):
        exe = work / "alone" / flavour / "Instala_Alfa.exe"
        check(link_time(exe) == 0, f"{flavour}: the installer carries no link time")
        check(link_time(ROOT / "build" / "out" / flavour / "Desinstalar.exe") == 0, f"{flavour}: nor does the uninstaller")

    print("-- two runs at once, in one checkout", flush=True)
    runs = [package(a, work / "outA"), package(b, work / "outB")]
    (code_a, _, err_a), (code_b, _, err_b) = finish(runs[0]), finish(runs[1])
    check(code_a == 0 and code_b == 0, f"both succeed ({err_a.strip()[-200:]} {err_b.strip()[-200:]})")
    check(installer(work / "outA", "Alfa") == alone, "the first run's folder holds its own installers, as made alone")
    check(sorted(p.name for p in (work / "outB").rglob("*")) == ["Instala_Beta.exe", "Instala_Beta.exe", "win32", "win64"],
          "the second run's folder holds only its own")
    check(not list((ROOT / "build").glob("package.*")), "no work folder is left behind")

    print("-- what the bytes of an installer are a function of", flush=True)
    shutil.copytree(work / "a", work / "elsewhere" / "a")  # copytree keeps the files' times
    code, _, err = finish(package(work / "elsewhere" / "a" / "product.ini", work / "outE"))
    check(code == 0 and installer(work / "outE", "Alfa") == alone, f"the same product in another folder: the same bytes ({err.strip()[-200:]})")
    shutil.rmtree(work / "a" / "dist" / "docs")  # its only file: an empty folder would be refused
    code, _, _ = finish(package(a, work / "outR"))
    removed = installer(work / "outR", "Alfa")
    check(code == 0 and None not in removed and removed != alone, "a file removed: another installer")
    (work / "a" / "dist" / "antigo.txt").write_bytes(b"old")
    os.utime(work / "a" / "dist" / "antigo.txt", (1000000000, 1000000000))  # as cp -p, tar and unzip give
    code, _, _ = finish(package(a, work / "outO"))
    check(code == 0 and installer(work / "outO", "Alfa") not in (alone, removed), "a file added with an older time: another")

    print("-- a run that fails leaves nothing in DIR", flush=True)
    hostile = work / "hostile.ini"
    hostile.write_text(a.read_text().replace("files = dist", f"files = {work / 'a' / 'dist'}").replace("folder = Alfa", "folder = CON"))
    code, out, err = finish(package(hostile, work / "outH"))
    check(code == 1 and err.startswith(f"package: {hostile}:5: ") and len(err.splitlines()) == 1 and ".exe" not in out
          and not (work / "outH").exists(), f"a faulty description: one line, exit 1, no DIR made ({err.strip()})")
    ro = work / "ro"
    ro.mkdir()
    r = subprocess.run(["unshare", "--mount", "--map-root-user", "sh", "-c",
                        'mount -t tmpfs -o ro tmpfs "$1" && exec "$2" "$3" --out "$1"', "-", ro, PACKAGE, a],
                       capture_output=True, text=True, timeout=900)
    check(r.returncode == 1 and r.stderr.startswith("package: ") and "cannot write" in r.stderr and ".exe" not in r.stdout,
          f"an output folder on a read-only mount: exit 1 and no path printed ({r.stderr.strip()})")
    (work / "wrong.pass").write_text("not the password\r\n")
    (work / "right.pass").write_text("senha\r\n")  # written on Windows: the line ends in CR LF
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Acme Ltda",
                    "-keyout", work / "key.pem", "-out", work / "cert.pem"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", work / "key.pem", "-in", work / "cert.pem",
                    "-out", work / "cert.pfx", "-passout", "pass:senha"], check=True, capture_output=True)
    code, out, err = finish(package(a, work / "outS", "--sign", work / "cert.pfx", "--password-file", work / "wrong.pass"))
    check(code == 1 and ".exe" not in out and not (work / "outS").exists(),
          f"a signing that cannot be: exit 1, no DIR made ({err.strip()})")
    code, out, err = finish(package(a, work / "outS", "--sign", work / "cert.pfx", "--password-file", work / "right.pass"))
    check(code == 0 and out.count("(signed and verified)") == 2 and re.search(r"^package: sign +\d+\.\d s$", out, re.M),
          f"a password file with CR LF signs, the step's time printed ({err.strip()})")

    print("-- the command line, and where the installers go", flush=True)
    # Each mistake: the arguments after scripts/package, the exit code and words of its one line.
    mistakes = [
        ("--out without a value", [a, "--out"], 2, "package: --out needs a value"),
        ("an unknown option", [a, "--outt", work / "x"], 2, "package: unknown option --outt"),
        ("two descriptions", [a, b], 2, "package: one description at a time"),
        ("a password file without --sign", [a, "--password-file", work / "right.pass"], 2, "goes with --sign"),
        ("a description that is not there", [work / "nowhere.ini"], 1, "nowhere.ini: no such file"),
        ("DIR the files folder itself", [a, "--out", work / "a" / "dist"], 1, "is inside the files folder"),
        ("DIR inside the files folder", [a, "--out", work / "a" / "dist" / "out"], 1, "is inside the files folder"),
        ("the files folder inside DIR", [a, "--out", work], 1, "is inside the output folder"),
    ]
    for what, args, want, words in mistakes:
        before = sorted(work.rglob("*"))
        r = subprocess.run([PACKAGE, *args], capture_output=True, text=True, timeout=900)
        lines = r.stderr.strip().splitlines()
        check(r.returncode == want and lines and words in lines[0] and "line " not in r.stderr
              and (want == 2 or len(lines) == 1) and sorted(work.rglob("*")) == before,
              f"{what}: exit {want}, said in one line, nothing made ({r.stderr.strip()}; exit {r.returncode})")
    (work / "outF" / "win64" / "Instala_Alfa.exe").mkdir(parents=True)
    r = subprocess.run([PACKAGE, a, "--out", work / "outF"], capture_output=True, text=True, timeout=900)
    check(r.returncode == 1 and "win64/Instala_Alfa.exe is a folder, where the installer goes" in r.stderr
          and not any((work / "outF" / "win64" / "Instala_Alfa.exe").iterdir())
          and not (work / "outF" / "win32" / "Instala_Alfa.exe").exists(),
          f"a folder where an installer goes: refused, nothing put in place ({r.stderr.strip()})")
    r = subprocess.run([PACKAGE, a, f"--out={work / 'outEq'}"], capture_output=True, text=True, timeout=900)
    steps = [line.split()[1] for line in r.stdout.splitlines() if re.fullmatch(r"package: \w+ +\d+\.\d s", line)]
    check(r.returncode == 0 and installer(work / "outEq", "Alfa") == installer(work / "outO", "Alfa"), f"--out=DIR is taken ({r.stderr.strip()})")
    check(steps == ["build", "check", "archive", "window", "join"], f"each step is printed with its time ({r.stdout.strip()})")
    tiny = work / "tiny"
    tiny.mkdir()
    r = subprocess.run(["unshare", "--mount", "--map-root-user", "sh", "-c",
                        'mount -t tmpfs -o size=64k tmpfs "$1" && exec "$2" "$3" --out "$1"', "-", tiny, PACKAGE, a],
                       capture_output=True, text=True, timeout=900)
    check(r.returncode == 1 and len(r.stderr.strip().splitlines()) == 1 and "is the disk full?" in r.stderr
          and "Traceback" not in r.stderr, f"a full disk: one line that says so ({r.stderr.strip()})")
    # The work folder's disk full: build/ a small file system of its own, its folders bound into it.
    fill = work / "fill"
    (fill / "real").mkdir(parents=True)
    product(fill, "Cheio", {"Cheio.exe": b"MZ", "dados.bin": os.urandom(3 << 20)})
    r = subprocess.run(["unshare", "--mount", "--map-root-user", "sh", "-c", """
        build=$1/build real=$2; shift 2
        mount --bind "$build" "$real" && mount -t tmpfs -o size=1m tmpfs "$build" || exit 9
        for d in "$real"/* "$real"/.lock; do
          [ -e "$d" ] || continue
          if [ -d "$d" ]; then mkdir "$build/${d##*/}"; else : >"$build/${d##*/}"; fi
          mount --bind "$d" "$build/${d##*/}" || exit 9
        done
        exec "$@" """, "-", ROOT, fill / "real", PACKAGE, fill / "product.ini", "--out", fill / "out"],
                       capture_output=True, text=True, timeout=900)
    check(r.returncode == 1 and len(r.stderr.strip().splitlines()) == 1 and "No space left on device" in r.stderr
          and not (fill / "out").exists(), f"the work folder's disk full: one line that says so ({r.stderr.strip()})")

    print("-- Ctrl-C", flush=True)
    # The keys come while the pictures are drawn: ImageMagick, found on the PATH, says it has started
    # and waits, so that the run is in the middle of its work whatever the machine's speed.
    shims, started = work / "shims", work / "drawing"
    shims.mkdir()
    (shims / "convert").write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >"{started}"\nexec sleep 120\n')
    (shims / "convert").chmod(0o755)
    p = subprocess.Popen([PACKAGE, a, "--out", work / "outC"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=dict(os.environ, PATH=f"{shims}:{os.environ['PATH']}"),
                         start_new_session=True)  # a terminal's Ctrl-C reaches its whole group
    for _ in range(600):
        if started.exists() or p.poll() is not None:
            break
        time.sleep(0.1)
    if started.exists():
        os.killpg(p.pid, signal.SIGINT)
    out, err = p.communicate(timeout=300)
    # The run's own work folder, named in the picture it was drawing.
    drawn = started.read_text().splitlines() if started.exists() else []
    marker = str(ROOT / "build" / "package.")
    own = {"package." + a.split(marker, 1)[1].split("/")[0] for a in drawn if marker in a}
    check(len(own) == 1 and p.returncode == 130 and not err.strip()
          and not any((ROOT / "build" / folder).exists() for folder in own) and not (work / "outC").exists(),
          f"quiet: exit 130, nothing said, no work folder {own} or DIR left (exit {p.returncode}; {out}{err})")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("passed")
