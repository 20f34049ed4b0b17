#!/usr/bin/env bash
# Detect and read into lines a generated GBK text of at least 100 MB, compared
# with iconv converting the same file to UTF-16LE and counting its lines.
#   bench/decode.sh [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-100}
scripts/build bench bench_decode >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/novel-gbk.txt
python3 - "$file" "$size_mb" <<'PY'
import sys
src = open('tests/core/data/hongloumeng.txt', encoding='utf-8').read()
block = (src * 50).encode('gbk')
target = int(sys.argv[2]) * 1024 * 1024
with open(sys.argv[1], 'wb') as f:
    written = 0
    while written < target:
        f.write(block)
        written += len(block)
PY
bytes=$(stat -c %s "$file")
echo "input: $bytes bytes of GBK text"

ours=$(QT_QPA_PLATFORM=offscreen PELKO_BENCH_FILE=$file build/bench/bench/bench_decode \
  --benchmark_format=json 2>/dev/null | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"]/1000.0)')

start=$(date +%s.%N)
for _ in 1 2 3; do iconv -f GBK -t UTF-16LE "$file" | wc -l >/dev/null; done
end=$(date +%s.%N)
peer=$(python3 -c "print(($end - $start) / 3)")

python3 - "$ours" "$peer" <<'PY'
import sys
ours, peer = float(sys.argv[1]), float(sys.argv[2])
print(f"pelko TLineStream: {ours:.3f} s   iconv | wc -l: {peer:.3f} s")
print(f"ratio (pelko / iconv): {ours / peer:.2f}")
PY
