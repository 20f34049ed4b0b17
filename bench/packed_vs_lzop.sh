#!/usr/bin/env bash
# Unpacks a 50 MB novel sent as a packed transfer (LZO1X) and compares with
# `lzop -t` testing an lzop file of the same bytes (decompression and its
# checksum, nothing written), best of five runs each.
# usage: bench/packed_vs_lzop.sh [build/bench]
set -euo pipefail
bin=${1:-build/bench}/bench/bench_packed
command -v lzop >/dev/null || { echo "lzop is not installed (scripts/setup test)" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
novel=$work/novel.txt
python3 "$(dirname "$0")/make_novel.py" "$novel" 50
bytes=$(stat -c %s "$novel")
json=$work/bench.json
PELKO_BENCH_NOVEL=$novel "$bin" --benchmark_format=json >"$json" 2>/dev/null
ours=$(python3 -c "import json; d=json.load(open('$json')); print(d['benchmarks'][0]['real_time'])")
packed=$(python3 -c "import json; d=json.load(open('$json')); print(int(d['benchmarks'][0]['packed_bytes']))")
lzop -1 -c "$novel" >"$work/novel.lzo"
best=""
for _ in 1 2 3 4 5; do
  s=$(date +%s%N); lzop -t "$work/novel.lzo"; e=$(date +%s%N)
  ms=$(((e - s) / 1000000))
  if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
done
python3 - "$bytes" "$packed" "$(stat -c %s "$work/novel.lzo")" "$ours" "$best" <<'PY'
import sys
size, packed, lzo, ours, peer = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
print(f"novel {size/1e6:.1f} MB; packed transfer {packed/1e6:.1f} MB, lzop file {lzo/1e6:.1f} MB")
print(f"unpack (CRC + LZO1X, exact size): {ours:.1f} ms  ({size/1e6/(ours/1000):.0f} MB/s)")
print(f"lzop -t: {peer:.1f} ms  ({size/1e6/(peer/1000):.0f} MB/s)")
print(f"ratio pelko/lzop: {ours/max(peer,1):.2f}")
PY
