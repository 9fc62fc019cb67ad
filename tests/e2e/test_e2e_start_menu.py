#!/usr/bin/env python3
"""The Start menu: a product whose description names no shortcuts gets one in every user's Start menu
(its common Programs folder) beside the desktop's, leading to its program, and its uninstaller removes
both; another product's Start menu shortcut of the same name is left as it was, ours beside it after
the maker's name, and the log says so; /NOICONS makes none; the Vardo Scan installer (shortcuts =
desktop) makes none there."""
import shutil
import subprocess

import harness as h

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PF = r"C:\Program Files"
LOG = "Instala_Acme_Tool.log"
OURS = PF + r"\Acme Ltda\AcmeTool"
THEIRS = PF + r"\Outra Ltda\AcmeTool"
MADE = "Atalho criado no menu Iniciar: "
LEFT = "Atalho de outro programa com o mesmo nome, deixado como est\u00e1: "


def package(work, name, maker):
    """Packages a made-up product "Acme Tool" of maker, with no shortcuts key; returns its 64-bit installer."""
    base = work / name
    dist = base / "dist"
    dist.mkdir(parents=True)
    shutil.copy(h.WIN64 / "Vardo_Scan.exe", dist / "tool.exe")
    (base / "product.ini").write_text(f"[product]\nname = Acme Tool\nexe = tool.exe\nmaker = {maker}\nfolder = AcmeTool\n"
                                      f"window = {name}_window\nversion = 1.0.0.0\nfiles = dist\n", encoding="utf-8")
    r = subprocess.run([h.ROOT / "scripts" / "package", base / "product.ini", "--out", base / "out"],
                       capture_output=True, text=True, timeout=900)
    assert r.returncode == 0, r.stderr[-500:]
    return next((base / "out" / "win64").glob("*.exe"))


def log_lines():
    log = h.temp_folder() / LOG
    return log.read_bytes().decode(h.CP).splitlines() if log.exists() else []


def silent(exe, *args):
    """Runs an installer silently; returns its exit code and the log lines this run added."""
    before = len(log_lines())
    code = h.run_code(*h.WINE, exe, "/S", *args, timeout=120)[0]
    return code, log_lines()[before:]


def said(lines, text):
    """Whether a log line (after its time and process) is text."""
    return any(line.endswith("] " + text) for line in lines)


def uninstall(folder):
    return h.run_code(*h.WINE, folder + r"\Desinstalar.exe", "/S", timeout=60)[0]


def target(lnk):
    """The local path and the working directory lnkinfo reads in a shortcut, read apart from Wine."""
    info = subprocess.run(["lnkinfo", lnk], capture_output=True, text=True).stdout
    fields = {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in info.splitlines() if ":" in l)}
    return fields.get("Local path"), fields.get("Working directory")


def clean():
    h.stop_all()
    for maker in ("Acme Ltda", "Outra Ltda"):
        shutil.rmtree(h.unix_path(PF + "\\" + maker), ignore_errors=True)
    for key in ("Acme_Ltda.Acme_Tool", "Outra_Ltda.Acme_Tool"):
        h.run_code(*h.WINE, "reg", "delete", UNINSTALL + "\\" + key, "/f")
    for folder in (h.desktop_folder(), programs):
        for lnk in folder.glob("Acme Tool*.lnk"):
            lnk.unlink()


check = h.Check("start_menu")
work = h.workdir()
ours = package(work, "ours", "Acme Ltda")
theirs = package(work, "theirs", "Outra Ltda")
h.boot_prefix()
programs_path = h.windows_value("%ALLUSERSPROFILE%") + r"\Microsoft\Windows\Start Menu\Programs"
programs = h.unix_path(programs_path)
clean()

print("-- a machine install's Start menu shortcut, and its removal", flush=True)
code, lines = silent(ours)
check.that(code == 0, f"the product installs ({code})")
lnk = programs / "Acme Tool.lnk"
check.that(said(lines, MADE + programs_path + r"\Acme Tool.lnk"),
           f"the log names the shortcut in every user's Start menu, {programs_path} ({[l for l in lines if 'Atalho' in l]})")
if check.that(lnk.is_file(), f"{lnk.name} is in the common Programs folder"):
    found = target(lnk)
    check.that(found == (OURS + r"\tool.exe", OURS), f"it leads to the product's program, in its folder ({found})")
check.that((h.desktop_folder() / "Acme Tool.lnk").is_file(), "and the desktop has its shortcut too")
code = uninstall(OURS)
check.that(code == 0, f"the uninstaller ends with 0 ({code})")
check.that(not lnk.exists() and not (h.desktop_folder() / "Acme Tool.lnk").exists(), "both shortcuts are gone")

print("-- another product's Start menu shortcut of the same name", flush=True)
code, _ = silent(theirs)
check.that(code == 0 and lnk.is_file() and target(lnk)[0] == THEIRS + r"\tool.exe",
           f"the other maker's product has {lnk.name}, leading to its own program ({code})")
before = lnk.read_bytes() if lnk.exists() else b""
code, lines = silent(ours)
check.that(code == 0, f"ours installs beside it ({code})")
check.that(lnk.read_bytes() == before, f"{lnk.name} is left as it was")
check.that(said(lines, LEFT + programs_path + r"\Acme Tool.lnk"), f"and the log says so ({[l for l in lines if 'Atalho' in l]})")
beside = programs / "Acme Tool (Acme Ltda).lnk"
check.that(beside.is_file() and target(beside)[0] == OURS + r"\tool.exe",
           f"ours is {beside.name}, leading to our program ({target(beside) if beside.exists() else None})")
code = uninstall(OURS)
check.that(code == 0 and not beside.exists() and lnk.read_bytes() == before,
           f"our uninstaller removes ours and leaves theirs ({code})")

print("-- /NOICONS", flush=True)
code, lines = silent(ours, "/NOICONS")
check.that(code == 0, f"the product installs ({code})")
made = sorted(p.name for p in programs.glob("Acme Tool*.lnk"))
check.that(made == ["Acme Tool.lnk"] and lnk.read_bytes() == before and not any(MADE in l for l in lines),
           f"no Start menu shortcut is made ({made})")
check.that(not (h.desktop_folder() / "Acme Tool (Acme Ltda).lnk").exists(), "nor a desktop one")
clean()

print("-- the Vardo Scan installer: its desktop shortcut alone", flush=True)
h.clean_install()
code = h.run_code(*h.WINE, h.INSTALLER, "/S", timeout=120)[0]
check.that(code == 0 and (h.desktop_folder() / "Vardo Scan.lnk").is_file(), f"it installs with its desktop shortcut ({code})")
check.that(not (programs / "Vardo Scan.lnk").exists(), "and none in the Start menu")
check.that(uninstall(h.INSTALL_FOLDER) == 0, "its uninstaller ends with 0")
h.clean_install()
check.done()
