// Writing and re-reading the container of a large novel.  The input is the
// UTF-8 text named by PELKO_BENCH_NOVEL (bench/container_vs_gzip.sh makes a
// 50 MB one and compares with gzip on the same bytes).
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"

namespace pelko {
namespace {

class NoPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return false; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// The novel laid out in lines of 24 characters, 30 lines per page, in text
// items of 10,000 lines (as a book with chapters and pictures has).
void FillBook(ebook& book, qint64& bytes) {
  // If the variable is unset or the file cannot be opened, bytes stays 0 and callers skip.
  QFile f(qEnvironmentVariable("PELKO_BENCH_NOVEL"));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray raw = f.readAll();
  bytes = raw.size();
  const QString text = QString::fromUtf8(raw);
  book.linesPerPage = 30;
  auto seg = std::make_shared<TSegment>();
  // The lock is held through a unique_ptr so that it can be released before AppendItem and taken
  // again on the next segment.
  auto locked = std::make_unique<TThreadStringList::Locked>(seg->Lock());
  for (const QString& para : text.split(QLatin1Char('\n'))) {
    // The at == 0 test gives an empty paragraph one empty line. A 50-character paragraph gives
    // lines starting at 0, 24 and 48.
    for (qsizetype at = 0; at == 0 || at < para.size(); at += 24) {
      (*locked)->strings.append(para.mid(at, 24));
      (*locked)->objects.append(at == 0 ? 1 : 0);
    }
    // Checked only after whole paragraphs, so an item may pass 10,000 lines, and a paragraph is
    // never split across items.
    if ((*locked)->strings.size() >= 10000) {
      locked.reset();
      book.AppendItem(seg);
      seg = std::make_shared<TSegment>();
      locked = std::make_unique<TThreadStringList::Locked>(seg->Lock());
    }
  }
  // The last segment is appended even when it is empty because the final paragraph just filled the
  // previous one.
  locked.reset();
  book.AppendItem(seg);
  // The page count is taken after every item is in the book.
  book.pageCount = book.TotalPages();
  book.title = QStringLiteral("novel");
}

void BM_ContainerWrite(benchmark::State& state) {
  ebook book;
  qint64 bytes = 0;
  FillBook(book, bytes);
  if (!bytes) {
    state.SkipWithError("set PELKO_BENCH_NOVEL");
    return;
  }
  TNameValueList settings;
  NoPrompt prompt;
  BookIO io(book, settings, prompt);
  QTemporaryDir dir;
  const QString path = dir.filePath("novel.plk");
  for (auto _ : state)
    if (io.SaveBookContainer(path, true) != BookIO::SaveResult::Saved) state.SkipWithError("save failed");
  // Throughput is the raw UTF-8 input size per iteration, not the container's size.
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ContainerRead(benchmark::State& state) {
  qint64 bytes = 0;
  QTemporaryDir dir;
  const QString path = dir.filePath("novel.plk");
  {
    ebook book;
    FillBook(book, bytes);
    TNameValueList settings;
    NoPrompt prompt;
    BookIO io(book, settings, prompt);
    if (!bytes || io.SaveBookContainer(path, true) != BookIO::SaveResult::Saved) {
      state.SkipWithError("set PELKO_BENCH_NOVEL");
      return;
    }
  }
  for (auto _ : state) {
    // Each iteration loads into a fresh book, settings and prompt.
    ebook book;
    TNameValueList settings;
    NoPrompt prompt;
    BookIO io(book, settings, prompt);
    if (!io.LoadBookContainer(path)) state.SkipWithError("load failed");
    // Uses the loaded page count so that the load cannot be optimised away.
    benchmark::DoNotOptimize(book.pageCount.load());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_ContainerWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContainerRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pelko

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // QImage and fonts want an application object
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
