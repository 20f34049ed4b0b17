#!/usr/bin/env bash
# Converting a 20 MB Chinese novel in TXT to EPUB: pelko-cli against pandoc
# and calibre's ebook-convert on the same file, in the same run.  Prints each
# tool's wall time and the ratios (peer time / pelko time: above 1 means
# pelko is faster).
#
#   bench/bench_epub_convert.sh [SIZE_MB]       (default 20)
# Uses build/bench/pelko-cli (scripts/build bench pelko-cli) when present,
# else build/release or build/dev.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-20}
cli=""
for d in build/bench build/release build/dev; do
  if [[ -x $d/pelko-cli ]]; then cli=$d/pelko-cli; break; fi
done
[[ -n $cli ]] || { echo "build pelko-cli first: scripts/build bench pelko-cli" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_novel.py "$work/novel.txt" "$size"
echo "input: $(du -h "$work/novel.txt" | cut -f1) ($cli)"

now() { date +%s.%N; }
run() {  # name command...
  local name=$1; shift
  local t0 t1
  t0=$(now)
  if "$@" >"$work/$name.log" 2>&1; then
    t1=$(now)
    printf "%.2f\n" "$(echo "$t1 - $t0" | bc)"
  else
    echo "FAILED"; tail -5 "$work/$name.log" >&2
  fi
}

export QT_QPA_PLATFORM=offscreen
pelko=$(run pelko "$cli" convert-epub "$work/novel.txt" "$work/pelko.epub")
printf "%-14s %8s s  %s\n" pelko "$pelko" "$(du -h "$work/pelko.epub" | cut -f1)"
peers=()
if command -v pandoc >/dev/null; then
  # Pandoc reads the text as Markdown: blank-line separated paragraphs.
  t=$(run pandoc pandoc -f markdown -t epub2 --metadata title=novel -o "$work/pandoc.epub" "$work/novel.txt")
  printf "%-14s %8s s  %s\n" pandoc "$t" "$( [[ -f $work/pandoc.epub ]] && du -h "$work/pandoc.epub" | cut -f1)"
  peers+=("pandoc:$t")
fi
if command -v ebook-convert >/dev/null; then
  t=$(run ebook-convert ebook-convert "$work/novel.txt" "$work/calibre.epub" --input-encoding utf-8)
  printf "%-14s %8s s  %s\n" ebook-convert "$t" "$( [[ -f $work/calibre.epub ]] && du -h "$work/calibre.epub" | cut -f1)"
  peers+=("ebook-convert:$t")
fi
for p in "${peers[@]}"; do
  name=${p%%:*}; t=${p#*:}
  if [[ $t != FAILED && $pelko != FAILED ]]; then
    printf "ratio %s/pelko = %.2f\n" "$name" "$(echo "$t / $pelko" | bc -l)"
  fi
done
