// Drawing the pages of a PDF at 96 dots per inch through the picture
// viewer's renderer and writing each as PNG, against pdftoppm -r 96 -png on
// the same pages, in the same run.  PELKO_BENCH_FILE names the PDF (the
// script bench/pdf_render.sh makes a 50-page one).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include "platform/PdfDocument.h"

namespace pelko {
namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void RenderPdfPages(benchmark::State& state) {
  const QString file = qEnvironmentVariable("PELKO_BENCH_FILE");
  const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (file.isEmpty() || pdftoppm.isEmpty()) {
    state.SkipWithError("set PELKO_BENCH_FILE to a PDF and install poppler-utils");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir dir;
    const auto start = std::chrono::steady_clock::now();
    PdfDocument pdf;
    if (pdf.Load(file) != PdfDocument::kOk) {
      state.SkipWithError("cannot open the PDF");
      return;
    }
    const int pages = pdf.PageCount();
    for (int i = 0; i < pages; ++i) pdf.RenderPage(i, 1.0).save(dir.filePath(QString("p%1.png").arg(i)), "PNG");
    const double ours = Seconds(std::chrono::steady_clock::now() - start);

    const auto peerStart = std::chrono::steady_clock::now();
    QProcess::execute(pdftoppm, {"-r", "96", "-png", file, dir.filePath("ref")});
    const double peer = Seconds(std::chrono::steady_clock::now() - peerStart);
    state.SetIterationTime(ours);
    state.counters["pages"] = pages;
    state.counters["ours_s"] = ours;
    state.counters["pdftoppm_s"] = peer;
    state.counters["ratio"] = ours / peer;
    std::fprintf(stderr, "%d pages: ours %.3f s, pdftoppm -r 96 %.3f s, ratio %.2f\n", pages, ours, peer, ours / peer);
  }
}
BENCHMARK(RenderPdfPages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
