#!/usr/bin/env python3
"""Two products of one maker whose long name fills the id's 64 characters: packaged by scripts/package
with their default ids, both installed with /S side by side, each byte for byte with its own shortcut
and list entry; the quiet uninstall of one leaves the other's files, shortcut and entry as they were,
and the other's then removes the rest."""
import re
import shutil
import subprocess

import harness as h

MAKER = "Companhia Brasileira de Desenvolvimento de Sistemas Integrados Ltda"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# name, folder, program; both hold dados\config.ini, with bytes of their own.
PRODUCTS = [("Folha de Pagamento", "FolhaPagamento", "folha.exe"), ("Controle de Estoque", "ControleEstoque", "estoque.exe")]
check = h.Check("one maker's products")
h.stop_all()
work = h.workdir()
maker_folder = h.unix_path("C:\\Program Files\\" + MAKER)


def package(name, folder, exe):
    """Starts scripts/package on the product's description and files."""
    root = work / folder
    (root / "dist" / "dados").mkdir(parents=True)
    shutil.copy(h.WIN64 / "Vardo_Scan.exe", root / "dist" / exe)
    (root / "dist" / "dados" / "config.ini").write_text(f"[{name}]\r\npasta={folder}\r\n")
    (root / "dist" / "leia-me.txt").write_bytes(name.encode() * 3000)
    (root / "product.ini").write_text(f"[product]\nname = {name}\nexe = {exe}\nmaker = {MAKER}\nfolder = {folder}\n"
                                      f"window = {folder.lower()}\nversion = 1.0.0.0\nfiles = dist\n", encoding="utf-8")
    return subprocess.Popen([h.ROOT / "scripts" / "package", root / "product.ini", "--out", root / "out"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def entries():
    """{DisplayName: key} of the list entries of this maker's products."""
    out = h.run(*h.WINE, "reg", "query", UNINSTALL)
    ids = [m.group(1) for m in re.finditer(r"\\Uninstall\\(Companhia[^\\\r\n]*)\r?$", out, re.M | re.I)]
    return {h.reg_value(f"{UNINSTALL}\\{i}", "DisplayName"): f"{UNINSTALL}\\{i}" for i in ids}


def exported(key):
    """The entry as reg export writes it (UTF-16), every value of it; None when it is gone."""
    target = h.unix_path("C:\\entry.reg")
    target.unlink(missing_ok=True)
    if h.run_code(*h.WINE, "reg", "export", key, "C:\\entry.reg", "/y")[0] != 0 or not target.exists():
        return None
    return target.read_bytes().decode("utf-16")


def installed(folder):
    """{path below the install folder: bytes} of every file there."""
    top = maker_folder / folder
    return {str(p.relative_to(top)): p.read_bytes() for p in sorted(top.rglob("*")) if p.is_file()} if top.exists() else {}


def clean():
    h.boot_prefix()
    shutil.rmtree(maker_folder, ignore_errors=True)
    for name, _, _ in PRODUCTS:
        (h.desktop_folder() / f"{name}.lnk").unlink(missing_ok=True)
    for key in entries().values():
        h.run_code(*h.WINE, "reg", "delete", key, "/f")


runs = [package(*product) for product in PRODUCTS]  # at once: the runs are independent
for (name, folder, _), run in zip(PRODUCTS, runs):
    out, err = run.communicate(timeout=900)
    check.that(run.returncode == 0, f"{name} is packaged ({err.strip()[-300:]})")
installers = [work / folder / "out" / "win64" / ("Instala_" + name.replace(" ", "_") + ".exe") for name, folder, _ in PRODUCTS]
if not check.that(all(exe.is_file() for exe in installers), f"both installers are made ({installers})"):
    check.done()

clean()
for (name, _, _), exe in zip(PRODUCTS, installers):
    code = h.run_code(*h.WINE, exe, "/S", timeout=120)[0]
    check.that(code == 0, f"{name} installs with /S ({code})")

found = entries()
keys = [found.get(name) for name, _, _ in PRODUCTS]
ids = [key.rsplit("\\", 1)[1] if key else None for key in keys]
check.that(None not in ids and ids[0] != ids[1] and all(len(i) <= 64 for i in ids),
           f"each product has a list entry of its own, under ids that differ ({ids})")
wanted = {}
for name, folder, exe in PRODUCTS:
    dist = work / folder / "dist"
    wanted[folder] = {str(p.relative_to(dist)): p.read_bytes() for p in dist.rglob("*") if p.is_file()}
    have = installed(folder)
    check.that({p: b for p, b in have.items() if not p.startswith("Desinstalar.")} == wanted[folder]
               and {"Desinstalar.exe", "Desinstalar.dat"} <= set(have),
               f"{name}: its files byte for byte in its own folder, with its uninstaller ({sorted(have)})")
    lnk = h.desktop_folder() / f"{name}.lnk"
    info = subprocess.run(["lnkinfo", lnk], capture_output=True, text=True).stdout if lnk.is_file() else ""
    target = re.search(r"Local path\s*:\s*(.*)", info)
    want = f"C:\\Program Files\\{MAKER}\\{folder}\\{exe}"
    check.that(target is not None and target.group(1).strip() == want,
               f"{name}: its shortcut leads to {want} ({target.group(1).strip() if target else info[:200]})")

# Each uninstalls alone: what the other installed stays as it was, to the byte.
for index, (name, folder, _) in enumerate(PRODUCTS):
    others = PRODUCTS[index + 1:]
    before = {o: (installed(o[1]), (h.desktop_folder() / f"{o[0]}.lnk").read_bytes(), exported(keys[PRODUCTS.index(o)]))
              for o in others}
    uninstaller = f"C:\\Program Files\\{MAKER}\\{folder}\\Desinstalar.exe"
    code = h.run_code(*h.WINE, uninstaller, "/S", timeout=120)[0]
    check.that(code == 0, f"{name}: the quiet uninstall ends with 0 ({code})")
    left = sorted(installed(folder))
    # The uninstaller cannot delete its own running file: Windows removes it at the next start.
    check.that(left in ([], ["Desinstalar.exe"]), f"{name}: nothing of it stays ({left})")
    check.that(not (h.desktop_folder() / f"{name}.lnk").exists(), f"{name}: its shortcut is gone")
    check.that(keys[index] is not None and exported(keys[index]) is None, f"{name}: its list entry is gone")
    for other, (files, lnk, entry) in before.items():
        after = (h.desktop_folder() / f"{other[0]}.lnk")
        check.that(installed(other[1]) == files, f"{other[0]}: its files stay, byte for byte")
        check.that(after.is_file() and after.read_bytes() == lnk, f"{other[0]}: its shortcut stays as it was")
        check.that(entry is not None and exported(keys[PRODUCTS.index(other)]) == entry,
                   f"{other[0]}: its list entry stays, every value as it was")
left = {str(p.relative_to(maker_folder)) for p in maker_folder.rglob("*")} if maker_folder.exists() else set()
pending = {f"{folder}/Desinstalar.exe" for _, folder, _ in PRODUCTS} | {folder for _, folder, _ in PRODUCTS}
check.that(left <= pending, f"nothing of the maker's is left below Program Files but what the next start removes ({sorted(left)})")
clean()
check.done()
