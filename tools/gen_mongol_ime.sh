#!/usr/bin/env bash
# Regenerates the Mongolian input method's data in resources/data/mongol:
# mcpy.txt from ICU's character names (tools/mcpy_icu.cpp) and the word list
# mpyprob.dic from tools/mongol_words.tsv (written by pelko-tsv2dic, so build
# it first: scripts/build test pelko-tsv2dic).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${TSV2DIC:-build/test/pelko-tsv2dic}
out=resources/data/mongol
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O1 -o "$tmp/mcpy_icu" tools/mcpy_icu.cpp $(pkg-config --cflags --libs icu-uc)
"$tmp/mcpy_icu" > "$out/mcpy.txt"
python3 - "$out/mcpy.txt" tools/mongol_words.tsv > "$tmp/words.txt" <<'PY'
import sys
letters = {}
for line in open(sys.argv[1], encoding="utf-8"):
    ch, reading = line.rstrip("\n").split("\t")
    letters.setdefault(reading, ch)  # the first letter of a reading: the Mongolian one
words = []
for line in open(sys.argv[2], encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    key, spelling, prob = line.rstrip("\n").split("\t")
    word = "".join(letters.get(part, part) for part in spelling.split("."))
    words.append((key, word, float(prob)))
rows = {}
for key, word, prob in words:
    for n in range(1, len(key) + 1):
        rows.setdefault(key[:n], []).append((prob, word))
for key in sorted(rows):
    for prob, word in sorted(rows[key], key=lambda r: -r[0]):
        print(f"{key}|{word} {prob}")
PY
"$tool" --words "$tmp/words.txt" "$out/mpyprob.dic"
