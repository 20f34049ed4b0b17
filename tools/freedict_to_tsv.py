#!/usr/bin/env python3
"""Turns a dictd dictionary (as Debian's dict-freedict-* packages install it
under /usr/share/dictd) into "headword<TAB>definition" lines for
pelko-tsv2dic.  Definitions become small HTML: the pronunciation in italics,
then one line per sense.

    tools/freedict_to_tsv.py /usr/share/dictd/freedict-eng-fra > eng-fra.tsv
"""
import gzip
import html
import sys

B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def b64num(text):
    n = 0
    for ch in text:
        n = n * 64 + B64.index(ch)
    return n


def main():
    base = sys.argv[1]
    with gzip.open(base + ".dict.dz", "rb") as f:
        data = f.read()
    merged = {}
    order = []
    with open(base + ".index", encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 or parts[0].startswith("00database") or parts[0].startswith("00-database"):
                continue
            word, off, size = parts[0].strip(), b64num(parts[1]), b64num(parts[2])
            lines = data[off:off + size].decode("utf-8").strip("\n").split("\n")
            head, senses = lines[0], [l.strip() for l in lines[1:] if l.strip()]
            body = []
            slash = head.find(" /")
            if slash >= 0 and head.endswith("/"):
                body.append("<i>" + html.escape(head[slash + 1:]) + "</i>")
            body += [html.escape(s) for s in senses]
            if word not in merged:
                merged[word] = []
                order.append(word)
            merged[word] += body
    out = sys.stdout
    for word in order:
        out.write(word + "\t" + "<br>".join(merged[word]).replace("\t", " ") + "\n")


if __name__ == "__main__":
    main()
