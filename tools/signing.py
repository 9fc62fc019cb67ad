#!/usr/bin/env python3
"""Checks a maker's code-signing certificate and signs installers with it (scripts/package --sign).

    signing.py check CERT [--password-file FILE]
    signing.py sign CERT [--password-file FILE] --name NAME EXE...

CERT is a PKCS#12 file (.pfx or .p12: the certificate with its private key, as Windows exports
them); its password is the first line of FILE without its LF or CR LF ending, and no password file
means a file that opens without one. check opens CERT as signing will and names the one fault that
stops it, as one line "package: ...", exit 1: a missing, empty or unreadable file, a PEM or DER
certificate or key where the PKCS#12 file goes, a file cut short, changed or of other bytes, a wrong
password, a password needed and not given (or given and not needed), no private key or no
certificate in it, a certificate that is not yet or no longer valid, or one whose stated uses leave
out code signing.
sign checks the same, then signs each EXE through a copy (osslsigncode, SHA-256), checks the
signature against the certificates in CERT and only then puts the signed file in the EXE's place.

The password reaches openssl and osslsigncode on their standard input, never on a command line
(which every user of the machine can read in the process list) nor in a file of ours; no message
holds it.
"""
import argparse
import datetime
import os
import pathlib
import subprocess
import sys
import tempfile

# How to make the one file signing takes from a certificate and its key kept apart in PEM files.
EXPORT = "make one with: openssl pkcs12 -export -in CERT.pem -inkey KEY.pem -out acme.pfx"


class Fault(Exception):
    pass


def read_password(path):
    """The first line of the password file as bytes, without its LF or CR LF; None with no file."""
    if path is None:
        return None
    try:
        data = path.read_bytes()
    except FileNotFoundError:
        raise Fault(f"{path}: no such file; --password-file names the file whose first line is the password of "
                    f"the certificate")
    except IsADirectoryError:
        raise Fault(f"{path} is a folder; --password-file names the file whose first line is the password of "
                    f"the certificate")
    except OSError as e:
        raise Fault(f"{path}: cannot read the password file: {e.strerror}")
    return data.split(b"\n", 1)[0].removesuffix(b"\r")


def openssl(*args, password=None):
    """openssl's answer, the password (bytes; None or empty: none) given on its standard input."""
    given = ("-passin", "stdin") if password else ("-passin", "pass:")
    r = subprocess.run(["openssl", *args, *given], input=(password + b"\n") if password else b"",
                       capture_output=True)
    return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")


def open_sealed(cert, password):
    """Whether the password unseals CERT's certificates or its key, the file's MAC unchecked."""
    for legacy in ((), ("-legacy",)):
        for part in (("-nokeys",), ("-nocerts", "-passout", "pass:x")):  # a change spoils one of the two
            if openssl("pkcs12", *legacy, "-in", str(cert), "-nomacver", *part, password=password)[0] == 0:
                return True
    return False


def open_pkcs12(cert, password, *what):
    """openssl pkcs12's output for CERT (-nokeys, -clcerts, ...), or why it cannot open it: "password"
    when the password is not the file's, else openssl's own words. The old algorithms of the files
    older Windows versions export (RC2, 3DES) are taken too."""
    code, out, err = openssl("pkcs12", "-in", str(cert), *what, password=password)
    if code != 0 and "unsupported" in err:
        code, out, err = openssl("pkcs12", "-legacy", "-in", str(cert), *what, password=password)
    if code == 0:
        return out, None
    # A changed byte inside a whole file fails the same check (the file's MAC) as a wrong password. The
    # certificates and the key are sealed with the password too: when this password unseals one of them
    # and another password does not, the password is right and the file was changed.
    if "mac verify" in err.lower() or "invalid password" in err.lower():
        if password and open_sealed(cert, password) and not open_sealed(cert, b"\x01 not the password"):
            return None, "changed"
        return None, "password"
    # openssl's lines: "id:error:code:library:function:reason:file:line:detail"; the first reason says most.
    reasons = [line.split(":")[5] for line in err.splitlines() if ":error:" in line and line.count(":") >= 6]
    return None, reasons[0] if reasons else err.strip().splitlines()[0] if err.strip() else f"exit {code}"


