// HttpGet of a 200 MB body from the loopback fixture server against
// `curl -s -o /dev/null` fetching the same address.  Prints the time ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/common/FixtureServer.h"
#include "web/HttpClient.h"

namespace {

// 200 << 20 = 209,715,200 bytes. The same value sizes the served body, the length check and the
// bytes-processed figure.
constexpr int kBodyBytes = 200 << 20;
// main sets this before any benchmark runs, and both benchmarks dereference it.
pelko::test::FixtureServer* g_server = nullptr;
std::map<std::string, double> g_seconds;

void BM_HttpGet(benchmark::State& state) {
  const QString url = g_server->Url(QStringLiteral("/body"));
  for (auto _ : state) {
    const pelko::HttpReply r = pelko::HttpGet(url);
    // A missing or short body marks the run as errored, but the loop still finishes its
    // iterations.
    if (!r.body || r.body->size() != kBodyBytes) state.SkipWithError("fetch failed");
  }
  state.SetBytesProcessed(state.iterations() * qint64(kBodyBytes));
}

void BM_CurlTool(benchmark::State& state) {
  const QByteArray cmd = "curl -s -o /dev/null " + g_server->Url(QStringLiteral("/body")).toUtf8();
  for (auto _ : state)
    if (std::system(cmd.constData()) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * qint64(kBodyBytes));
}

BENCHMARK(BM_HttpGet)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->Iterations(5);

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
  pelko::test::FixtureServer server;
  QByteArray body(kBodyBytes, 'x');
  // Every 4096th byte gets a letter that cycles through a..z. For example, i = 4096 × 27 gives (27
  // % 26) = 1, so 'b'.
  for (int i = 0; i < kBodyBytes; i += 4096) body[i] = char('a' + (i / 4096) % 26);
  server.Serve(QStringLiteral("/body"), body);
  g_server = &server;
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Iterations(5) gives the names their "/iterations:5" suffix. A mismatch leaves 0 here and skips
  // the print.
  const double ours = g_seconds["BM_HttpGet/iterations:5"], peer = g_seconds["BM_CurlTool/iterations:5"];
  if (ours > 0 && peer > 0)
    std::printf("ratio HttpGet/curl (time, lower is better): %.3f for a %d MB body\n", ours / peer, kBodyBytes >> 20);
  benchmark::Shutdown();
  return 0;
}
