#!/usr/bin/env bash
# Simplified <-> traditional conversion of pelko-cli against opencc, in one
# run: agreement of s2t with "opencc -c s2t.json" and throughput of both
# directions, on real text (Debian's Chinese manual pages and zh_CN message
# catalogues, which our tables were not made from) and on 20 MB of text drawn
# from the dictionaries' own words.
#   bench/script_vs_opencc.sh [BUILD_DIR]    (default build/bench, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
if [[ ! -x $build/pelko-cli ]]; then scripts/build bench pelko-cli >/dev/null; build=build/bench; fi
command -v opencc >/dev/null || { echo "opencc is not installed (package opencc)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Real text: every zh_CN manual page that is UTF-8, and the translations of
# every zh_CN message catalogue.
: >"$work/real.txt"
if [[ -d /usr/share/man/zh_CN ]]; then
  find /usr/share/man/zh_CN -type f -name '*.gz' | sort | while read -r f; do
    zcat "$f" >"$work/page" 2>/dev/null || continue
    iconv -f UTF-8 -t UTF-8 "$work/page" >/dev/null 2>&1 && cat "$work/page" >>"$work/real.txt"
  done
fi
if command -v msgunfmt >/dev/null; then
  for f in /usr/share/locale/zh_CN/LC_MESSAGES/*.mo; do
    [[ -f $f ]] || continue
    msgunfmt "$f" 2>/dev/null | sed -n 's/^msgstr[^"]*"\(.*\)"$/\1/p; s/^"\(.*\)"$/\1/p' >>"$work/real.txt" || true
  done
fi

# 20 MB of simplified text: words drawn with a fixed seed from the reference
# dictionaries' phrases and characters, in sentences and lines.
python3 - "$work/dict.txt" <<'PY'
import random, subprocess, sys, tempfile, os
rng = random.Random(20)
with tempfile.TemporaryDirectory() as t:
    words = []
    for name in ("STPhrases", "STCharacters"):
        out = os.path.join(t, name + ".txt")
        subprocess.run(["opencc_dict", "-i", f"/usr/share/opencc/{name}.ocd2", "-o", out, "-f", "ocd2", "-t", "text"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as f:
            words += [l.split("\t")[0] for l in f if "\t" in l]
common = "的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可下而过天去能对小多然于心学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头经长儿回位分爱老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感"
punct = "，，，。。！？、；："
size, parts = 0, []
while size < 20_000_000:
    line = []
    for _ in range(rng.randint(5, 40)):
        w = rng.choice(words) if rng.random() < 0.35 else rng.choice(common)
        line.append(w)
        if rng.random() < 0.15: line.append(rng.choice(punct))
    s = "".join(line) + "。\n"
    parts.append(s)
    size += len(s.encode("utf-8"))
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("".join(parts))
PY

best() {  # best of three wall-clock runs, in seconds
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    best=$(python3 -c "a=$t1-$t0; b='$best'; print(min(a, float(b)) if b else a)")
  done
  echo "$best"
}

agreement() {  # pelko-output opencc-output source: "percent differing total", then the first differences
  python3 - "$1" "$2" "$3" <<'PY'
import difflib, sys
a = open(sys.argv[1], encoding="utf-8").read()
b = open(sys.argv[2], encoding="utf-8").read()
src = open(sys.argv[3], encoding="utf-8").read()
if len(a) == len(b):
    diffs = [(i, i + 1, i, i + 1) for i in range(len(a)) if a[i] != b[i]]
    differing = len(diffs)
else:  # a conversion that changed a length: align first
    m = difflib.SequenceMatcher(None, a, b, autojunk=False)
    diffs = [(i1, i2, j1, j2) for op, i1, i2, j1, j2 in m.get_opcodes() if op != "equal"]
    differing = sum(max(i2 - i1, j2 - j1) for i1, i2, j1, j2 in diffs)
total = max(len(b), 1)
print(f"{100.0 * (total - differing) / total:.4f} {differing} {total}")
for i1, i2, j1, j2 in diffs[:10]:
    lo = max(0, i1 - 6)
    print(f"  source {src[lo:i2 + 6]!r}: pelko {a[lo:i2 + 6]!r} opencc {b[max(0, j1 - 6):j2 + 6]!r}")
PY
}

for corpus in real dict; do
  src=$work/$corpus.txt
  [[ -s $src ]] || { echo "$corpus: no text found"; continue; }
  opencc -c s2t.json -i "$src" -o "$work/$corpus.o.txt"
  "$build/pelko-cli" s2t "$src" >"$work/$corpus.p.txt"
  read -r pct diff total < <(agreement "$work/$corpus.p.txt" "$work/$corpus.o.txt" "$src" | head -1)
  ps2t=$(best "$build/pelko-cli" s2t "$src")
  os2t=$(best opencc -c s2t.json -i "$src" -o /dev/stdout)
  pt2s=$(best "$build/pelko-cli" t2s "$work/$corpus.o.txt")
  ot2s=$(best opencc -c t2s.json -i "$work/$corpus.o.txt" -o /dev/stdout)
  bytes=$(stat -c %s "$src")
  python3 - <<PY
mb = $bytes / 1e6
print(f"$corpus text, {mb:.1f} MB:")
print(f"  s2t agreement with opencc: $pct% of characters ($diff differ of $total)")
for name, p, o in (("s2t", $ps2t, $os2t), ("t2s", $pt2s, $ot2s)):
    print(f"  {name}: pelko-cli {mb / p:7.1f} MB/s  opencc {mb / o:7.1f} MB/s  speed ratio pelko/opencc {o / p:5.2f}")
PY
  agreement "$work/$corpus.p.txt" "$work/$corpus.o.txt" "$src" | tail -n +2
done
