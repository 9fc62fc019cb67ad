#!/usr/bin/env python3
"""A maker's product, from its description to its users: scripts/package builds and signs both
installers of a made-up product (its own name, maker, folder, program, window and icon), and the
signed installer ends the product's running copy, installs its files, writes its shortcut, starts its
program, carries its version and lists the product among the installed programs."""
import shutil
import subprocess

import harness as h

NAME = "Acme A\u00e7\u00e3o"
check = h.Check("package")
h.stop_all()
work = h.workdir()

# The product as a maker keeps it: its files, a picture of its own and its description.
dist = work / "acme" / "dist"
(dist / "bin").mkdir(parents=True)
(dist / "docs").mkdir()
shutil.copy(h.WIN64 / "Vardo_Scan.exe", dist / "bin" / "acme.exe")  # the demo product plays its part
(dist / "docs" / "leia-me a\u00e7\u00e3o.txt").write_text("Ol\u00e1\r\n" * 5000, encoding="cp1252")
(dist / "dados.bin").write_bytes(bytes(range(256)) * 400)
subprocess.run(["convert", "-size", "48x48", "xc:#ff00ff", f"PNG24:{work / 'acme' / 'icon.png'}"], check=True)
# A logo on a transparent ground, clear where the window's main panel draws its caption behind it, and
# half transparent in its top band.
logo = work / "acme" / "logo.png"
subprocess.run(["convert", "-size", "270x104", "xc:none", "-fill", "#ff8000", "-draw", "circle 40,52 40,12",
                "-fill", "#2040ff80", "-draw", "rectangle 90,10 260,40", f"PNG32:{logo}"], check=True)
(work / "acme" / "acme.ini").write_text(f"""[product]
name = {NAME}            ; display name
exe = bin\\acme.exe
maker = Acme Ltda
folder = AcmeTool
window = acme_tool
version = 2.3.1.0
files = dist
icon = icon.png
logo = logo.png
id = Acme.AcmeTool
""", encoding="utf-8")

# A throw-away code-signing certificate, its password in a file.
(work / "pass.txt").write_text("senha de teste\n")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Acme Ltda",
                "-keyout", work / "key.pem", "-out", work / "cert.pem"], check=True, capture_output=True)
subprocess.run(["openssl", "pkcs12", "-export", "-inkey", work / "key.pem", "-in", work / "cert.pem",
                "-out", work / "cert.pfx", "-passout", f"file:{work / 'pass.txt'}"], check=True, capture_output=True)

out = work / "out"
r = subprocess.run([h.ROOT / "scripts" / "package", work / "acme" / "acme.ini", "--out", out,
                    "--sign", work / "cert.pfx", "--password-file", work / "pass.txt"],
                   capture_output=True, text=True, timeout=900)
check.that(r.returncode == 0, f"scripts/package builds and signs ({r.stderr.strip()[-300:]})")
said = [line for line in r.stdout.splitlines() if line.startswith(f"package: {logo}: ")]
check.that(len(said) == 1 and "transparent, laid on the window's panel colour (2, 27, 34)" in said[0],
           f"scripts/package says it laid the transparent logo on the panel's colour ({said or r.stdout.strip()})")
installers = {flavour: out / flavour / "Instala_Acme_Acao.exe" for flavour in ("win32", "win64")}
for flavour, exe in installers.items():
    if check.that(exe.is_file(), f"{flavour}/{exe.name} is made"):
        v = subprocess.run(["osslsigncode", "verify", "-CAfile", work / "cert.pem", "-in", exe], capture_output=True, text=True)
        check.that(v.returncode == 0 and "Signature verification: ok" in v.stdout, f"{flavour}: its signature verifies")
        code, info = h.probe("resources", exe)
        fields = dict(line.split("=", 1) for line in info.splitlines() if "=" in line)
        check.that(fields.get("FileVersion") == "2.3.1.0" and fields.get("ProductVersion") == "2.3.1.0",
                   f"{flavour}: version 2.3.1.0 ({fields.get('FileVersion')}, {fields.get('ProductVersion')})")
if not installers["win64"].is_file():
    check.done()

folder = h.unix_path(r"C:\Program Files\Acme Ltda")
shutil.rmtree(folder, ignore_errors=True)
lnk = h.desktop_folder() / f"{NAME}.lnk"
lnk.unlink(missing_ok=True)
log = h.temp_folder() / h.PRODUCT_LOG
log.unlink(missing_ok=True)

running = h.start(h.WIN64 / "Vardo_Scan.exe", "--title", "acme_tool")
check.that(h.find_window("acme_tool") is not None, "a copy of the product runs")
log.unlink(missing_ok=True)
proc = h.start(installers["win64"])
w = h.find_window()
if not check.that(w is not None, "the signed installer's window appears"):
    check.done()
check.that(h.wait_exit(running, 10) is not None, "the product's running copy, found by its own window title, is ended")
shot = h.screenshot(work / "window.png")
check.that(h.pixel(shot, *w.at(480, 246)) == (255, 0, 255), "the window shows the product's own icon")
differences = h.logo_differences(shot, w, logo)
check.that(not differences, f"the window shows the product's logo on the panel's colour, and nothing of the panel's "
                            f"caption through it (differences: {h.differences_text(differences)})")

h.click(*w.at(*h.INSTALAR))
check.that(h.completion_panel_shown(w, work, tries=60), "the completion panel shows")
check.that(h.wait_exit(proc, 60) == 0, "the installer ends with exit code 0")

installed = h.unix_path(r"C:\Program Files\Acme Ltda\AcmeTool")
for path in (dist / "bin" / "acme.exe", dist / "docs" / "leia-me a\u00e7\u00e3o.txt", dist / "dados.bin"):
    target = installed / path.relative_to(dist)
    check.that(target.is_file() and target.read_bytes() == path.read_bytes(), f"{path.relative_to(dist)} is installed whole")
exe = r"C:\Program Files\Acme Ltda\AcmeTool\bin\acme.exe"
if check.that(lnk.is_file(), f"the shortcut {lnk.name} is on the desktop"):
    info = subprocess.run(["lnkinfo", lnk], capture_output=True, text=True).stdout
    fields = {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in info.splitlines() if ":" in l)}
    check.that(fields.get("Local path") == exe, f"it points at {exe} ({fields.get('Local path')})")
h.wait_product_log()
lines = h.product_log()
check.that(len(lines) == 1 and f'cmd="{exe}"' in lines[0], f"the product's program is started ({lines})")
entry = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Acme.AcmeTool"  # the product's id
# reg export writes UTF-16: the name's accents read back as they are (reg query answers in the console's
# code page).
h.run(*h.WINE, "reg", "export", entry, "C:\\entry.reg", "/y")
exported = h.unix_path("C:\\entry.reg").read_bytes().decode("utf-16")
for name, value in (("DisplayName", NAME), ("Publisher", "Acme Ltda"), ("DisplayVersion", "2.3.1.0"),
                    ("DisplayIcon", exe.replace("\\", "\\\\"))):
    check.that(f'"{name}"="{value}"' in exported, f"the list of programs shows its {name} {value}")
h.run_code(*h.WINE, "reg", "delete", entry, "/f")
shutil.rmtree(folder, ignore_errors=True)
lnk.unlink(missing_ok=True)
check.done()
