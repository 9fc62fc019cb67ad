#!/usr/bin/env python3
"""scripts/package --sign as makers get it wrong: each fault of the certificate or its password is one
line naming its cause, before anything is built or made in DIR; and the files that can sign do, their
password never on a command line. The certificates are made here with openssl."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "scripts" / "package"
SIGNING = ROOT / "tools" / "signing.py"
PASSWORD = "senha secreta 42"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def openssl(*args):
    subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True)


def pfx(out, key, cert, password=PASSWORD, *extra):
    openssl("pkcs12", "-export", *(["-inkey", key] if key else []), *(["-in", cert] if cert else []), *extra,
            "-out", out, "-passout", f"pass:{password}")
    return out


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    key, cert = work / "key.pem", work / "cert.pem"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Acme Ltda",
            "-keyout", key, "-out", cert)
    openssl("x509", "-in", cert, "-outform", "DER", "-out", work / "cert.cer")
    openssl("req", "-new", "-key", key, "-subj", "/CN=Acme Velha", "-out", work / "old.csr")
    openssl("x509", "-req", "-in", work / "old.csr", "-signkey", key, "-days", "-1", "-out", work / "old.pem")
    openssl("req", "-x509", "-key", key, "-days", "2", "-subj", "/CN=acme.example", "-addext",
            "extendedKeyUsage=serverAuth", "-out", work / "web.pem")
    good = pfx(work / "good.pfx", key, cert)
    whole = good.read_bytes()
    (work / "cut.pfx").write_bytes(whole[:1000])
    changed = bytearray(whole)
    changed[len(whole) // 2] ^= 1
    (work / "changed.pfx").write_bytes(changed)
    (work / "garbage.pfx").write_bytes(b"not a certificate\n" * 40)
    (work / "right.pass").write_text(PASSWORD + "\r\n")  # written on Windows
    (work / "wrong.pass").write_text("not the password\n")
    (work / "empty.pass").write_text("\n")

    # A sound product, so that only the signing can stop the run.
    (work / "dist").mkdir()
    (work / "dist" / "acme.exe").write_bytes(b"MZ")
    (work / "product.ini").write_text("[product]\nname = Acme\nexe = acme.exe\nmaker = Acme Ltda\nfolder = Acme\n"
                                      "window = acme\nversion = 1.0.0.0\nfiles = dist\n")

    # Each fault: the certificate, the password file (None: no --password-file) and words of its line.
    W = work
    faults = [
        ("a wrong password", good, W / "wrong.pass", "wrong.pass is not its password"),
        ("a missing certificate", W / "nowhere.pfx", W / "right.pass", "nowhere.pfx: no such file"),
        ("a folder as the certificate", W / "dist", W / "right.pass", "dist is a folder"),
        ("a missing password file", good, W / "nowhere.pass", "nowhere.pass: no such file; --password-file"),
        ("a file cut short", W / "cut.pfx", W / "right.pass", "cut short: it has 1000 bytes of the"),
        ("a file of other bytes", W / "garbage.pfx", W / "right.pass", "is not a PKCS#12 file (.pfx)"),
        ("a file with one byte changed", W / "changed.pfx", W / "right.pass", "was changed since it was made"),
        ("a PEM certificate", cert, W / "right.pass", "cert.pem is a certificate in PEM form"),
        ("a PEM key", key, W / "right.pass", "key.pem is a private key in PEM form"),
        ("a DER certificate", W / "cert.cer", W / "right.pass", "cert.cer is a certificate alone in DER form"),
        ("a password needed and no password file", good, None, "needs its password: give --password-file"),
        ("a password needed and an empty line", good, W / "empty.pass", "the first line of"),
        ("a password given and not needed", pfx(W / "open.pfx", key, cert, ""), W / "right.pass",
         "has no password, and"),
        ("an expired certificate", pfx(W / "old.pfx", key, W / "old.pem"), W / "right.pass",
         "(CN = Acme Velha) expired on"),
        ("a certificate for web servers", pfx(W / "web.pfx", key, W / "web.pem"), W / "right.pass",
         "is not for code signing (its uses: TLS Web Server Authentication)"),
        ("a certificate without its key", pfx(W / "nokey.pfx", None, cert, PASSWORD, "-nokeys"), W / "right.pass",
         "holds no private key"),
        ("a key without its certificate", pfx(W / "nocert.pfx", key, None, PASSWORD, "-nocerts"), W / "right.pass",
         "holds a private key and no certificate"),
    ]
    for what, certificate, password, words in faults:
        out = work / "out"
        extra = ["--password-file", password] if password else []
        r = subprocess.run([PACKAGE, work / "product.ini", "--out", out, "--sign", certificate, *extra],
                           capture_output=True, text=True, timeout=600)
        lines = r.stderr.strip().splitlines()
        check(r.returncode == 1 and len(lines) == 1 and lines[0].startswith("package: ") and words in lines[0]
              and PASSWORD not in r.stdout + r.stderr and "package: build" not in r.stdout and not out.exists(),
              f"{what}: one line, before the build, nothing made ({r.stderr.strip()}; exit {r.returncode})")

    # What can sign, signs: every program run on the way is recorded, and none is given the password.
    shims = work / "shims"
    shims.mkdir()
    calls = work / "calls.log"
    for tool in ("openssl", "osslsigncode"):
        real = shutil.which(tool)
        (shims / tool).write_text(f'#!/bin/sh\nprintf "%s\\n" "{tool} $*" >>"{calls}"\nexec "{real}" "$@"\n')
        (shims / tool).chmod(0o755)
    env = dict(os.environ, PATH=f"{shims}:{os.environ['PATH']}")
    program = ROOT / "build" / "out" / "win64" / "Vardo_Scan.exe"
    signs = [
        ("a password file written on Windows (CR LF)", good, W / "right.pass"),
        ("a file without a password and no password file", W / "open.pfx", None),
        ("a file with the old algorithms older Windows versions export",
         pfx(W / "legacy.pfx", key, cert, PASSWORD, "-legacy"), W / "right.pass"),
    ]
    for what, certificate, password in signs:
        exe = work / "win64" / "Instala_Acme.exe"
        exe.parent.mkdir(exist_ok=True)
        shutil.copyfile(program, exe)
        calls.unlink(missing_ok=True)
        r = subprocess.run([sys.executable, SIGNING, "sign", *([f"--password-file={password}"] if password else []),
                            "--name", "Instala_Acme", certificate, exe], capture_output=True, text=True, env=env)
        v = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe], capture_output=True, text=True)
        argv = calls.read_text() if calls.exists() else ""
        check(r.returncode == 0 and "Signature verification: ok" in v.stdout and "osslsigncode sign" in argv
              and PASSWORD not in argv and not list(work.glob("win64/*.signed")),
              f"{what}: signed and verified, the password on no command line ({r.stderr.strip()})")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("passed")
