#!/usr/bin/env bash
# `pelko-cli paginate` of a generated Chinese novel against QTextLayout
# (bench/peer_qtextlayout) breaking the same text into lines of the same
# width with the same font, both timed as whole processes in one run (best
# of PELKO_BENCH_RUNS, default 3; wall and CPU time, see bench/timed.py).
#   bench/paginate_vs_qtextlayout.sh [SIZE_MB]      (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-20}
scripts/build bench pelko-cli peer_qtextlayout >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
novel=$work/novel.txt
python3 bench/make_novel.py "$novel" "$size_mb"
export QT_QPA_PLATFORM=offscreen
cli=build/bench/pelko-cli
peer=build/bench/bench/peer_qtextlayout

geometry=$("$cli" paginate "$novel" --geometry | sed -n 2p)
width=$(sed -E 's/.*line_length=([0-9]+).*/\1/' <<<"$geometry")
family=$(sed -E 's/.*font=(.*) size=.*/\1/' <<<"$geometry")
pt=$(sed -E 's/.* size=([0-9]+).*/\1/' <<<"$geometry")
echo "input: $(stat -c %s "$novel") bytes, line length $width px, font \"$family\" $pt pt"

ours_out=$("$cli" paginate "$novel" --font "$family" --size "$pt" 2>/dev/null)
peer_out=$("$peer" "$novel" "$width" "$family" "$pt" 2>/dev/null)
runs=${PELKO_BENCH_RUNS:-3}
ours=$(bench/timed.py --runs "$runs" "$cli" paginate "$novel" --font "$family" --size "$pt")
theirs=$(bench/timed.py --runs "$runs" "$peer" "$novel" "$width" "$family" "$pt")
# Start-up alone (Qt, fonts), for reading the figures: a one-line book.
echo "一" >"$work/one.txt"
startup=$(bench/timed.py --runs "$runs" "$cli" paginate "$work/one.txt" --font "$family" --size "$pt")

python3 - "$ours" "$theirs" "$startup" "$ours_out" "$peer_out" <<'PY'
import sys
ow, oc = map(float, sys.argv[1].split())
pw, pc = map(float, sys.argv[2].split())
sw, sc = map(float, sys.argv[3].split())
print(f"pelko-cli paginate: {ow:.3f} s wall, {oc:.3f} s CPU  ({sys.argv[4].splitlines()[0]})")
print(f"QTextLayout peer:   {pw:.3f} s wall, {pc:.3f} s CPU  ({sys.argv[5].strip()})")
print(f"pelko-cli start-up on a one-line book: {sw:.3f} s wall, {sc:.3f} s CPU")
print(f"ratio (pelko / QTextLayout): wall {ow / pw:.3f}, CPU {oc / pc:.3f}")
PY