def der_length(data):
    """The length a DER structure at the start of data declares for itself, header included (None: no
    SEQUENCE header there). A PKCS#12 file is one such SEQUENCE."""
    if len(data) < 2 or data[0] != 0x30:
        return None
    if data[1] < 0x80:
        return 2 + data[1]
    count = data[1] & 0x7F
    if count == 0 or count > 4 or len(data) < 2 + count:
        return None
    return 2 + count + int.from_bytes(data[2:2 + count], "big")


def form_fault(cert, data):
    """What CERT is, when it is not a PKCS#12 file openssl can parse (None: it parses)."""
    start = data.lstrip()[:64]
    if start.startswith(b"-----BEGIN "):
        kind = start[11:].split(b"-----")[0].decode("latin-1")
        what = ("a certificate" if "CERTIFICATE" in kind else "a private key" if "KEY" in kind else f'"{kind}"')
        return (f"{cert} is {what} in PEM form; --sign takes a PKCS#12 file (.pfx) that holds the certificate "
                f"and its private key: {EXPORT}")
    length = der_length(data)
    if length is not None and length > len(data):
        return f"{cert} is cut short: it has {len(data)} bytes of the {length} it says it holds; copy it again"
    if openssl("x509", "-inform", "DER", "-in", str(cert), "-noout")[0] == 0:
        return (f"{cert} is a certificate alone in DER form (.cer); --sign takes a PKCS#12 file (.pfx) that "
                f"holds the certificate and its private key: {EXPORT}")
    if openssl("pkey", "-inform", "DER", "-in", str(cert), "-noout")[0] == 0:
        return (f"{cert} is a private key alone in DER form; --sign takes a PKCS#12 file (.pfx) that holds "
                f"the certificate and its private key: {EXPORT}")
    return None


def gmt(text):
    return datetime.datetime.strptime(text.strip(), "%b %d %H:%M:%S %Y GMT").replace(tzinfo=datetime.timezone.utc)


