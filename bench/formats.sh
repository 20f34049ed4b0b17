#!/usr/bin/env bash
# The text splitter on a generated UTF-8 novel (default 500 MB) against
# coreutils `split -n l/5`, and UMD and DOCX books opened and laid out by
# pelko-cli (MB/s of input) against a peer reading the same data: gzip
# inflating the UMD's text, pandoc turning the DOCX into plain text.
#   bench/formats.sh [SPLIT_SIZE_MB] [BOOK_SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
split_mb=${1:-500}
book_mb=${2:-20}
# PELKO_CLI runs another build's pelko-cli instead (figures then say little).
if [[ -z ${PELKO_CLI:-} ]]; then
  scripts/build bench pelko-cli >/dev/null
  cli=$PWD/build/bench/pelko-cli
else
  cli=$PELKO_CLI
fi
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds() {  # runs "$@" once, prints the wall time
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s.%N)
  python3 -c "print($e - $s)"
}

python3 - "$work" "$split_mb" "$book_mb" <<'PY'
import io, os, struct, sys, zipfile, zlib
work, split_mb, book_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
src = open('tests/core/data/hongloumeng.txt', encoding='utf-8').read()
block = (src * 20).encode('utf-8')
with open(os.path.join(work, 'novel.txt'), 'wb') as f:
    n = 0
    while n < split_mb << 20:
        f.write(block)
        n += len(block)
# A UMD text book of about book_mb of UTF-16 text in 32 KB pieces, and the
# same text gzipped for the peer.
text = ''
while len(text) * 2 < book_mb << 20:
    text += src
chapters = [text[i:i + 20000] for i in range(0, len(text), 20000)]
body = ''.join(c for c in chapters).replace('\n', '\u2029').encode('utf-16-le')
def rec(t, p): return b'#' + struct.pack('<HBB', t, 0, 5 + len(p)) + p
def blk(i, d): return b'$' + struct.pack('<II', i, 9 + len(d)) + d
u = struct.pack('<I', 0xDE9A9B89) + rec(1, b'\x01\0\0') + rec(2, '红楼梦'.encode('utf-16-le'))
u += rec(11, struct.pack('<I', len(body))) + rec(10, struct.pack('<I', 1))
for k, at in enumerate(range(0, len(body), 32768)):
    u += blk(0x1000 + k, zlib.compress(body[at:at + 32768]))
offs, titles = b'', b''
at = 0
for k, c in enumerate(chapters):
    offs += struct.pack('<i', at)
    at += len(c) * 2
    t = ('第%d回' % (k + 1)).encode('utf-16-le')
    titles += bytes([len(t)]) + t
u += rec(131, struct.pack('<I', 0x11)) + blk(0x11, offs) + rec(132, struct.pack('<I', 0x12)) + blk(0x12, titles)
open(os.path.join(work, 'book.umd'), 'wb').write(u)
import gzip
open(os.path.join(work, 'book.utf16.gz'), 'wb').write(gzip.compress(body))
# Markdown for pandoc: chapters as headings.
with open(os.path.join(work, 'book.md'), 'w', encoding='utf-8') as f:
    for k, c in enumerate(chapters[: max(1, len(chapters) // 2)]):
        f.write('# 第%d回\n\n' % (k + 1) + c.replace('\n', '\n\n') + '\n\n')
PY
pandoc "$work/book.md" -o "$work/book.docx"

bytes=$(stat -c %s "$work/novel.txt")
mkdir "$work/a" "$work/b"
ours=$(seconds "$cli" split "$work/novel.txt" --parts 5 --out "$work/a")
peer=$( (cd "$work/b" && seconds split -n l/5 "$work/novel.txt"))
python3 - "$bytes" "$ours" "$peer" <<'PY'
import sys
b, o, p = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
print(f"split {b / 2**20:.0f} MB into 5: pelko-cli split {o:.2f} s ({b / 2**20 / o:.0f} MB/s)   split -n l/5 {p:.2f} s")
print(f"ratio (pelko / split): {o / p:.2f}")
PY
rm -rf "$work/a" "$work/b" "$work/novel.txt"

for kind in umd docx; do
  in=$work/book.$kind
  bytes=$(stat -c %s "$in")
  ours=$(seconds "$cli" convert "$in" "$work/out-$kind.txt")
  if [[ $kind == umd ]]; then peer=$(seconds sh -c "gzip -dc '$work/book.utf16.gz' > '$work/peer.txt'"); name="gzip -dc"
  else peer=$(seconds pandoc "$in" -t plain -o "$work/peer.txt"); name="pandoc -t plain"; fi
  python3 - "$kind" "$bytes" "$ours" "$peer" "$name" <<'PY'
import sys
k, b, o, p, n = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
print(f"{k}: {b / 2**20:.1f} MB opened and laid out by pelko-cli in {o:.2f} s ({b / 2**20 / o:.1f} MB/s)   {n} {p:.2f} s")
print(f"ratio (pelko / {n.split()[0]}): {o / p:.2f}")
PY
done
