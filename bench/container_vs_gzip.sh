#!/usr/bin/env bash
# Writes and re-reads the container of a 50 MB novel and compares with
# `gzip -1 -c` (same zlib level) and `gzip -dc` on the same bytes.
# usage: bench/container_vs_gzip.sh [build/bench]
set -euo pipefail
bin=${1:-build/bench}/bench/bench_container
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
novel=$work/novel.txt
python3 - "$novel" <<'PY'
import random, sys
random.seed(7)
# Common characters, so the text compresses like a real novel, not like a
# repeated line.
chars = "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落视济喜离虽坐集编宝谈府拉黑且随格尽剑讲布杀微怕母调局根曾准团段终乐切级克精哪官示冷"
punct = "，。；！？"
out = []
size = 0
chap = 0
while size < 50 * 1024 * 1024:
    if random.random() < 0.01:
        chap += 1
        line = "第%d章" % chap
    else:
        n = random.randint(20, 300)
        line = "".join(random.choice(chars) if random.random() > 0.08 else random.choice(punct) for _ in range(n))
    b = (line + "\n").encode()
    out.append(b)
    size += len(b)
open(sys.argv[1], "wb").write(b"".join(out))
PY
bytes=$(stat -c %s "$novel")
json=$work/bench.json
PELKO_BENCH_NOVEL=$novel QT_QPA_PLATFORM=offscreen "$bin" --benchmark_format=json >"$json" 2>/dev/null
ms() { python3 -c "import json,sys; d=json.load(open('$json')); print([b['real_time'] for b in d['benchmarks'] if b['name'].startswith('$1')][0])"; }
write_ms=$(ms BM_ContainerWrite)
read_ms=$(ms BM_ContainerRead)
t() { local s e; s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
gzip -1 -c "$novel" >"$work/novel.gz"
gz_ms=0; gunz_ms=0
for i in 1 2 3; do
  gz_ms=$((gz_ms + $(t gzip -1 -c "$novel")))
  gunz_ms=$((gunz_ms + $(t gzip -dc "$work/novel.gz")))
done
gz_ms=$((gz_ms / 3)); gunz_ms=$((gunz_ms / 3))
python3 - <<PY
b = $bytes / 1048576
print(f"novel: {b:.1f} MiB")
print(f"container write: {$write_ms:.0f} ms   gzip -1 -c: {$gz_ms} ms   ratio {$write_ms / max($gz_ms, 1):.2f}")
print(f"container read:  {$read_ms:.0f} ms   gzip -dc:   {$gunz_ms} ms   ratio {$read_ms / max($gunz_ms, 1):.2f}")
PY
