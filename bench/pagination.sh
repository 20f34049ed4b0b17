#!/usr/bin/env bash
# Pagination figures as ratios within one run:
#   (a) time to the first two pages, 200 MB text / 1 MB text (about 1 is good);
#   (b) full pagination of a Chinese text, Pelko / QTextLayout;
#   (c) peak memory per MB of text.
# Usage: bench/pagination.sh [BUILD_DIR]   (PELKO_BENCH_MB sets the size of (b), default 50)
set -euo pipefail
build=${1:-build/bench}
bin=$build/bench/bench_pagination
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin" --benchmark_filter='BM_TimeToTwoPages|BM_FullPagination' --benchmark_format=json >"$tmp/a.json"
"$bin" --benchmark_filter='BM_PeakMemory' --benchmark_format=json >"$tmp/c.json"
python3 - "$tmp/a.json" "$tmp/c.json" <<'PY'
import json, sys
a = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
c = {b["name"]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
def t(name):
    return next(v["real_time"] for k, v in a.items() if k.startswith(name))
small, big = t("BM_TimeToTwoPages/1/"), t("BM_TimeToTwoPages/200/")
print(f"(a) first two pages: 1 MB {small:.2f} ms, 200 MB {big:.2f} ms, ratio 200MB/1MB = {big / small:.2f}")
ours, peer = t("BM_FullPagination/"), t("BM_FullPaginationQTextLayout/")
def cpu(name):
    return next(v["cpu_time"] for k, v in a.items() if k.startswith(name))
oc, pc = cpu("BM_FullPagination/"), cpu("BM_FullPaginationQTextLayout/")
print(f"(b) full pagination: pelko {ours:.0f} ms, QTextLayout {peer:.0f} ms, ratio pelko/QTextLayout = {ours / peer:.2f}")
print(f"    by process CPU time: pelko {oc:.0f} ms, QTextLayout {pc:.0f} ms, ratio = {oc / pc:.2f}")
m = next(iter(c.values()))["peak_mb_per_text_mb"]
print(f"(c) peak memory after pagination: {m:.1f} MB per MB of text")
PY
