// The navigator's two bulk jobs against peer tools on the same input:
//  - nodes built from a 5 MB OPDS catalog page against `xmllint --noout`
//    parsing the same file;
//  - a folder of 10,000 books listed (names, sizes, kinds) and sorted by
//    name as the navigator shows it, against `find DIR -maxdepth 1`.
// Prints both time ratios (lower is better).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "library/CatalogFeed.h"
#include "library/LocalLibrary.h"

namespace {

// This is both the number of files main creates and the exact row count BM_ListFolder requires.
constexpr int kBooks = 10000;
// main fills these before running benchmarks. The benchmarks only read them.
QByteArray g_catalog;
QString g_catalogPath, g_folder;
std::map<std::string, double> g_seconds;

// Entries are appended until the size reaches targetBytes, so the feed overshoots by up to one
// entry. Each entry carries escaped HTML content, three links, and a cover href cycling over 50
// names (i % 50).
QByteArray MakeCatalog(int targetBytes) {
  QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                 "xmlns:dc=\"http://purl.org/dc/terms/\" xmlns:opds=\"http://opds-spec.org/2010/catalog\">\n"
                 "<id>urn:bench</id><title>Bench catalog</title>\n"
                 "<link rel=\"search\" type=\"application/atom+xml\" href=\"/search?q={searchTerms}\"/>\n";
  for (int i = 0; x.size() < targetBytes; ++i) {
    const QByteArray n = QByteArray::number(i);
    x += "<entry><title>Book number " + n + " 第" + n + "卷</title><id>urn:b:" + n +
         "</id><updated>2024-01-01T00:00:00Z</updated><author><name>Author " + n +
         "</name></author><dc:language>zh</dc:language>"
         "<content type=\"html\">&lt;p&gt;A summary of book " + n +
         " with &amp;amp; entities and some words to read through.&lt;/p&gt;</content>"
         "<link rel=\"http://opds-spec.org/image/thumbnail\" type=\"image/jpeg\" href=\"/covers/" + QByteArray::number(i % 50) +
         ".jpg\"/><link rel=\"http://opds-spec.org/acquisition\" type=\"application/epub+zip\" href=\"/books/" + n +
         ".epub\"/><link rel=\"alternate\" type=\"text/html\" href=\"/books/" + n + ".html\"/></entry>\n";
  }
  x += "</feed>\n";
  return x;
}

void BM_CatalogNodes(benchmark::State& state) {
  for (auto _ : state) {
    pelko::NavNode node;
    node.EnsureData().IsFeed = true;
    pelko::BuildCatalogPage(node, g_catalog, QStringLiteral("http://example.org/opds/"));
    const auto entries = pelko::CatalogEntries(node);
    // Fewer than 1000 entries from a 5 MB feed marks the run as errored instead of reporting the
    // time of an incomplete parse.
    if (entries.size() < 1000) state.SkipWithError("too few entries");
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetBytesProcessed(state.iterations() * g_catalog.size());
}

void BM_XmllintNoout(benchmark::State& state) {
  // xmllint reads the file written in main, while BM_CatalogNodes parses the in-memory copy. The
  // peer's time therefore includes process start-up and file reading.
  const QByteArray cmd = "xmllint --noout '" + g_catalogPath.toUtf8() + "'";
  for (auto _ : state)
    if (std::system(cmd.constData()) != 0) state.SkipWithError("xmllint failed");
  state.SetBytesProcessed(state.iterations() * g_catalog.size());
}

void BM_ListFolder(benchmark::State& state) {
  for (auto _ : state) {
    const auto books = pelko::ListFolderBooks(g_folder);
    std::vector<pelko::ListRow> rows;
    // Reserving the book count up front avoids reallocations while rows are pushed.
    rows.reserve(books.size());
    for (const auto& b : books) rows.push_back(pelko::RowForBook(b));
    pelko::ListSortState sort;
    sort.Click(0);
    pelko::SortRows(rows, sort);
    // Any file that ListFolderBooks leaves out makes the count differ from kBooks and marks the
    // run as errored.
    if (rows.size() != size_t(kBooks)) state.SkipWithError("wrong count");
  }
}

void BM_FindMaxdepth(benchmark::State& state) {
  // find's output is discarded. Neither folder benchmark sets bytes processed, so only their times
  // are compared.
  const QByteArray cmd = "find '" + g_folder.toUtf8() + "' -maxdepth 1 > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.constData()) != 0) state.SkipWithError("find failed");
}

BENCHMARK(BM_CatalogNodes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindMaxdepth)->Unit(benchmark::kMillisecond)->Iterations(5);

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) g_seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // When main returns, QTemporaryDir removes the directory and every generated file in it.
  QTemporaryDir dir;
  g_catalog = MakeCatalog(5 << 20);
  g_catalogPath = dir.filePath(QStringLiteral("catalog.xml"));
  QFile f(g_catalogPath);
  // If the catalog cannot be written in full, the program exits with 1 before any benchmark runs.
  if (!f.open(QIODevice::WriteOnly) || f.write(g_catalog) != g_catalog.size()) return 1;
  f.close();
  g_folder = dir.filePath(QStringLiteral("books"));
  QDir().mkpath(g_folder);
  const char* exts[] = {".txt", ".epub", ".plk", ".pdf", ".umd"};
  for (int i = 0; i < kBooks; ++i) {
    // 7919 shares no factor with 10000, so i * 7919 % kBooks visits each number 0..9999 once in
    // scrambled order. For example, i = 2 gives 5838, so names are unique and the name sort has
    // real work. The largest product, 9999 × 7919, fits in an int.
    QFile b(QDir(g_folder).filePath(QStringLiteral("书%1%2").arg(i * 7919 % kBooks).arg(QLatin1String(exts[i % 5]))));
    if (!b.open(QIODevice::WriteOnly)) return 1;
    // Sizes run from 0 to 96 bytes (i % 97), so some files are empty.
    b.write(QByteArray(i % 97, 'x'));
  }
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double nodes = g_seconds["BM_CatalogNodes/iterations:5"], lint = g_seconds["BM_XmllintNoout/iterations:5"];
  const double list = g_seconds["BM_ListFolder/iterations:5"], find = g_seconds["BM_FindMaxdepth/iterations:5"];
  // Both ratios are printed only when both of their runs reported a time.
  if (nodes > 0 && lint > 0)
    std::printf("ratio catalog nodes/xmllint --noout (time, lower is better): %.3f for %.1f MB\n", nodes / lint,
                g_catalog.size() / 1048576.0);
  if (list > 0 && find > 0)
    std::printf("ratio folder listing/find -maxdepth 1 (time, lower is better): %.3f for %d books\n", list / find, kBooks);
  benchmark::Shutdown();
  return 0;
}
