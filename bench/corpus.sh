# Sourced by the benchmarks: make_corpus MB DIR.
# A corpus of real files from this machine: regular files of /usr/lib and /usr/share, drawn in a
# seeded random order (so that small and large, text and binary files mix as they do on the machine)
# until MB megabytes are reached. Same machine, same corpus. Only names that a Windows installer can
# carry are drawn (ASCII, no character Windows forbids, no device name): the restore refuses the rest.
make_corpus() {  # MB DIR
  local mb=$1 dir=$2
  [ "$(cat "$dir.done" 2>/dev/null)" = 2 ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  find /usr/lib /usr/share -type f -readable -size -64M -printf '%s\t%p\n' 2>/dev/null |
    LC_ALL=C grep -Ev $'[\x80-\xff:*?"<>|\\\\]' | LC_ALL=C grep -Eiv '/(con|prn|aux|nul|com[0-9]|lpt[0-9])(\.[^/]*)?(/|$)' |
    LC_ALL=C sort -t $'\t' -k2 |
    awk 'BEGIN { srand(1) } { print rand() "\t" $0 }' | LC_ALL=C sort -k1,1 | cut -f2- |
    awk -v limit=$((mb * 1000000)) -F'\t' 'total < limit { total += $1; print substr($2, 2) }' >"$dir.list"
  tar -C / -cf - -T "$dir.list" 2>/dev/null | tar -C "$dir" -xf -
  echo 2 >"$dir.done"
}
# make_small_corpus COUNT DIR: COUNT real files of under 8 KiB each, drawn as make_corpus draws them:
# what a product of many small files (icons, scripts, translations) installs.
make_small_corpus() {  # COUNT DIR
  local count=$1 dir=$2
  [ "$(cat "$dir.done" 2>/dev/null)" = 1 ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  find /usr/lib /usr/share -type f -readable -size -8k -printf '%p\n' 2>/dev/null |
    LC_ALL=C grep -Ev $'[\x80-\xff:*?"<>|\\\\]' | LC_ALL=C grep -Eiv '/(con|prn|aux|nul|com[0-9]|lpt[0-9])(\.[^/]*)?(/|$)' |
    LC_ALL=C sort | awk 'BEGIN { srand(1) } { print rand() "\t" $0 }' | LC_ALL=C sort -k1,1 | cut -f2- |
    head -n "$count" | cut -c2- >"$dir.list"
  tar -C / -cf - -T "$dir.list" 2>/dev/null | tar -C "$dir" -xf -
  echo 1 >"$dir.done"
}
