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
import gzip, os, random, struct, sys, zipfile, zlib
from xml.sax.saxutils import escape
work, split_mb, book_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
src = open('tests/core/data/hongloumeng.txt', encoding='utf-8').read()
block = (src * 20).encode('utf-8')
with open(os.path.join(work, 'novel.txt'), 'wb') as f:
    n = 0
    while n < split_mb << 20:
        f.write(block)
        n += len(block)
# The books must be book_mb on disk. A repeated sample compresses to almost
# nothing (the 870-byte sample inside a 32 KB deflate window), so the books
# are made of pseudo-random text over the 3500 commonest ideographs with
# punctuation: it compresses about as badly as a real novel does.
rng = random.Random(20261213)
hanzi = [chr(c) for c in range(0x4E00, 0x4E00 + 3500)]
def paragraph():
    n = rng.randint(60, 400)
    chars = rng.choices(hanzi, k=n)
    for k in range(rng.randint(2, 12)):
        chars.insert(rng.randrange(len(chars)), rng.choice('，。、；：“”！？'))
    return '\u3000\u3000' + ''.join(chars) + '。'
def chapter():
    return [paragraph() for _ in range(rng.randint(30, 80))]
target = book_mb << 20
# UMD text book: chapters of paragraphs (U+2029 separates them), the UTF-16
# text in 32 KB deflated blocks, grown until the file reaches the size asked.
def rec(t, p): return b'#' + struct.pack('<HBB', t, 0, 5 + len(p)) + p
def blk(i, d): return b'$' + struct.pack('<II', i, 9 + len(d)) + d
chapters, body, packed = [], bytearray(), []
while sum(len(b) for b in packed) < target:
    c = '\u2029'.join(chapter()) + '\u2029'
    chapters.append(len(body))
    body += c.encode('utf-16-le')
    while len(body) - 32768 * len(packed) >= 32768:
        at = 32768 * len(packed)
        packed.append(zlib.compress(bytes(body[at:at + 32768])))
at = 32768 * len(packed)
if at < len(body):
    packed.append(zlib.compress(bytes(body[at:])))
u = struct.pack('<I', 0xDE9A9B89) + rec(1, b'\x01\0\0') + rec(2, '红楼梦'.encode('utf-16-le'))
u += rec(11, struct.pack('<I', len(body))) + rec(10, struct.pack('<I', 1))
u += b''.join(blk(0x1000 + k, d) for k, d in enumerate(packed))
offs = b''.join(struct.pack('<i', o) for o in chapters)
titles = b''
for k in range(len(chapters)):
    t = ('第%d回' % (k + 1)).encode('utf-16-le')
    titles += bytes([len(t)]) + t
u += rec(131, struct.pack('<I', 0x11)) + blk(0x11, offs) + rec(132, struct.pack('<I', 0x12)) + blk(0x12, titles)
open(os.path.join(work, 'book.umd'), 'wb').write(u)
open(os.path.join(work, 'book.utf16.gz'), 'wb').write(gzip.compress(bytes(body), 6))
# DOCX: written here rather than by pandoc (pandoc takes minutes to write a
# book this size); headings through a Heading1 style larger than the body,
# as word processors write them. Grown in chapters until the archive reaches
# the size asked: deflate level 6, as word processors use.
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
parts = {
 '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
  '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
  '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>',
 '_rels/.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
 'word/_rels/document.xml.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>',
 'word/styles.xml': '<?xml version="1.0" encoding="UTF-8"?><w:styles xmlns:w="%s"><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>'
  '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
  '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style></w:styles>' % W,
}
def para(text, style=None):
    ppr = '<w:pPr><w:pStyle w:val="%s"/></w:pPr>' % style if style else ''
    return '<w:p>%s<w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % (ppr, escape(text))
xml, size, k = [], 0, 0
probe = zlib.compressobj(6, zlib.DEFLATED, -15)
while size < target:
    k += 1
    piece = para('第%d回' % k, 'Heading1') + ''.join(para(p) for p in chapter())
    xml.append(piece)
    size += len(probe.compress(piece.encode('utf-8')))
parts['word/document.xml'] = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W, ''.join(xml))
with zipfile.ZipFile(os.path.join(work, 'book.docx'), 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for name, text in parts.items():
        z.writestr(name, text)
PY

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
