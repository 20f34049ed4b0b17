#!/usr/bin/env python3
"""Generates the Chinese script tables embedded in the program.

    tools/make_script_tables.py [OUTPUT_DIR]     (default: resources/data)

Inputs, all from Debian packages on this machine:
  * the OpenCC dictionaries of libopencc-data (/usr/share/opencc/*.ocd2),
    dumped to text with opencc_dict;
  * ICU's canonical decompositions (libicu-dev), read by tools/k2u_icu.cpp,
    which this script compiles.

Outputs:
  j2f   20,902 UTF-16LE code units: traditional form of U+4E00 + i
  f2j   20,950 UTF-16LE code units: simplified form of U+4E00 + i
  jj2f  UTF-8 "simplified:traditional" lines, split at the first ":": every
        phrase of STPhrases, and every character the j2f table cannot hold
        (outside U+4E00..U+9FA5, or whose traditional form is not one UTF-16
        code unit)
  ff2j  UTF-8 "traditional:simplified" phrase lines
  k2u   UTF-8 "compatibility unified" lines

A character table holds OpenCC's first candidate for each character; a
character without a mapping, or whose mapping does not fit one UTF-16 code
unit, maps to itself.

To traditional, the program matches the longest key of jj2f at each position
and otherwise takes the character table, so jj2f must hold the complete
phrase dictionary: a word that converts to itself still decides where the
next word starts (体系结构 is 体系 + 结构, never 体 + 系结 + 构).

To simplified, ff2j keeps only the OpenCC phrases whose conversion the
program would get wrong without them: the converter below mirrors the
program's own algorithm, and phrases are added until every kept phrase
converts as OpenCC says.
"""
import os
import subprocess
import sys
import tempfile

OPENCC = "/usr/share/opencc"
HAN_FIRST, HAN_LAST = 0x4E00, 0x9FD5
J2F_UNITS = 20902
F2J_UNITS = HAN_LAST - HAN_FIRST + 1
HERE = os.path.dirname(os.path.abspath(__file__))


def dump(name, tmp):
    out = os.path.join(tmp, name + ".txt")
    subprocess.run(["opencc_dict", "-i", os.path.join(OPENCC, name + ".ocd2"), "-o", out,
                    "-f", "ocd2", "-t", "text"], check=True, stdout=subprocess.DEVNULL)
    table = {}
    with open(out, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or "\t" not in line:
                continue
            key, values = line.split("\t", 1)
            first = values.split(" ")[0]
            if key and first:
                table.setdefault(key, first)
    return table


def bmp(s):
    return all(ord(c) < 0x10000 for c in s)


def char_table(chars, units):
    table = []
    for i in range(units):
        c = chr(HAN_FIRST + i)
        t = chars.get(c, c)
        table.append(t if len(t) == 1 and bmp(t) else c)
    return table


def is_table_han(c):
    return HAN_FIRST <= ord(c) <= HAN_LAST


def is_han(c):
    o = ord(c)
    return (0x4E00 <= o <= 0x9FD5 or 0x3400 <= o <= 0x4DB5 or 0xF900 <= o <= 0xFAFF or
            0x20000 <= o <= 0x2A6D6 or 0x2A700 <= o <= 0x2B734 or 0x2B740 <= o <= 0x2B81D or
            0x2B820 <= o <= 0x2CEA1)


def to_simplified(s, f2j, phrases, longest_han, longest_other):
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if is_han(c):
            m = longest_han.get(c, 0) if is_table_han(c) else longest_other
            m = min(m, len(s) - i)
            hit = False
            for n in range(m, 0, -1):
                r = phrases.get(s[i:i + n])
                if r is not None:
                    out.append(r)
                    i += n
                    hit = True
                    break
            if hit:
                continue
            if is_table_han(c):
                c = f2j[ord(c) - HAN_FIRST]
        out.append(c)
        i += 1
    return "".join(out)


def select(candidates, convert):
    """Adds phrases until every candidate converts as its table says."""
    chosen, longest = {}, {}
    for _ in range(8):
        changed = False
        for k, v in candidates:
            if k not in chosen and convert(k, chosen, longest) != v:
                chosen[k] = v
                longest[k[0]] = max(longest.get(k[0], 0), len(k))
                changed = True
        if not changed:
            break
    return chosen


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "resources", "data")
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        st_chars = dump("STCharacters", tmp)
        st_phrases = dump("STPhrases", tmp)
        ts_chars = dump("TSCharacters", tmp)
        ts_phrases = dump("TSPhrases", tmp)
        k2u_bin = os.path.join(tmp, "k2u_icu")
        cflags = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-uc"], check=True,
                                capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-O1", "-o", k2u_bin, os.path.join(HERE, "k2u_icu.cpp")] + cflags, check=True)
        k2u = subprocess.run([k2u_bin], check=True, capture_output=True).stdout

    j2f = char_table(st_chars, J2F_UNITS)
    f2j = char_table(ts_chars, F2J_UNITS)

    # The whole phrase dictionary, plus the characters j2f cannot hold.
    jj2f = {k: v for k, v in st_phrases.items() if len(k) >= 2 and ":" not in k + v}
    for k, v in st_chars.items():
        if len(k) != 1 or k == v or ":" in v:
            continue
        o = ord(k) - HAN_FIRST
        if not (0 <= o < J2F_UNITS) or j2f[o] != v:
            jj2f[k] = v

    ts = sorted((k, v) for k, v in ts_phrases.items() if len(k) >= 2 and bmp(k) and bmp(v) and is_han(k[0]))

    def simp(k, t, longest):
        other = max([len(x) for x in t if not is_table_han(x[0])] or [0])
        return to_simplified(k, f2j, t, longest, other)
    ff2j = select(ts, simp)

    def write(name, data):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)

    write("j2f", "".join(j2f).encode("utf-16-le"))
    write("f2j", "".join(f2j).encode("utf-16-le"))
    write("jj2f", "".join(f"{k}:{v}\n" for k, v in sorted(jj2f.items())).encode("utf-8"))
    write("ff2j", "".join(f"{k}:{v}\n" for k, v in sorted(ff2j.items())).encode("utf-8"))
    write("k2u", k2u)
    k2u_lines = k2u.count(b"\n")
    print(f"j2f {len(j2f)} units, f2j {len(f2j)} units, jj2f {len(jj2f)} phrases, "
          f"ff2j {len(ff2j)} phrases, k2u {k2u_lines} lines")


if __name__ == "__main__":
    main()
