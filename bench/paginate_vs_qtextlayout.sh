#!/usr/bin/env bash
# `pelko-cli paginate` of a generated Chinese novel against QTextLayout
# (bench/peer_qtextlayout) breaking the same text into lines of the same
# width with the same font, both timed as whole processes in one run.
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

now() { date +%s.%N; }
geometry=$("$cli" paginate "$novel" --geometry | sed -n 2p)
width=$(sed -E 's/.*line_length=([0-9]+).*/\1/' <<<"$geometry")
family=$(sed -E 's/.*font=(.*) size=.*/\1/' <<<"$geometry")
pt=$(sed -E 's/.* size=([0-9]+).*/\1/' <<<"$geometry")
echo "input: $(stat -c %s "$novel") bytes, line length $width px, font \"$family\" $pt pt"

start=$(now); ours_out=$("$cli" paginate "$novel" --font "$family" --size "$pt"); end=$(now)
ours=$(python3 -c "print($end - $start)")
start=$(now); peer_out=$("$peer" "$novel" "$width" "$family" "$pt"); end=$(now)
theirs=$(python3 -c "print($end - $start)")

python3 - "$ours" "$theirs" "$ours_out" "$peer_out" <<'PY'
import sys
ours, peer = float(sys.argv[1]), float(sys.argv[2])
print(f"pelko-cli paginate: {ours:.3f} s  ({sys.argv[3].splitlines()[0]})")
print(f"QTextLayout peer:   {peer:.3f} s  ({sys.argv[4].strip()})")
print(f"ratio (pelko / QTextLayout): {ours / peer:.3f}")
PY