def check(cert, password_file):
    """Opens CERT as signing will; returns the password (bytes, or None) and the certificates in it
    (PEM), or raises the one fault that stops signing."""
    password = read_password(password_file)
    try:
        data = cert.read_bytes()
    except FileNotFoundError:
        raise Fault(f"{cert}: no such file; --sign takes the maker's PKCS#12 file (.pfx) with the code-signing "
                    f"certificate and its private key")
    except IsADirectoryError:
        raise Fault(f"{cert} is a folder; --sign takes the maker's PKCS#12 file (.pfx)")
    except OSError as e:
        raise Fault(f"{cert}: cannot read it: {e.strerror}")
    if not data:
        raise Fault(f"{cert} is empty; --sign takes the maker's PKCS#12 file (.pfx)")
    certificates, why = open_pkcs12(cert, password, "-nokeys")
    if why == "password":
        if password and open_pkcs12(cert, None, "-nokeys")[0] is not None:
            raise Fault(f"{cert} has no password, and {password_file} gives one: leave --password-file out")
        if password:
            # A change to a seal's own salt or counts spoils it as a wrong password does: both are named.
            raise Fault(f"{cert}: the password in {password_file} is not its password (or the file was changed "
                        f"since it was made): check the file's first line")
        if password_file is not None:
            raise Fault(f"{cert} needs its password, and the first line of {password_file} is empty: write the "
                        f"password there")
        raise Fault(f"{cert} needs its password: give --password-file FILE, the password its first line")
    if why == "changed":
        raise Fault(f"{cert} was changed since it was made (its password opens it, its check sum fails): copy it "
                    f"again from where it is kept")
    if why is not None:
        raise Fault(form_fault(cert, data) or f"{cert} is not a PKCS#12 file (.pfx): openssl reads "
                                              f'"{why.strip()}" in it; export the certificate with its private key again')
    keys, _ = open_pkcs12(cert, password, "-nocerts", "-passout", "pass:x")  # the key stays sealed
    if "PRIVATE KEY-----" not in (keys or ""):
        raise Fault(f"{cert} holds no private key, only certificates: export the certificate with its private "
                    f"key (on Windows: \"Yes, export the private key\")")
    if "-----BEGIN CERTIFICATE-----" not in certificates:
        raise Fault(f"{cert} holds a private key and no certificate: export the certificate with its key")
    own, _ = open_pkcs12(cert, password, "-nokeys", "-clcerts")  # the certificate that goes with the key
    leaf = own if own and "-----BEGIN CERTIFICATE-----" in own else certificates
    leaf = leaf[leaf.index("-----BEGIN CERTIFICATE-----"):]
    leaf = leaf[:leaf.index("-----END CERTIFICATE-----") + 25] + "\n"
    r = subprocess.run(["openssl", "x509", "-noout", "-subject", "-startdate", "-enddate", "-ext", "extendedKeyUsage",
                        "-nameopt", "oneline"], input=leaf, capture_output=True, text=True)
    fields = dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line and not line.startswith(" "))
    subject = fields.get("subject", "?").strip()
    now = datetime.datetime.now(datetime.timezone.utc)
    if "notAfter" in fields and gmt(fields["notAfter"]) <= now:
        raise Fault(f"{cert}: its certificate ({subject}) expired on {fields['notAfter'].strip()}: sign with a "
                    f"current one (Windows shows the signature of an expired certificate as invalid)")
    if "notBefore" in fields and gmt(fields["notBefore"]) > now:
        raise Fault(f"{cert}: its certificate ({subject}) is valid only from {fields['notBefore'].strip()}")
    uses = r.stdout.split("X509v3 Extended Key Usage:", 1)
    if len(uses) == 2:
        listed = uses[1].strip().splitlines()[0].strip() if uses[1].strip() else ""
        if "Code Signing" not in listed:
            raise Fault(f"{cert}: its certificate ({subject}) is not for code signing (its uses: {listed}): sign "
                        f"with a code-signing certificate")
    return password, certificates


def sign(cert, password, certificates, name, exes):
    with tempfile.TemporaryDirectory() as folder:
        chain = pathlib.Path(folder) / "chain.pem"
        chain.write_text(certificates)
        for exe in exes:
            signed = exe.with_name(exe.name + ".signed")
            given = ["-readpass", "/dev/stdin"] if password else []
            r = subprocess.run(["osslsigncode", "sign", "-pkcs12", cert, *given, "-h", "sha256", "-n", name,
                                "-in", exe, "-out", signed], input=password or b"", capture_output=True)
            if r.returncode != 0:
                why = "; ".join(line.strip() for line in r.stderr.decode("latin-1").splitlines()
                                if line.strip() and line.strip() != "Failed")
                raise Fault(f"{exe.parent.name}/{exe.name}: osslsigncode cannot sign it with {cert}: {why}")
            r = subprocess.run(["osslsigncode", "verify", "-CAfile", chain, "-in", signed], capture_output=True)
            if r.returncode != 0:
                raise Fault(f"the signature of {exe.parent.name}/{exe.name} does not verify against the "
                            f"certificates in {cert}")
            os.replace(signed, exe)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=("check", "sign"))
    parser.add_argument("cert", type=pathlib.Path)
    parser.add_argument("--password-file", type=pathlib.Path)
    parser.add_argument("--name", help="the program's name in the signature")
    parser.add_argument("exe", nargs="*", type=pathlib.Path)
    args = parser.parse_intermixed_args(argv)
    try:
        password, certificates = check(args.cert, args.password_file)
        if args.command == "sign":
            sign(args.cert, password, certificates, args.name or "", args.exe)
    except Fault as fault:
        print(f"package: {fault}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:  # the caller removes what was made
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
