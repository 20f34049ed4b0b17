#!/usr/bin/env bash
# Search in book over a 20 MB text against grep -c -F on the same display
# lines, in one run.  Usage: bench/search_vs_grep.sh [BUILD_DIR]
# (PELKO_BENCH_MB sets the size.)
set -euo pipefail
build=${1:-build/bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/bench_search" --benchmark_format=json >"$tmp/s.json"
python3 - "$tmp/s.json" <<'PY'
import json, sys
b = {x["name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
ours, grep = b["BM_SearchBook"], b["BM_GrepCountFixed"]
print(f"search: pelko {ours['real_time']:.1f} ms ({int(ours['hits'])} lines), "
      f"grep -c -F {grep['real_time']:.1f} ms ({int(grep['hits'])} lines), "
      f"ratio pelko/grep = {ours['real_time'] / grep['real_time']:.2f}")
if int(ours["hits"]) != int(grep["hits"]):
    sys.exit("the hit counts differ")
PY
