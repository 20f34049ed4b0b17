// Detects the encoding of a text file and reads it into lines, as a book is
// opened.  The file comes from PELKO_BENCH_FILE (bench/decode.sh makes one).
#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "core/LineStream.h"

static void BM_DetectAndReadLines(benchmark::State& state) {
  const QString path = qEnvironmentVariable("PELKO_BENCH_FILE");
  if (!QFile::exists(path)) {
    state.SkipWithError("set PELKO_BENCH_FILE to a text file");
    return;
  }
  qint64 lines = 0;
  for (auto _ : state) {
    pelko::TLineStream s(path, true);
    QString line;
    lines = 0;
    while (s.ReadLine(line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = double(lines);
  state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_DetectAndReadLines)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // the resource model is read through Qt
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
