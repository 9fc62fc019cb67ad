#!/usr/bin/env python3
"""Scale benchmark (not a test): installers made by scripts/package for products of about 5, 100 and
300 MB of real files (from bench/corpus.sh), measured side by side in one run under Wine:

- window start: time until the installer's window is visible, against the minimal window program
  (bench/minimal_window.cpp), runs alternating (target: ratio <= 1.3 at every size);
- peak private memory (resident anonymous memory) of the installer's process (Wine starts it with the
  administrator's rights, as a deployment tool does, so it installs itself), over the window install,
  the silent install and the upgrade (target < 64 MB);
- install time, INSTALAR pressed to completion panel, against `sbk.exe extract` of the same archive
  into a folder of the same drive;
- silent install (`/S`, from its start to its end) against `sbk.exe extract` timed the same way
  (target: ratio <= 1.1);
- upgrades: version 2 of the product (its version bumped) installed with `/S` over version 1, against
  the fresh silent install of version 1 (target: ratio <= 1.5). Three versions 2: one whose files are
  all as they were, one where about a tenth of the files changed (spread over the tree, the largest few
  among them), one where every file changed. A changed file differs in one byte in its middle and
  carries a new time stamp.

    scripts/with-xvfb python3 bench/install_scale.py [SIZES_MB...]     (default 5 100 300)
Work files go to /dev/shm/vardo_install_scale (BENCH_DIR overrides it). BENCH_TEMPLATE names another
installer template to join the products to (build/out/win64/template/Instala.exe by default), and
BENCH_NO_BUILD=1 skips the build. Medians of 9 window starts and of BENCH_RUNS runs (default 3); a
run times an extract, a fresh /S and an upgrade back to back for each version 2, and the install ratios
are the medians of the ratios within those triples, so that a load that drifts over the minutes of a
run (a build beside it) weighs on both sides of each ratio alike. A Wine prefix on tmpfs (WINEPREFIX,
WINE_HOME) keeps the disk's noise out of the install times.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
import harness as h  # noqa: E402
import wine_measure as m  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "3"))
START_RUNS = 9  # a start takes a tenth of a second; more runs cost little and steady the median
WORK = pathlib.Path(os.environ.get("BENCH_DIR", "/dev/shm/vardo_install_scale"))
INSTALL = r"C:\Program Files\Bench Ltda\Scale"
# Names longer than Windows' limit below the install folder cannot be installed; the corpus drops them.
MAX_NAME = 259 - len(INSTALL) - 1


TEMPLATE = pathlib.Path(os.environ.get("BENCH_TEMPLATE", ROOT / "build" / "out" / "win64" / "template" / "Instala.exe"))
# Versions 2 of the product: each changes every n-th file (0: none) and its largest few.
UPGRADES = [("same", 0, 0), ("10%", 10, 5), ("all", 1, 0)]


def product_folder(mb, work=WORK, small_files=0):
    """A product of about mb MB of real files below work (or, when small_files is given, of that many
    real files of under 8 KiB each): its folder, holding dist/ and product.ini."""
    name, make = (f"s{small_files}", f"make_small_corpus {small_files}") if small_files else (f"p{mb}", f"make_corpus {mb}")
    folder = work / name
    corpus = work / f"corpus_{name}"
    subprocess.run(["bash", "-c", f'source "{ROOT}/bench/corpus.sh" && {make} "{corpus}"'], check=True)
    dist = folder / "dist"
    if not dist.exists():
        seen = set()  # Windows takes names without regard to case, and drops a final dot or blank
        for path in sorted(corpus.rglob("*")):
            rel = path.relative_to(corpus)
            if (path.is_file() and len(str(rel)) <= MAX_NAME and str(rel).lower() not in seen
                    and not any(part.endswith((".", " ")) for part in rel.parts)):
                seen.add(str(rel).lower())
                (dist / rel).parent.mkdir(parents=True, exist_ok=True)
                os.link(path, dist / rel)
    describe(folder, mb or 0)
    return folder


def describe(folder, build):
    """Gives the product in folder (its files in dist/) the demo's program as its scale.exe and its
    product.ini, version 1.0.0.build, in the compression BENCH_COMPRESSION names (the default: solid)."""
    shutil.copy(h.WIN64 / "Vardo_Scan.exe", folder / "dist" / "scale.exe")
    (folder / "product.ini").write_text(
        "[product]\nname = Scale\nexe = scale.exe\nmaker = Bench Ltda\nfolder = Scale\nwindow = scale_bench\n"
        f"version = 1.0.0.{build}\nfiles = dist\n"
        + (f"compression = {os.environ['BENCH_COMPRESSION']}\n" if os.environ.get("BENCH_COMPRESSION") else ""))


def changed_version(v1, name, every, largest):
    """Version 2 of the product in folder v1, beside it: its files linked to version 1's, except
    every n-th (in path order) and the largest few, each copied with its middle byte changed."""
    folder = v1.parent / f"{v1.name}_{name}"
    dist = folder / "dist"
    if not dist.exists():
        files = sorted(p for p in (v1 / "dist").rglob("*") if p.is_file())
        changed = set(files[::every]) if every else set()
        changed |= set(sorted(files, key=lambda p: p.stat().st_size)[len(files) - largest:]) if largest else set()
        for path in files:
            target = dist / path.relative_to(v1 / "dist")
            target.parent.mkdir(parents=True, exist_ok=True)
            if path not in changed:
                os.link(path, target)
                continue
            data = bytearray(path.read_bytes())
            if data:
                data[len(data) // 2] ^= 0xFF
            else:
                data = bytearray(b"v2")
            target.write_bytes(data)
    (folder / "product.ini").write_text((v1 / "product.ini").read_text().replace("version = 1.", "version = 2."))
    return folder


def product(mb, folder=None):
    """A product folder of about mb MB of real files (version 1 unless folder names another), its
    description and its installer."""
    folder = folder or product_folder(mb)
    dist = folder / "dist"
    # What scripts/package does for the 64-bit installer, keeping the archive for sbk.exe.
    work, exe = folder / "work", folder / "out" / "win64" / "Instala_Scale.exe"
    shutil.rmtree(work, ignore_errors=True)
    exe.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([sys.executable, ROOT / "tools" / "product_description.py", folder / "product.ini", work,
                    "--archive", folder / "payload.sbk",
                    "--join", f"{TEMPLATE}={exe}"], check=True)
    files = sum(1 for p in dist.rglob("*") if p.is_file())
    size = sum(p.stat().st_size for p in dist.rglob("*") if p.is_file())
    return exe, folder / "payload.sbk", files, size


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [5, 100, 300]
    WORK.mkdir(parents=True, exist_ok=True)
    if os.environ.get("BENCH_NO_BUILD") != "1":
        subprocess.run([ROOT / "scripts" / "build"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", ROOT / "build" / "win64", "--target", "minimal_window", "sbk"], check=True,
                       stdout=subprocess.DEVNULL)
    rows = []
    with m.WineSession():  # each program then pays the same warm start
        for mb in sizes:
            exe, archive, files, size = product(mb)
            versions2 = [product(mb, changed_version(product_folder(mb), *u))[0] for u in UPGRADES]
            minimal, installer = [], []
            m.window_start(exe, "_Finstall")  # one warm-up each
            m.window_start(h.WIN64 / "minimal_window.exe", "minimal_window")
            for _ in range(START_RUNS):
                minimal.append(m.window_start(h.WIN64 / "minimal_window.exe", "minimal_window"))
                installer.append(m.window_start(exe, "_Finstall"))
            installs, extracts, peaks, silents = [], [], [], []
            upgrades = [[] for _ in UPGRADES]
            # Each ratio is taken within one triple run back to back (extract, fresh /S, its upgrade), and
            # the ratios' median is shown: the machine's load drifts less within a triple than over a run.
            silent_ratios, upgrade_ratios = [], [[] for _ in UPGRADES]
            target = h.unix_path(r"C:\Program Files\Bench Ltda")
            for _ in range(RUNS):
                shutil.rmtree(target, ignore_errors=True)
                seconds, peak = m.install(exe)
                installs.append(seconds)
                peaks.append(peak)
                # Each upgrade over a fresh version 1, whose silent install is timed against an extract.
                for version2, times, ratios in zip(versions2, upgrades, upgrade_ratios):
                    extracts.append(m.sbk_extract(archive))
                    seconds, peak = m.silent_install(exe, target)
                    silents.append(seconds)
                    silent_ratios.append(seconds / extracts[-1])
                    peaks.append(peak)
                    seconds, peak = m.silent_install(version2)  # over the product just installed
                    times.append(seconds)
                    ratios.append(seconds / silents[-1])
                    peaks.append(peak)
            shutil.rmtree(target, ignore_errors=True)
            rows.append((mb, files, size, archive.stat().st_size, statistics.median(installer),
                         statistics.median(minimal), max(peaks), statistics.median(installs),
                         statistics.median(extracts), statistics.median(silents), statistics.median(silent_ratios),
                         [(statistics.median(t), statistics.median(r)) for t, r in zip(upgrades, upgrade_ratios)],
                         {"extract": extracts, "/S": silents, **{u[0]: t for u, t in zip(UPGRADES, upgrades)}}))

    print(f"\nmedians of {START_RUNS} starts and {RUNS} installs; targets: window start ratio <= 1.3,"
          " peak private < 64 MB, silent install / extract <= 1.1, upgrade / install <= 1.5;"
          " each install ratio is the median of the ratios within the triples (extract, fresh /S, upgrade)")
    print("upgrades: version 2 over version 1, its files " + ", ".join(
        f"{name}: {'none' if not every else 'every' if every == 1 else f'every {every}th and the {largest} largest'}"
        for name, every, largest in UPGRADES) + " changed; ratio: upgrade s / the fresh /S s just before it")
    print(f"{'product':>14} {'archive':>9} | {'window ms':>9} {'minimal':>8} {'ratio':>6} | {'peak MB':>8} |"
          f" {'click s':>7} {'extract s':>9} {'/S s':>6} {'ratio':>6} |"
          + " |".join(f" {name + ' s':>8} {'ratio':>6}" for name, _, _ in UPGRADES))
    for mb, files, size, packed, start, minimal, peak, install, extract, silent, silent_ratio, upgrade, _ in rows:
        print(f"{size / 1e6:7.0f} MB/{files:<5} {packed / 1e6:6.0f} MB | {start * 1000:9.0f} {minimal * 1000:8.0f}"
              f" {start / minimal:6.2f} | {peak / 2**20:8.1f} | {install:7.2f} {extract:9.2f} {silent:6.2f}"
              f" {silent_ratio:6.2f} |" + " |".join(f" {u:8.2f} {ratio:6.2f}" for u, ratio in upgrade))
    for row in rows:
        print(f"{row[0]} MB, each run in order, s: " + "; ".join(
            f"{name} " + " ".join(f"{t:.2f}" for t in times) for name, times in row[-1].items()))


if __name__ == "__main__":
    main()
