#!/usr/bin/env python3
"""Writes a deterministic Chinese novel in UTF-8 text of about the given size
(MB, default 20): chapter headings 第N章 followed by indented paragraphs."""
import random
import sys

size = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
out_path = sys.argv[1]
rng = random.Random(1234)
# Common characters and punctuation, so the text looks like prose to every tool.
chars = ("的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可下而过天去能对小多然于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头经长儿回位分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感")
punct = "，，，。。！？、；："
numerals = "一二三四五六七八九十"

def cn(n):
    if n < 10:
        return numerals[n - 1] if n > 0 else "零"
    if n < 100:
        t, u = divmod(n, 10)
        return ("" if t == 1 else numerals[t - 1]) + "十" + (numerals[u - 1] if u else "")
    h, r = divmod(n, 100)
    return numerals[h - 1] + "百" + ("" if r == 0 else ("零" + cn(r) if r < 10 else (cn(r) if r >= 20 else "一" + cn(r))))

target = int(size * 1024 * 1024)
written = 0
chapter = 0
with open(out_path, "w", encoding="utf-8", newline="\r\n") as f:
    while written < target:
        chapter += 1
        head = "第%s章 %s\n\n" % (cn(chapter) if chapter < 1000 else str(chapter), "".join(rng.choice(chars) for _ in range(4)))
        f.write(head)
        written += len(head.encode("utf-8"))
        for _ in range(rng.randint(30, 60)):
            n = rng.randint(40, 220)
            para = "".join(rng.choice(chars) if rng.random() > 0.08 else rng.choice(punct) for _ in range(n))
            line = "　　" + para + "。\n\n"
            f.write(line)
            written += len(line.encode("utf-8"))
