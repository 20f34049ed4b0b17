// Search in book over a 20 MB Chinese text, against grep -c -F on the same
// display lines written to a file.  Run through bench/search_vs_grep.sh,
// which prints the ratio.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <climits>

#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "view/BookSearch.h"
#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko {
namespace {

// The folder is PELKO_BENCH_DIR when that is set, otherwise a pelko-bench folder under the system
// temp path. mkpath creates it so that the text and line files below can be written into it.
QString BenchDir() {
  const QString d = qEnvironmentVariable("PELKO_BENCH_DIR", QDir::tempPath() + QStringLiteral("/pelko-bench"));
  QDir().mkpath(d);
  return d;
}

// If PELKO_BENCH_MB is missing, not a number, zero or negative, the default of 20 MiB is used.
int Megabytes() {
  const int mb = qEnvironmentVariableIntValue("PELKO_BENCH_MB");
  return mb > 0 ? mb : 20;
}

QString ChineseText(int mb) {
  const QString path = BenchDir() + QStringLiteral("/search-zh-%1mb.txt").arg(mb);
  // An existing file of at least mb MiB is reused, so the text is generated only once across runs.
  // For example, mb 20 needs 20 << 20 = 20971520 bytes.
  if (QFileInfo(path).size() >= qint64(mb) << 20) return path;
  const QString chars = QStringLiteral(
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经"
      "十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形");
  QByteArray chunk;
  quint32 seed = 11;
  // The seed and step are fixed, so every run produces the same text and the hit counts of
  // different runs stay comparable.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  // One chunk of at least 1 MiB is built: paragraphs with a full-width indent, 20 to 319
  // characters, occasional commas and a closing full stop. The chunk is then written mb times, so
  // the file holds at least mb MiB.
  while (chunk.size() < (1 << 20)) {
    QString p = QStringLiteral("　　");
    const int n = 20 + int(next() % 300);
    for (int i = 0; i < n; ++i) {
      p += chars[int(next() % chars.size())];
      if (next() % 12 == 0) p += QStringLiteral("，");
    }
    chunk += (p + QStringLiteral("。\n")).toUtf8();
  }
  QFile f(path);
  if (f.open(QIODevice::WriteOnly))
    for (int i = 0; i < mb; ++i) f.write(chunk);
  return path;
}

// The book, laid out once as the reader lays it out, and its display lines
// dumped one per line.
struct Fixture {
  // Lays the book out with the stored reader settings but the default reader font. It then writes
  // every display line of every text item, so grep reads the same lines that SearchBook scans.
  Fixture() {
    const QString text = ChineseText(Megabytes());
    ViewSettings v = ViewSettingsFromSettings(SettingsStore());
    v.readerFont = DefaultReaderFont();
    LayoutTextBook(book, text, v, OffscreenLayout(), std::make_shared<QtMeasurer>(v.readerFont));
    lines = BenchDir() + QStringLiteral("/search-lines.txt");
    QFile f(lines);
    if (f.open(QIODevice::WriteOnly))
      for (int i = 0; i < book.ItemCount(); ++i)
        if (auto seg = book.TextItem(i))
          for (const QString& l : seg->Strings()) f.write((l + QLatin1Char('\n')).toUtf8());
  }
  ebook book;
  QString lines;
};

Fixture& Book() {
  // A function-local static: the layout runs once, on the first call, and both benchmarks share
  // it.
  static Fixture f;
  return f;
}

const QString kKeyword = QStringLiteral("国家");

void BM_SearchBook(benchmark::State& state) {
  Fixture& f = Book();
  int hits = 0;
  // INT_MAX as the limit lets the search collect every hit rather than stop early.
  for (auto _ : state) hits = int(SearchBook(f.book, kKeyword, INT_MAX).hits.size());
  state.counters["hits"] = hits;
}
BENCHMARK(BM_SearchBook)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GrepCountFixed(benchmark::State& state) {
  Fixture& f = Book();
  int hits = 0;
  for (auto _ : state) {
    QProcess grep;
    // -c prints the number of matching lines and -F takes the keyword literally. The count is
    // parsed from grep's standard output.
    grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("-F"), kKeyword, f.lines});
    // -1 waits for grep with no timeout.
    grep.waitForFinished(-1);
    hits = grep.readAllStandardOutput().trimmed().toInt();
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_GrepCountFixed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pelko

int main(int argc, char** argv) {
  // Without a display, the offscreen platform still lets QGuiApplication start and fonts be
  // measured. A platform the caller set explicitly is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  pelko::Book();  // the layout is not part of either figure
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
