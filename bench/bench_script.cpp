// In-process throughput of the script conversion over generated text; the
// comparison with the peer converter is bench/script_vs_opencc.sh.
#include <benchmark/benchmark.h>

#include <QString>

#include <random>

#include "base/ScriptConversion.h"

namespace {

QString SampleText(bool traditional) {
  // Common words and punctuation in a fixed pseudo-random order, with line
  // breaks every few dozen characters, about 1 MiB of UTF-16.
  static const char16_t* simplified[] = {u"我们", u"头发", u"面条", u"干部", u"后台", u"软件", u"历史", u"发现",
                                         u"一出戏", u"图书馆", u"这个", u"时间", u"里面", u"钟表", u"的", u"了",
                                         u"，", u"。", u"English ", u"2024"};
  static const char16_t* traditionalWords[] = {u"我們", u"頭髮", u"麪條", u"幹部", u"後臺", u"軟件", u"歷史", u"發現",
                                               u"一齣戲", u"圖書館", u"這個", u"時間", u"裏面", u"鐘錶", u"的", u"了",
                                               u"，", u"。", u"English ", u"2024"};
  const char16_t** words = traditional ? traditionalWords : simplified;
  std::mt19937 rng(7);
  QString s;
  while (s.size() < (512 << 10)) {
    s += QString::fromUtf16(words[rng() % 20]);
    if (rng() % 40 == 0) s += u'\n';
  }
  return s;
}

void BM_ToTraditional(benchmark::State& state) {
  const QString text = SampleText(false);
  pelko::ToTraditional(QStringLiteral("预热"));
  for (auto _ : state) benchmark::DoNotOptimize(pelko::ToTraditional(text));
  state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

void BM_ToSimplified(benchmark::State& state) {
  const QString text = SampleText(true);
  pelko::ToSimplified(QStringLiteral("預熱"));
  for (auto _ : state) benchmark::DoNotOptimize(pelko::ToSimplified(text));
  state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

}  // namespace

BENCHMARK(BM_ToTraditional);
BENCHMARK(BM_ToSimplified);
BENCHMARK_MAIN();
