#!/usr/bin/env bash
# Loading a dictionary index of one million headwords against grep -x -F and
# look on the same word list, in one run.  Usage:
# bench/dictionary_vs_grep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/bench_dictionary" --benchmark_format=json >"$tmp/d.json"
python3 - "$tmp/d.json" <<'PY'
import json, sys
b = {x["name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]}
ours, grep, look = b["BM_LoadIndex"], b["BM_GrepWordList"], b["BM_LookWordList"]
for name, x in (("load index", ours), ("grep", grep), ("look", look)):
    if int(x["found"]) != 1:
        sys.exit(f"{name} did not find the probe word")
print(f"dictionary, 1,000,000 headwords: load index + one definition {ours['real_time']:.0f} ms, "
      f"grep -x -F {grep['real_time']:.0f} ms, look {look['real_time']:.1f} ms; "
      f"ratio pelko/grep = {ours['real_time'] / grep['real_time']:.2f}, "
      f"pelko/look = {ours['real_time'] / look['real_time']:.1f}")
PY
