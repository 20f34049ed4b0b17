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
lzop -1 -c "$novel" >"$work/novel.lzo"
# Both sides as wall and CPU time (user + system); ours is the benchmark's
# mean over its iterations, lzop's the best of five runs.
python3 - "$json" "$bytes" "$work/novel.lzo" <<'PY'
import json, os, resource, subprocess, sys, time
d = json.load(open(sys.argv[1]))["benchmarks"][0]
size = int(sys.argv[2])
ours_wall, ours_cpu = d["real_time"], d["cpu_time"]
best_wall = best_cpu = None
for _ in range(5):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    subprocess.run(["lzop", "-t", sys.argv[3]], check=True, stderr=subprocess.DEVNULL)
    wall = (time.perf_counter() - t) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000
    best_wall = wall if best_wall is None else min(best_wall, wall)
    best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
print(f"novel {size/1e6:.1f} MB; packed transfer {d['packed_bytes']/1e6:.1f} MB, lzop file {os.path.getsize(sys.argv[3])/1e6:.1f} MB")
print(f"unpack (CRC + LZO1X into one buffer): wall {ours_wall:.0f} ms, CPU {ours_cpu:.0f} ms")
print(f"lzop -t (blocks, checksums, nothing kept): wall {best_wall:.0f} ms, CPU {best_cpu:.0f} ms")
print(f"ratio pelko/lzop: wall {ours_wall/max(best_wall,1):.2f}, CPU {ours_cpu/max(best_cpu,1):.2f}")
PY
