#!/usr/bin/env bash
# Converting a Chinese novel in TXT to EPUB: pelko-cli against
# "pandoc -f commonmark -t epub" on the same file, in the same run, at 1 MB
# and at 20 MB.  Prints each tool's wall time and the ratio pelko/pandoc
# (below 1 means pelko is faster; the goal is at most 0.1).  With
# PELKO_BENCH_CALIBRE=1 calibre's ebook-convert runs too.
#
#   bench/bench_epub_convert.sh [SIZE_MB...]       (default 1 20)
# Uses build/bench/pelko-cli (scripts/build bench pelko-cli) when present,
# else build/release or build/dev.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
((${#sizes[@]})) || sizes=(1 20)
cli=""
for d in build/bench build/release build/dev; do
  if [[ -x $d/pelko-cli ]]; then cli=$d/pelko-cli; break; fi
done
[[ -n $cli ]] || { echo "build pelko-cli first: scripts/build bench pelko-cli" >&2; exit 2; }
command -v pandoc >/dev/null || { echo "pandoc is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

now() { date +%s.%N; }
run() {  # log command...: wall seconds, or FAILED
  local log=$1; shift
  local t0 t1
  t0=$(now)
  if "$@" >"$log" 2>&1; then
    t1=$(now)
    printf "%.2f\n" "$(echo "$t1 - $t0" | bc)"
  else
    echo "FAILED"; tail -5 "$log" >&2
  fi
}
size_of() { [[ -f $1 ]] && du -h "$1" | cut -f1 || echo "-"; }

summary=()
for size in "${sizes[@]}"; do
  novel=$work/novel$size.txt
  python3 bench/make_novel.py "$novel" "$size"
  echo "== $(size_of "$novel") novel ($cli)"
  pelko=$(run "$work/pelko.log" "$cli" convert "$novel" "$work/pelko$size.epub")
  printf "  %-14s %8s s  %s\n" pelko "$pelko" "$(size_of "$work/pelko$size.epub")"
  # Pandoc reads the text as CommonMark: blank-line separated paragraphs.
  pandoc=$(run "$work/pandoc.log" pandoc -f commonmark -t epub --metadata title=novel -o "$work/pandoc$size.epub" "$novel")
  printf "  %-14s %8s s  %s\n" pandoc "$pandoc" "$(size_of "$work/pandoc$size.epub")"
  if [[ ${PELKO_BENCH_CALIBRE:-0} == 1 ]] && command -v ebook-convert >/dev/null; then
    t=$(run "$work/calibre.log" ebook-convert "$novel" "$work/calibre$size.epub" --input-encoding utf-8)
    printf "  %-14s %8s s  %s\n" ebook-convert "$t" "$(size_of "$work/calibre$size.epub")"
  fi
  if [[ $pelko != FAILED && $pandoc != FAILED ]]; then
    summary+=("$(printf "%s MB: pelko/pandoc = %.3f" "$size" "$(echo "$pelko / $pandoc" | bc -l)")")
  else
    summary+=("$size MB: FAILED")
  fi
  rm -f "$work"/*.epub
done
printf "%s\n" "${summary[@]}"
