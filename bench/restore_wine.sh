#!/usr/bin/env bash
# Restore benchmark under Wine: the Windows sbk's test and extract of one archive against the inflate
# floor (every block of the archive inflated from memory by the same MinGW zlib with a fresh state,
# bench/inflate_floor.cpp), side by side by hyperfine in one run.
#   bench/restore_wine.sh [CORPUS_MB]      (default 300; BENCH_DIR overrides the work folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
size_mb=${1:-300}
default_work=build/bench/wine
[ -d /dev/shm ] && [ -w /dev/shm ] && default_work=/dev/shm/vardo_bench_wine
work=${BENCH_DIR:-$default_work}
runs=${BENCH_RUNS:-5}
for tool in hyperfine wine python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -f build/win64/build.ninja ] || scripts/build
cmake --build build/host -j2 --target sbk >/dev/null
cmake --build build/win64 -j2 --target sbk inflate_floor >/dev/null
source "$root/scripts/wine-env"
[ -d "$WINEPREFIX/drive_c" ] || scripts/wine-prefix >/dev/null
source "$root/bench/corpus.sh"
mkdir -p "$work"
work=$(cd "$work" && pwd)
win() { echo "Z:${1//\//\\}"; }

echo "== corpus of ${size_mb} MB in $work"
make_corpus "$size_mb" "$work/corpus"
[ -f "$work/c.sbk" ] || build/out/host/sbk create "$work/c.sbk" "$work/corpus"
ls -l "$work/c.sbk" | awk '{ printf "archive %.1f MB\n", $5 / 1e6 }'
sbk="wine $root/build/out/win64/sbk.exe"
floor="wine $root/build/out/win64/inflate_floor.exe"
wineserver -p 60 2>/dev/null || true  # one server for the whole run: each start then costs the same

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/wine.json" \
  --prepare "rm -rf $work/x" \
  -n "sbk.exe test" "$sbk test '$(win "$work/c.sbk")'" \
  -n "sbk.exe extract" "$sbk extract '$(win "$work/c.sbk")' '$(win "$work/x")'" \
  -n "floor" "$floor '$(win "$work/c.sbk")'"
rm -rf "$work/x"

python3 - "$work/wine.json" <<'PY'
import json, sys
m = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print("== ratios to the inflate floor (same run)")
for name, target in (("sbk.exe test", 1.25), ("sbk.exe extract", 1.6)):
    ratio = m[name] / m["floor"]
    print(f"{name:16s} {m[name]:6.2f} s  {ratio:5.2f}x the floor ({m['floor']:.2f} s)  (target <= {target})  "
          f"{'met' if ratio <= target else 'MISSED'}")
PY
wineserver -k || true
