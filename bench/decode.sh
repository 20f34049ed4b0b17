#!/usr/bin/env bash
# Detect, decode and split into lines a GBK text of about 114 MB, compared in
# one run with `iconv -f GBK -t UTF-16LE | wc -l` on the same file:
#   (1) `pelko-cli detect FILE` as a whole process (detection, decoding of
#       every line, line count), best of 3 against iconv's best of 3;
#   (2) TLineStream alone in process (bench_decode).
#   bench/decode.sh [SIZE_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-114}
scripts/build bench bench_decode pelko-cli >/dev/null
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
export QT_QPA_PLATFORM=offscreen

best() {  # best wall time of 3 runs of "$@"
  python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - t)
print(min(times))
PY
}
cat "$file" >/dev/null  # both start from a warm page cache
detect=$(build/bench/pelko-cli detect "$file")
cli=$(best build/bench/pelko-cli detect "$file")
peer=$(best sh -c "iconv -f GBK -t UTF-16LE '$file' | wc -l")
ours=$(PELKO_BENCH_FILE=$file build/bench/bench/bench_decode \
  --benchmark_format=json 2>/dev/null | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"]/1000.0)')

python3 - "$cli" "$ours" "$peer" "$detect" <<'PY'
import sys
cli, ours, peer = map(float, sys.argv[1:4])
print(f"pelko-cli detect: {sys.argv[4].split(chr(9), 1)[1].strip()}")
print(f"pelko-cli detect: {cli:.3f} s   TLineStream in process: {ours:.3f} s   iconv | wc -l: {peer:.3f} s")
print(f"ratio (pelko-cli detect / iconv): {cli / peer:.2f}")
print(f"ratio (TLineStream / iconv): {ours / peer:.2f}")
PY
