// Painting a full-screen two-page spread of CJK text, horizontal and
// vertical, as a ratio to one blit of an image of the same size (what the
// window does with the finished page buffer anyway).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>

#include <chrono>

#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "view/PageRenderer.h"
#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko {
namespace {

// The same size is used for the painted buffer and the blit, so the ratio compares equal pixel
// counts.
const QSize kScreen(1920, 1080);

// Nanoseconds of one blit of a screen-sized image onto another.
double BlitNanoseconds() {
  // Both images come from MakePageBuffer, so the blit works in the same image format as the page
  // buffer being painted.
  QImage source = MakePageBuffer(kScreen), target = MakePageBuffer(kScreen);
  source.fill(QColor(200, 180, 150));
  QPainter p(&target);
  // The time is averaged over 200 draws. The fill happens before the clock starts.
  const int n = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) p.drawImage(QPoint(0, 0), source);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / n;
}

// PaintSpread lays out the text once, then times only renderer.Paint per iteration with its own
// clock, and reports that time as a multiple of one blit.
void PaintSpread(benchmark::State& state, bool vertical, int middleLine) {
  SettingsStore settings;
  ViewSettings v = ViewSettingsFromSettings(settings);
  v.middleLineStyle = middleLine;
  v.paperScale = 2.0;  // the paper as large as the screen allows
  auto measurer = std::make_shared<QtMeasurer>(v.readerFont);
  ebook book;
  OffscreenLayout layout;
  layout.screen = kScreen;
  layout.vertical = vertical;
  QStringList paragraphs;
  const QString sample = QStringLiteral("天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。“寒来暑往”，秋收冬藏！");
  // This builds 300 identical paragraphs, each a four-space indent followed by the sample three
  // times.
  for (int i = 0; i < 300; ++i) paragraphs << QStringLiteral("    ") + sample.repeated(3);
  LayoutParagraphs(book, paragraphs, v, layout, measurer);
  book.currentPage = 2;
  QImage buffer = MakePageBuffer(kScreen);
  TPageRenderer renderer;
  PaintResult out;
  // The blit is measured once per benchmark, before the loop, so it is not counted in the paint
  // total.
  const double blit = BlitNanoseconds();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The timed span includes QPainter begin and end on the buffer, not just Paint itself.
    QPainter p(&buffer);
    renderer.Paint(p, book, kScreen, v, out);
    p.end();
    total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(buffer.constBits());
  }
  // This is the mean paint time divided by one blit. max guards against zero iterations. For
  // example, 6 ms of paint against a 0.5 ms blit gives 12.
  state.counters["x_blit"] = total / std::max<double>(1, state.iterations()) / blit;
  state.counters["blit_us"] = blit / 1000;
  state.counters["lines_per_page"] = book.linesPerPage.load();
}

void BM_PaintHorizontalSpread(benchmark::State& s) { PaintSpread(s, false, 1); }
void BM_PaintVerticalSpread(benchmark::State& s) { PaintSpread(s, true, 1); }
// This variant differs from the first only in middleLineStyle 2, so comparing the two isolates
// that style's cost.
void BM_PaintHorizontalSpreadWithSpineShadow(benchmark::State& s) { PaintSpread(s, false, 2); }

BENCHMARK(BM_PaintHorizontalSpread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintVerticalSpread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintHorizontalSpreadWithSpineShadow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelko

int main(int argc, char** argv) {
  // Qt defaults to the offscreen platform so the benchmark runs without a display. A
  // QT_QPA_PLATFORM value already set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
