#!/usr/bin/env bash
# Draw 50 pages of a PDF through the picture viewer's renderer (to PNG files)
# against pdftoppm -r 96 -png on the same pages, in one run.
#   bench/pdf_render.sh [SOURCE.pdf]
# The source (a manual from /usr/share/doc by default) is repeated with qpdf
# until it has 50 pages.
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-/usr/share/doc/libtasn1-doc/libtasn1.pdf}
scripts/build bench bench_pdf >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qpdf --empty --pages "$src" "$src" "$src" -- "$work/many.pdf"
qpdf --empty --pages "$work/many.pdf" 1-50 -- "$work/fifty.pdf"
echo "input: $(pdfinfo "$work/fifty.pdf" | grep -E '^Pages') pages from $src"
QT_QPA_PLATFORM=offscreen PELKO_BENCH_FILE=$work/fifty.pdf build/bench/bench/bench_pdf
