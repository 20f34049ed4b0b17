// Pagination speed and memory.  Run through bench/pagination.sh, which
// prints the figures as ratios:
//   (a) time until two pages exist, 200 MB text against 1 MB text;
//   (b) full pagination of a Chinese text against QTextLayout breaking the
//       same paragraphs at the same width with the same font;
//   (c) peak memory per MB of text after pagination.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextLayout>
#include <QThread>

#include <chrono>

#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/PageThread.h"
#include "platform/QtMeasurer.h"

namespace pelko {
namespace {

QString BenchDir() {
  const QString d = qEnvironmentVariable("PELKO_BENCH_DIR", QDir::tempPath() + QStringLiteral("/pelko-bench"));
  QDir().mkpath(d);
  return d;
}

// A Chinese text of about `mb` megabytes (UTF-8), paragraphs of varying length.
QString ChineseText(int mb) {
  const QString path = BenchDir() + QStringLiteral("/zh-%1mb.txt").arg(mb);
  if (QFileInfo(path).size() >= qint64(mb) << 20) return path;
  const QString chars = QStringLiteral(
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经"
      "十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形");
  QByteArray chunk;
  quint32 seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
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
  if (!f.open(QIODevice::WriteOnly)) return path;
  for (int i = 0; i < mb; ++i) f.write(chunk);
  return path;
}

struct Layout {
  Layout() : font(DefaultReaderFont()), measurer(std::make_shared<QtMeasurer>(font)) {}
  void Prepare(ebook& book, const QString& path) {
    GeometryInput in;
    in.window = QSize(1024, 720);
    in.paperMode = 2;
    in.fontPointSize = font.pointSize();
    ComputeGeometry(book, in);
    ComputeLinesPerPage(book, LayoutSample(book, path), true, 5, 13, *measurer);
    SelectMeasuringFont(book, measurer);
    UseMeasuredLineBreaks(book);
  }
  QFont font;
  std::shared_ptr<QtMeasurer> measurer;
};

void BM_TimeToTwoPages(benchmark::State& state) {
  const QString path = ChineseText(int(state.range(0)));
  Layout layout;
  for (auto _ : state) {
    ebook book;
    layout.Prepare(book, path);
    TPageThread::Options opt;
    opt.path = path;
    const auto start = std::chrono::steady_clock::now();
    TPageThread thread(book, opt);
    thread.Start();
    const int two = 2 * book.linesPerPage;
    while (book.paginating && book.lineCounter < two) QThread::yieldCurrentThread();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    thread.Terminate();
    thread.Wait();
  }
}
BENCHMARK(BM_TimeToTwoPages)->Arg(1)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int BenchMegabytes() { return qEnvironmentVariableIntValue("PELKO_BENCH_MB") > 0 ? qEnvironmentVariableIntValue("PELKO_BENCH_MB") : 50; }

void BM_FullPagination(benchmark::State& state) {
  const QString path = ChineseText(BenchMegabytes());
  Layout layout;
  for (auto _ : state) {
    ebook book;
    layout.Prepare(book, path);
    TPageThread::Options opt;
    opt.path = path;
    PaginateNow(book, opt);
    state.counters["lines"] = double(book.lineCounter.load());
  }
}
// Process CPU time: the page thread does the work, not the benchmark thread.
BENCHMARK(BM_FullPagination)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

// The peer: Qt's own text layout breaking the same paragraphs into lines of
// the same width with the same font.
void BM_FullPaginationQTextLayout(benchmark::State& state) {
  const QString path = ChineseText(BenchMegabytes());
  Layout layout;
  ebook geometry;
  layout.Prepare(geometry, path);
  for (auto _ : state) {
    TLineStream stream(path, true);
    QString paragraph;
    qint64 lines = 0;
    while (stream.ReadLine(paragraph)) {
      QTextLayout tl(paragraph, layout.font);
      tl.beginLayout();
      for (QTextLine line = tl.createLine(); line.isValid(); line = tl.createLine()) {
        line.setLineWidth(geometry.lineLength);
        ++lines;
      }
      tl.endLayout();
    }
    state.counters["lines"] = double(lines);
  }
}
BENCHMARK(BM_FullPaginationQTextLayout)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

long StatusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
  return 0;
}

// Run alone (its own process): the peak resident size is process-wide.
void BM_PeakMemory(benchmark::State& state) {
  const QString path = ChineseText(BenchMegabytes());
  const double mb = double(QFileInfo(path).size()) / (1 << 20);
  Layout layout;
  const long before = StatusKb("VmRSS:");
  for (auto _ : state) {
    ebook book;
    layout.Prepare(book, path);
    TPageThread::Options opt;
    opt.path = path;
    PaginateNow(book, opt);
    state.counters["peak_mb_per_text_mb"] = double(StatusKb("VmHWM:") - before) / 1024.0 / mb;
  }
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace pelko

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
