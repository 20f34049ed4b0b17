#!/usr/bin/env bash
# Simplified <-> traditional conversion throughput of pelko-cli against
# opencc on the same 20 MB text, both directions.
#   bench/script_vs_opencc.sh [BUILD_DIR]    (default build/bench, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
if [[ ! -x $build/pelko-cli ]]; then scripts/build bench pelko-cli >/dev/null; build=build/bench; fi
command -v opencc >/dev/null || { echo "opencc is not installed (package opencc)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 20 MB of simplified text: words drawn with a fixed seed from the reference
# dictionaries' phrases and characters, in sentences and lines.
python3 - "$work/s.txt" <<'PY'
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
opencc -c s2t.json -i "$work/s.txt" -o "$work/t.txt"
bytes=$(stat -c %s "$work/s.txt")

best() {  # best of three wall-clock runs, in seconds
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    best=$(python3 -c "a=$t1-$t0; b='$best'; print(min(a, float(b)) if b else a)")
  done
  echo "$best"
}
ps2t=$(best "$build/pelko-cli" s2t "$work/s.txt")
os2t=$(best opencc -c s2t.json -i "$work/s.txt" -o /dev/stdout)
pt2s=$(best "$build/pelko-cli" t2s "$work/t.txt")
ot2s=$(best opencc -c t2s.json -i "$work/t.txt" -o /dev/stdout)
"$build/pelko-cli" s2t "$work/s.txt" >"$work/p.txt"
same=$(python3 - "$work/p.txt" "$work/t.txt" <<'PY'
import sys
a = open(sys.argv[1], encoding="utf-8").read(); b = open(sys.argv[2], encoding="utf-8").read()
n = min(len(a), len(b)); d = sum(1 for i in range(n) if a[i] != b[i])
print(f"{100.0 * (n - d) / n:.3f}")
PY
)
python3 - <<PY
mb = $bytes / 1e6
for name, p, o in (("s2t", $ps2t, $os2t), ("t2s", $pt2s, $ot2s)):
    print(f"{name}: pelko-cli {mb / p:7.1f} MB/s  opencc {mb / o:7.1f} MB/s  ratio pelko/opencc {o / p:5.2f}")
print(f"input {mb:.1f} MB; s2t output matches opencc on $same% of characters")
PY
