#!/usr/bin/env python3
"""Builds resources/data/gbbig5, the byte-pair model of the GBK/Big5 detector.

Corpus: the Chinese manual pages of Debian's package manpages-zh
(/usr/share/man/zh_CN for simplified text, /usr/share/man/zh_TW for
traditional text; GNU Free Documentation License 1.2 or later).  Only byte-pair
counts are kept, not the text.

Layout: two tables, GBK then Big5, each a little-endian int32 total followed by
256 x 256 little-endian int32 counts of byte pairs (first byte major).  A pair
is counted at every byte position, the byte after the last being 0, exactly as
the detector counts its sample.

Usage: tools/gen_gbbig5.py [OUT]   (default resources/data/gbbig5)
"""
import glob
import gzip
import os
import re
import struct
import sys

TROFF_ESCAPE = re.compile(r'\\f[BIRP]|\\\(..|\\[-&e|^]|\\s[-+]?\d')


def corpus_text(folder):
    for path in sorted(glob.glob(os.path.join(folder, 'man*', '*.gz'))):
        try:
            raw = gzip.open(path).read().decode('utf-8')
        except (OSError, UnicodeDecodeError):
            continue
        lines = []
        for line in raw.splitlines():
            if line.startswith(('.', "'")):
                # Requests carry text too (.SH NAME, .B word); keep their words.
                parts = line.split(None, 1)
                line = parts[1] if len(parts) > 1 else ''
            lines.append(TROFF_ESCAPE.sub('', line).replace('"', ''))
        yield '\r\n'.join(lines)


def count_pairs(folder, codec):
    counts = [0] * 65536
    total = 0
    for text in corpus_text(folder):
        data = text.encode(codec, errors='ignore')
        n = len(data)
        for i in range(n):
            nxt = data[i + 1] if i + 1 < n else 0
            counts[data[i] * 256 + nxt] += 1
        total += n
    if total >= 2 ** 31:
        raise SystemExit('corpus too large for an int32 total')
    return total, counts


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), '..', 'resources', 'data', 'gbbig5')
    blob = bytearray()
    for folder, codec in (('/usr/share/man/zh_CN', 'gbk'), ('/usr/share/man/zh_TW', 'cp950')):
        total, counts = count_pairs(folder, codec)
        if total == 0:
            raise SystemExit(f'no corpus in {folder}: install manpages-zh')
        blob += struct.pack('<i', total)
        blob += struct.pack('<65536i', *counts)
        print(f'{folder}: {total} bytes as {codec}', file=sys.stderr)
    with open(out, 'wb') as f:
        f.write(blob)


if __name__ == '__main__':
    main()
