// Chapter text extraction on a large novel page (PELKO_BENCH_FILE, else a
// generated one), and chapter index extraction on generated index pages:
// links of one shape (time must grow linearly with their number) and links
// of many distinct shapes.  bench/extract_vs_w3m.sh compares the first with
// w3m -dump on the same file.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

#include <vector>

#include "base/PageDecoding.h"
#include "web/ChapterIndex.h"
#include "web/ChapterText.h"

namespace {

QByteArray GeneratedChapter() {
  QByteArray page =
      "<html><head><meta charset=\"UTF-8\"><title>\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0_x</title>"
      "<style>.wm{display:none}</style></head><body><div class=\"nav\"><a href=\"/\">home</a></div>"
      "<h1>\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0</h1><div id=\"content\">";
  int i = 0;
  // Appends paragraphs until the page reaches 4 << 20 = 4,194,304 bytes, so it ends slightly past
  // that size.
  while (page.size() < (4 << 20)) {
    page += "&nbsp;&nbsp;&nbsp;&nbsp;\xe9\x9b\xa8\xe6\x98\xaf\xe4\xbb\x8e\xe9\xbb\x84\xe6\x98\x8f\xe5\xbc\x80\xe5\xa7\x8b"
            "\xe4\xb8\x8b\xe7\x9a\x84\xef\xbc\x8c paragraph " +
            QByteArray::number(i++) + " of the story, long enough to be prose.<br /><br />\n";
    // Every tenth paragraph adds a span hidden by the .wm style and a styled paragraph, as noise
    // for the extractor.
    if (i % 10 == 0) page += "<span class=\"wm\">watermark</span><p style=\"text-indent:2em\">p</p>\n";
  }
  page += "</div><a href=\"/2.html\">\xe4\xb8\x8b\xe4\xb8\x80\xe7\xab\xa0</a></body></html>";
  return page;
}

const QByteArray& ChapterBytes() {
  // Read once. An unset variable or an unreadable file gives the generated page instead.
  static const QByteArray bytes = [] {
    const QString file = qEnvironmentVariable("PELKO_BENCH_FILE");
    if (!file.isEmpty()) {
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) return f.readAll();
    }
    return GeneratedChapter();
  }();
  return bytes;
}

void BM_ExtractChapter(benchmark::State& state) {
  const QByteArray& bytes = ChapterBytes();
  for (auto _ : state) {
    // Decoding the bytes is inside the timed loop, together with extraction.
    const QString html = pelko::DecodeBody(bytes);
    pelko::ExtractionContext ctx;
    pelko::ChapterOutput out;
    QString title = QStringLiteral("第一章");
    pelko::ExtractChapterText(pelko::ChapterMode::Chapter, QStringLiteral("http://novel.test/1.html"), title, html,
                              out, ctx);
    benchmark::DoNotOptimize(out.text.size());
  }
  // Throughput counts the undecoded page bytes.
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ExtractChapter)->Unit(benchmark::kMillisecond);

// A folder name of 12 pseudo-random letters per shape: two shapes are more
// than the joining distance apart.
QString ShapeWord(int shape) {
  // Seeds a 32-bit xorshift (shifts 13, 17, 5) with the shape number, so each shape gets a fixed
  // 12-letter word.
  quint32 x = 2463534242u ^ quint32(shape * 2654435761u);
  QString w;
  for (int i = 0; i < 12; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    w += QChar(char16_t('a' + x % 26));
  }
  return w;
}

QString IndexPage(int links, int shapes) {
  QString html = QStringLiteral("<html><head><title>书_站</title></head><body>");
  html.reserve(links * 64);
  std::vector<QString> words;
  for (int s = 0; s < shapes; ++s) words.push_back(ShapeWord(s));
  for (int i = 0; i < links; ++i) {
    // Shapes cycle by link number; with shapes equal to links, every link has its own folder word.
    const int shape = i % shapes;
    // Chapter numbers start at 100000, so each has six digits: link 3 becomes "/word/100003.html".
    html += QStringLiteral("<dd><a href=\"/%1/%2.html\">第%2章</a></dd>").arg(words[size_t(shape)]).arg(100000 + i);
  }
  return html + QStringLiteral("</body></html>");
}

void BM_IndexOneShape(benchmark::State& state) {
  // Runs for 1250, 2500, 5000 and 10000 links, all in a single folder.
  const QString html = IndexPage(int(state.range(0)), 1);
  for (auto _ : state) {
    pelko::ExtractionContext ctx;
    const auto r = pelko::ExtractChapterIndex(QStringLiteral("http://novel.test/b/"), {}, html, ctx);
    benchmark::DoNotOptimize(r.chapters.size());
  }
  state.SetComplexityN(state.range(0));
}
// The fitted curve is checked against linear growth in the link count.
BENCHMARK(BM_IndexOneShape)->RangeMultiplier(2)->Range(1250, 10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_IndexDistinctShapes(benchmark::State& state) {
  // Every link has a distinct shape: runs for 250, 500, 1000 and 2000 links, fitted against N².
  const QString html = IndexPage(int(state.range(0)), int(state.range(0)));
  for (auto _ : state) {
    pelko::ExtractionContext ctx;
    const auto r = pelko::ExtractChapterIndex(QStringLiteral("http://novel.test/b/"), {}, html, ctx);
    benchmark::DoNotOptimize(r.chapters.size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IndexDistinctShapes)->RangeMultiplier(2)->Range(250, 2000)->Complexity(benchmark::oNSquared)->Unit(benchmark::kMillisecond);

// 10,000 links in 2,000 shapes of 5 links each.
void BM_IndexTenThousandLinksTwoThousandShapes(benchmark::State& state) {
  // 10000 links over 2000 shapes, cycled by i % 2000, gives each shape exactly 5 links.
  const QString html = IndexPage(10000, 2000);
  for (auto _ : state) {
    pelko::ExtractionContext ctx;
    const auto r = pelko::ExtractChapterIndex(QStringLiteral("http://novel.test/b/"), {}, html, ctx);
    benchmark::DoNotOptimize(r.chapters.size());
  }
}
BENCHMARK(BM_IndexTenThousandLinksTwoThousandShapes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
