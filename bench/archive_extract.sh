#!/usr/bin/env bash
# Archive benchmark: sbk create against zip -r -6, sbk extract against 7z x and unzip of the same
# folder zipped at level 6 and against the format's floor (bench/archive_floor.cpp), all measured side
# by side by hyperfine in one run; then sbk extract's time and peak memory for 10, 100 and 1000 MB.
#   bench/archive_extract.sh [CORPUS_MB]      (default 100; BENCH_DIR overrides the work folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
size_mb=${1:-100}
# tmpfs when there is one: the page cache is what every tool writes into, and a disk's own writeback
# would only add noise to the comparison.
default_work=build/bench/archive
[ -d /dev/shm ] && [ -w /dev/shm ] && default_work=/dev/shm/vardo_bench_archive
work=${BENCH_DIR:-$default_work}
runs=${BENCH_RUNS:-5}

for tool in hyperfine 7z zip unzip python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
[ -f build/host/build.ninja ] || scripts/build
cmake --build build/host -j2 --target sbk archive_floor >/dev/null
sbk=$root/build/out/host/sbk
floor=$root/build/out/host/archive_floor
mkdir -p "$work"
work=$(cd "$work" && pwd)

source "$root/bench/corpus.sh"

echo "== corpus of ${size_mb} MB in $work"
make_corpus "$size_mb" "$work/corpus"
du -sb "$work/corpus" | awk '{ printf "corpus: %.1f MB in ", $1 / 1e6 }'
find "$work/corpus" -type f | wc -l | awk '{ print $1 " files" }'
rm -f "$work/c.sbk" "$work/c.zip"
"$sbk" create "$work/c.sbk" "$work/corpus"
(cd "$work" && zip -r -6 -q c.zip corpus)
ls -l "$work/c.sbk" "$work/c.zip" | awk '{ printf "%s %.1f MB\n", $NF, $5 / 1e6 }'

echo "== create ($(nproc) cores)"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/create.json" \
  --prepare "rm -f $work/t.sbk $work/t.zip" \
  -n "sbk create" "$sbk create $work/t.sbk $work/corpus" \
  -n "zip -r -6" "cd $work && zip -r -6 -q t.zip corpus"

echo "== extract"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/extract.json" \
  --prepare "rm -rf $work/x" \
  -n "sbk extract" "$sbk extract $work/c.sbk $work/x" \
  -n "7z x" "7z x -y -bd -bso0 -bsp0 -o$work/x $work/c.zip" \
  -n "unzip" "unzip -q -o $work/c.zip -d $work/x" \
  -n "floor" "$floor $work/c.sbk $work/x"

python3 - "$work/create.json" "$work/extract.json" <<'EOF'
import json, sys
def means(path):
    return {r["command"]: r["mean"] for r in json.load(open(path))["results"]}
c, x = means(sys.argv[1]), means(sys.argv[2])
rows = [
    ("sbk create vs zip -r -6", c["zip -r -6"] / c["sbk create"], ">=", 2.5),
    ("sbk extract vs 7z x", x["7z x"] / x["sbk extract"], ">=", 2.5),
    ("sbk extract vs unzip", x["unzip"] / x["sbk extract"], ">=", 1.8),
    ("sbk extract / floor", x["sbk extract"] / x["floor"], "<=", 1.15),
]
print("== ratios (same run)")
for name, ratio, op, target in rows:
    ok = ratio >= target if op == ">=" else ratio <= target
    print(f"{name:26s} {ratio:5.2f}x  (target {op} {target})  {'met' if ok else 'MISSED'}")
EOF

echo "== sbk extract: time and peak memory by size (median of 3 runs after a warm-up; /usr/bin/time)"
for mb in 10 100 1000; do
  dir=$work/corpus$mb
  [ "$mb" = "$size_mb" ] && dir=$work/corpus
  make_corpus "$mb" "$dir"
  [ -f "$dir.sbk" ] || "$sbk" create "$dir.sbk" "$dir"
  content=$(du -sb "$dir" | cut -f1)
  : >"$work/scale.txt"
  for run in 0 1 2 3; do
    rm -rf "$work/x"
    /usr/bin/time -f "%e %M" -o "$work/run.txt" "$sbk" extract "$dir.sbk" "$work/x"
    [ "$run" = 0 ] || cat "$work/run.txt" >>"$work/scale.txt"
  done
  rm -rf "$work/x"
  sort -n "$work/scale.txt" | awk -v mb="$mb" -v content="$content" '
    { t[NR] = $1; if ($2 > peak) peak = $2 }
    END { s = t[2]; printf "%5d MB corpus (%7.1f MB): %6.2f s, %5.2f ms/MB, peak memory %5.1f MB %s\n",
          mb, content / 1e6, s, s / (content / 1e6) * 1000, peak / 1024, peak < 65536 ? "(under 64 MB)" : "(OVER 64 MB)" }'
done
