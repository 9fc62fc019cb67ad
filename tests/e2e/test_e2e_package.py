#!/usr/bin/env python3
"""A maker's product, from its description to its users: scripts/package builds and signs both
installers of a made-up product (its own name, maker, folder, program, window and icon), and the
signed installer ends the product's running copy, installs its files, writes its shortcut, starts its
program, carries its version and lists the product among the installed programs; its icon is also
the installer file's. A product packaged without pictures shows neutral ones made from its names, and
its completion panel wraps its long name."""
import shutil
import subprocess
import sys

import harness as h

sys.path.insert(0, str(h.ROOT / "tests" / "unit"))
from pe_icons import icon_groups  # noqa: E402

TEMPLATE_ICON = h.ROOT / "build" / "out" / "win64" / "template" / "Instala.exe"


def file_icon(exe, work):
    """The installer file's own icon (its MAINICON group): its pictures' sizes and the 48-point one's
    points, as ImageMagick decodes it, and every picture's bytes."""
    pictures = icon_groups(exe, work).get("MAINICON", [])
    big = [data for width, _, _, data in pictures if width == 48]
    if big and big[0]:
        (work / "48.png").write_bytes(big[0])
    return ([(width, height) for width, height, _, _ in pictures], h.pixels(work / "48.png") if big and big[0] else b"",
            {data for _, _, _, data in pictures})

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

# Once, a probe run right after packaging printed nothing (its code unknown): the prefix's session,
# started by the first program, now starts before anything is probed.
h.boot_prefix()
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
                   f"{flavour}: version 2.3.1.0 ({fields.get('FileVersion')}, {fields.get('ProductVersion')}; "
                   f"the probe's exit code {code}, its output {info[:200]!r})")
        sizes, points, pictures = file_icon(exe, work / f"icon-{flavour}")
        template = file_icon(TEMPLATE_ICON, work / "icon-template")[2]
        check.that(sizes == [(48, 48), (32, 32), (16, 16)] and points == h.pixels(work / "acme" / "icon.png")
                   and not pictures & template,
                   f"{flavour}: the file's icon read from its resources is the product's, at 48, 32 and 16 points, and "
                   f"none of the template's pictures is left ({sizes}, 48 points the picture's: "
                   f"{points == h.pixels(work / 'acme' / 'icon.png')})")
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

# A product with no pictures of its own: neutral ones drawn from its names, on the panel's colour;
# nothing of another company's. Its long name, with "&" in it, wraps under the icon on the completion
# panel, the "&" drawn as it is (no accelerator).
PLAIN, PLAIN_MAKER = "R&D Tools & Utilit\u00e1rios de An\u00e1lise", "Oficina & Filhos"
h.stop_all()  # the first product's program, so that the screenshots show this installer alone
plain = work / "plain"
(plain / "dist").mkdir(parents=True)
shutil.copy(h.WIN64 / "Vardo_Scan.exe", plain / "dist" / "rd.exe")
(plain / "plain.ini").write_text(f"""[product]
name = {PLAIN}
exe = rd.exe
maker = {PLAIN_MAKER}
folder = RDTools
window = rd_tools
version = 1.0.0.0
files = dist
""", encoding="utf-8")
r = subprocess.run([h.ROOT / "scripts" / "package", plain / "plain.ini", "--out", plain / "out"],
                   capture_output=True, text=True, timeout=900)
check.that(r.returncode == 0, f"a product without pictures is packaged ({r.stderr.strip()[-300:]})")
said = [line for line in r.stdout.splitlines() if "neutral pictures" in line]
check.that(len(said) == 1 and f'"{PLAIN}"' in said[0] and f'"{PLAIN_MAKER}"' in said[0],
           f"scripts/package says it made neutral pictures from the names ({said or r.stdout.strip()})")
# The pictures the window must show: the ones packaging draws from these names.
neutral = plain / "neutral"
neutral.mkdir()
subprocess.run([h.ROOT / "resources" / "neutral_pictures.sh", neutral, "#021b22", PLAIN, PLAIN_MAKER, "R",
                "logo", "maker_logo", "icon"], check=True)
installer = plain / "out" / "win64" / "Instala_R_D_Tools_Utilitarios_de_Analise.exe"
sizes, points, _ = file_icon(installer, plain / "icon")
check.that(sizes == [(48, 48), (32, 32), (16, 16)] and points == h.pixels(neutral / "icon.png"),
           f"the installer file's icon is the neutral icon ({sizes})")
plain_folder = h.unix_path(r"C:\Program Files\Oficina & Filhos")
shutil.rmtree(plain_folder, ignore_errors=True)
plain_lnk = h.desktop_folder() / f"{PLAIN}.lnk"
proc = h.start(installer)
w = h.find_window()
if check.that(w is not None, "the installer of the product without pictures opens its window"):
    shot = h.screenshot(work / "plain-window.png")
    for what, picture, where, own in (("product logo", "logo.png", h.LOGO, "logo_vardo.png"),
                                      ("maker's logo", "maker_logo.png", h.MAKER_LOGO, "logo_belmo.png"),
                                      ("icon", "icon.png", h.ICON, "icon_vardo.png")):
        differences = h.logo_differences(shot, w, neutral / picture, where=where)
        vardo = h.logo_differences(shot, w, h.ROOT / "resources" / own, where=where)
        check.that(not differences and vardo, f"the window shows the neutral {what}, not the Vardo Scan installer's "
                                              f"(differences: {h.differences_text(differences)})")
    h.click(*w.at(*h.INSTALAR))
    check.that(h.completion_panel_shown(w, work, tries=60), "the completion panel shows")
    done = h.screenshot(work / "plain-done.png")
    # L_LINK, 75 x 78 at 16,110 of the completion panel (placed at 1,38): its first line is 13 rows.
    below = h.pixels(done, *w.at(17, 148 + 15), 75, 78 - 15)
    lit = sum(min(below[i:i + 3]) > 200 for i in range(0, len(below), 4))
    check.that(lit > 20, f"the name goes on below its first line under the icon ({lit} white points there)")
    check.that(h.wait_exit(proc, 60) == 0, "the installer ends with exit code 0")
h.run_code(*h.WINE, "reg", "delete",
           "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oficina_Filhos.R_D_Tools_Utilitarios_de_Analise", "/f")
shutil.rmtree(plain_folder, ignore_errors=True)
plain_lnk.unlink(missing_ok=True)
h.stop_all()
check.done()
