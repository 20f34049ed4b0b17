#!/usr/bin/env bash
# Chapter text extraction against w3m -dump on the same generated 4 MB novel
# page, in one run; then the index extraction scaling figures.
#   bench/extract_vs_w3m.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v w3m >/dev/null || { echo "w3m is missing: run scripts/setup" >&2; exit 1; }
scripts/build bench bench_extract >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$work/chapter.html
python3 - "$page" <<'PY'
import sys
story = open('tests/web/fixtures/chapter_story.txt', encoding='utf-8').read().split('\n')
parts = ['<html><head><meta charset="UTF-8"><title>第三章 夜雨_剑影长歌_青灯小说网</title>'
         '<style>.wm{display:none}</style></head><body><div class="nav"><a href="/">首页</a> &gt; 剑影长歌</div>'
         '<h1>第三章 夜雨</h1><div id="content">']
size, i = 0, 0
while size < 4 * 1024 * 1024:
    s = '&nbsp;&nbsp;&nbsp;&nbsp;%s<br /><br />\n' % story[i % 8]
    if i % 10 == 0:
        s += '<span class="wm">青灯小说网首发</span>\n'
    parts.append(s)
    size += len(s.encode('utf-8'))
    i += 1
parts.append('</div><a href="/4.html">下一章</a></body></html>')
open(sys.argv[1], 'w', encoding='utf-8').write(''.join(parts))
PY
bytes=$(stat -c %s "$page")
json=$(QT_QPA_PLATFORM=offscreen PELKO_BENCH_FILE=$page build/bench/bench/bench_extract --benchmark_format=json 2>/dev/null)
ours=$(python3 -c 'import json,sys; b=[x for x in json.loads(sys.argv[1])["benchmarks"] if x["name"]=="BM_ExtractChapter"][0]; print(b["real_time"]/1000.0)' "$json")
start=$(date +%s.%N)
for _ in 1 2 3; do w3m -dump -T text/html -I UTF-8 -O UTF-8 "$page" >/dev/null; done
end=$(date +%s.%N)
peer=$(python3 -c "print(($end - $start) / 3)")
python3 - "$ours" "$peer" "$bytes" "$json" <<'PY'
import json, sys
ours, peer, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
mb = size / 1048576
print(f"page: {mb:.2f} MB")
print(f"pelko ExtractChapterText (decode + extract): {ours:.3f} s = {mb / ours:.1f} MB/s")
print(f"w3m -dump:                                   {peer:.3f} s = {mb / peer:.1f} MB/s")
print(f"ratio (pelko MB/s / w3m MB/s): {peer / ours:.2f}")
for b in json.loads(sys.argv[4])["benchmarks"]:
    if b["name"].startswith("BM_Index"):
        if "aggregate_name" in b or b.get("run_type") == "aggregate":
            print(f"{b['name']}: {b.get('cpu_coefficient', b.get('rms', ''))} ({b.get('big_o', '')})")
        else:
            print(f"{b['name']}: {b['real_time']:.1f} ms")
PY
