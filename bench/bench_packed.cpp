// Unpacking a large packed transfer (LZO1X body, CRC and check word) as a
// download does.  The input is the file named by PELKO_BENCH_NOVEL;
// bench/packed_vs_lzop.sh makes a 50 MB novel and compares with `lzop -t`
// on the same bytes.
#include <QFile>

#include <benchmark/benchmark.h>

#include "library/PackedTransfer.h"

namespace pelko {
namespace {

const QByteArray& Packed() {
  static const QByteArray packed = [] {
    QFile f(qEnvironmentVariable("PELKO_BENCH_NOVEL"));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return PackTransfer(f.readAll(), PackMethod::Lzo);
  }();
  return packed;
}

void BM_UnpackLzo(benchmark::State& state) {
  const QByteArray& body = Packed();
  if (body.isEmpty()) return state.SkipWithError("PELKO_BENCH_NOVEL names no file");
  qint64 out = 0;
  for (auto _ : state) {
    const auto plain = UnpackTransfer(body);
    if (!plain) return state.SkipWithError("unpack failed");
    out = plain->size();
    benchmark::DoNotOptimize(plain->data());
  }
  state.counters["packed_bytes"] = double(body.size());
  state.counters["unpacked_bytes"] = double(out);
}
BENCHMARK(BM_UnpackLzo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pelko

BENCHMARK_MAIN();
