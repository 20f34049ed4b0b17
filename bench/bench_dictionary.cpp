// Loading the headword index of a dictionary of one million headwords (the
// whole index unscrambled and hashed), against the peers that answer from
// the same word list as a plain sorted text file: grep -c -x -F reading all
// of it, and look's binary search.  Run through bench/dictionary_vs_grep.sh,
// which prints the ratios.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>

#include "social/dict/Dictionary.h"

namespace pelko {
namespace {

constexpr int kHeadwords = 1000000;

QString BenchDir() {
  const QString d = qEnvironmentVariable("PELKO_BENCH_DIR", QDir::tempPath() + QStringLiteral("/pelko-bench"));
  QDir().mkpath(d);
  return d;
}

struct Fixture {
  Fixture() {
    dic = BenchDir() + QStringLiteral("/million.dic");
    words = BenchDir() + QStringLiteral("/million-words.txt");
    // Distinct pronounceable headwords of 3 to 12 letters.
    QStringList list;
    list.reserve(kHeadwords);
    quint32 seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    static const char* syllables[] = {"ka", "ro", "mi", "tu", "sen", "la", "dor", "pe", "qu", "ix", "an", "vel"};
    for (int i = 0; i < kHeadwords; ++i) {
      QString w;
      for (int n = 1 + int(next() % 3); n > 0; --n) w += QLatin1String(syllables[next() % 12]);
      list << w + QString::number(i, 36);
    }
    probe = list[kHeadwords / 2];
    if (!QFileInfo::exists(dic) || !QFileInfo::exists(words)) {
      QVector<std::pair<QString, QString>> entries;
      entries.reserve(kHeadwords);
      for (const QString& w : list) entries.append({w, QStringLiteral("<b>") + w + QStringLiteral("</b> a word")});
      WriteDictionary(dic, QStringLiteral("million"), entries);
      std::sort(list.begin(), list.end());
      QFile f(words);
      if (f.open(QIODevice::WriteOnly))
        for (const QString& w : list) f.write((w + QLatin1Char('\n')).toLatin1());
    }
  }
  QString dic, words, probe;
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_LoadIndex(benchmark::State& state) {
  Fixture& f = Data();
  int found = 0;
  for (auto _ : state) {
    auto d = LocalDictionary::Load(f.dic);
    found = d && d->EntryCount() == kHeadwords && d->Definition(f.probe);
  }
  state.counters["found"] = found;
}
BENCHMARK(BM_LoadIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

int RunPeer(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment([] {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
  }());
  p.start(program, args);
  p.waitForFinished(-1);
  return p.readAllStandardOutput().isEmpty() ? 0 : 1;
}

void BM_GrepWordList(benchmark::State& state) {
  Fixture& f = Data();
  int found = 0;
  for (auto _ : state) found = RunPeer(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-x"), QStringLiteral("-F"), f.probe, f.words});
  state.counters["found"] = found;
}
BENCHMARK(BM_GrepWordList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LookWordList(benchmark::State& state) {
  Fixture& f = Data();
  int found = 0;
  for (auto _ : state) found = RunPeer(QStringLiteral("look"), {f.probe, f.words});
  state.counters["found"] = found;
}
BENCHMARK(BM_LookWordList)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pelko

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  pelko::Data();  // writing the files is not part of any figure
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
