#!/usr/bin/env bash
# The real reader on a huge and a small book, in one run:
#   (a) `pelko --screenshot` until the first spread is complete, 150 MB TXT
#       vs 2 MB TXT (goal: at most 1.2);
#   (b) peak memory of the reader once the 150 MB book is completely laid
#       out, in bytes per byte of text (goal: at most 3).
# The novels are generated into a temporary folder (bench/make_novel.py)
# and removed afterwards.
# Usage: bench/first_spread.sh [BUILD_DIR]   (PELKO_BENCH_BIG_MB, default 150;
#        PELKO_BENCH_SMALL_MB, default 2; PELKO_BENCH_RUNS, default 3;
#        PELKO_BENCH_CACHE, a folder keeping the novels between runs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build/release}
pelko=$(realpath "$build/pelko")
big_mb=${PELKO_BENCH_BIG_MB:-150}
small_mb=${PELKO_BENCH_SMALL_MB:-2}
runs=${PELKO_BENCH_RUNS:-3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# PELKO_BENCH_CACHE: a folder that keeps the generated novels between runs.
novels=${PELKO_BENCH_CACHE:-$tmp}
mkdir -p "$novels"
small=$novels/novel-${small_mb}mb.txt big=$novels/novel-${big_mb}mb.txt
[[ -s $small ]] || python3 "$here/make_novel.py" "$small" "$small_mb"
[[ -s $big ]] || python3 "$here/make_novel.py" "$big" "$big_mb"
export QT_QPA_PLATFORM=offscreen
export PELKO_HOME=$tmp/home

# Wall seconds and peak kilobytes of one run: "SECONDS KB".
measure() {
  local mode=$1 book=$2
  cat "$book" >/dev/null  # the file in the page cache for both sizes alike
  /usr/bin/time -f '%e %M' -o "$tmp/time" "$pelko" "$mode" "$tmp/shot.png" "$book" >/dev/null 2>"$tmp/err" ||
    { cat "$tmp/err" >&2; exit 1; }
  cat "$tmp/time"
}

# The best of a few runs each, interleaved, so that both see the same machine.
best_small=999999 best_big=999999
for ((i = 0; i < runs; i++)); do
  read -r s _ < <(measure --screenshot "$small")
  read -r b _ < <(measure --screenshot "$big")
  best_small=$(python3 -c "print(min($best_small, $s))")
  best_big=$(python3 -c "print(min($best_big, $b))")
done
read -r _ kb < <(measure --screenshot-laid-out "$big")
read -r _ kb_small < <(measure --screenshot-laid-out "$small")
bytes=$(stat -c %s "$big")
bytes_small=$(stat -c %s "$small")
python3 - "$best_small" "$best_big" "$kb" "$bytes" "$small_mb" "$big_mb" "$kb_small" "$bytes_small" <<'PY'
import sys
small, big, kb, size, small_mb, big_mb, kb_small, size_small = map(float, sys.argv[1:])
print(f"(a) first complete spread: {small_mb:g} MB {small:.2f} s, {big_mb:g} MB {big:.2f} s, "
      f"ratio {big_mb:g}MB/{small_mb:g}MB = {big / small:.2f} (goal <= 1.2)")
print(f"(b) peak memory after laying out {big_mb:g} MB: {kb / 1024:.0f} MB, "
      f"{kb * 1024 / size:.2f} bytes per byte of text (goal <= 3); "
      f"beyond the {small_mb:g} MB book's {kb_small / 1024:.0f} MB: "
      f"{(kb - kb_small) * 1024 / (size - size_small):.2f} bytes per byte")
PY
