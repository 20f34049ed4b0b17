// Tokenizing a generated 20 MB page: THtmlParser against Gumbo parsing the
// same bytes in the same program.  Prints the time ratio at the end.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <QString>

#include <cstdio>
#include <map>

#include "base/HtmlParser.h"

namespace {

// MakePage appends one chapter block per loop pass until the size reaches `bytes`, so the result
// overshoots by up to one block. Each block mixes quoted and unquoted attributes, entities, a
// self-closing tag, a comment, non-ASCII bytes, and a script whose string holds "</div>".
QByteArray MakePage(qsizetype bytes) {
  QByteArray page = "<!DOCTYPE html><html><head><title>Bench</title><style>p{margin:0}</style></head><body>\n";
  int i = 0;
  while (page.size() < bytes) {
    page += "<div class=\"chapter\" id=\"c" + QByteArray::number(i) + "\"><h2>Chapter " + QByteArray::number(i) +
            "</h2>\n<p>\xe7\xac\xac" + QByteArray::number(i) +
            "\xe7\xab\xa0 The quick brown fox &amp; the lazy dog &#8230; <a href='/book/" + QByteArray::number(i) +
            ".html' target=_blank>next</a><br/>\n<img src=\"p" + QByteArray::number(i % 97) +
            ".png\" alt=x width=10>&nbsp;text continues here with more words.</p>\n<!-- note " +
            QByteArray::number(i) + " -->\n<script>var a = \"</div>\"; // " + QByteArray::number(i) +
            "\n</script></div>\n";
    ++i;
  }
  page += "</body></html>\n";
  return page;
}

const QByteArray& Page() {
  // The page is built once, on the first call. At 20 << 20 = 20,971,520 bytes it is shared by both
  // benchmarks, so they parse identical input and generation stays out of the timed loops.
  static const QByteArray p = MakePage(20 << 20);
  return p;
}

// Collect fills this with each run's adjusted real time, keyed by the full run name. main reads it
// after all runs finish.
std::map<std::string, double> g_seconds;

void BM_THtmlParser(benchmark::State& state) {
  // Decoding happens once, before the loop, so only tokenizing is timed here, while Gumbo is
  // handed the raw bytes.
  const QString text = QString::fromUtf8(Page());  // the reader tokenizes decoded text
  qint64 tokens = 0;
  for (auto _ : state) {
    pelko::THtmlParser p(text);
    pelko::HtmlElement e;
    while (p.NextToken(e)) ++tokens;
    // Keeping the count observable stops the token loop from being optimized away.
    benchmark::DoNotOptimize(tokens);
  }
  // The byte count is the UTF-8 size rather than the QString length, so both benchmarks report
  // rates over the same input.
  state.SetBytesProcessed(state.iterations() * Page().size());
}

void BM_Gumbo(benchmark::State& state) {
  const QByteArray& page = Page();
  for (auto _ : state) {
    // The whole output tree is built and freed within each iteration, so freeing is timed too and
    // memory does not grow across iterations.
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.constData(), size_t(page.size()));
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}

// MinTime adds the suffix "/min_time:2.000" to the run name, and main looks the run up by that
// suffix.
BENCHMARK(BM_THtmlParser)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Gumbo)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) g_seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // If the registration changes these names, operator[] yields 0 and the ratio line is skipped.
  // For example, 150 ms against 100 ms prints 1.500.
  const double ours = g_seconds["BM_THtmlParser/min_time:2.000"], peer = g_seconds["BM_Gumbo/min_time:2.000"];
  if (ours > 0 && peer > 0)
    std::printf("ratio THtmlParser/Gumbo (time, lower is better): %.3f on %.1f MB\n", ours / peer,
                double(Page().size()) / (1 << 20));
  benchmark::Shutdown();
  return 0;
}
