/*
 * Runs the pagination thread over a 3000-line text file while this thread reads the newest pages
 * the way the reader window does, then repeats relayouts stopped at different points. Prepare
 * installs a fake measurer and measured line breaks with a fixed line length and lines per page;
 * ReadLikeTheUi maps the last page numbers to items and reads their lines. The first test expects
 * a successful run whose pageCount matches TotalPages; the second expects a terminated relayout to
 * leave items, page count and geometry as they were.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/PageThread.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

QString BigText(const QTemporaryDir& dir) {
  QByteArray text;
  for (int i = 0; i < 3000; ++i)
    text += QStringLiteral("第%1段：这是一段用来分页的中文文字，里面有标点，也有 English words。\n").arg(i).toUtf8();
  return test::WriteFile(dir, QStringLiteral("big.txt"), text);
}

void Prepare(ebook& book) {
  SelectMeasuringFont(book, std::make_shared<test::FakeMeasurer>());
  UseMeasuredLineBreaks(book);
  book.lineLength = 200;
  book.linesPerPage = 10;
}

// What the reader does while the page thread appends: count the pages the
// line counter allows and read the lines of those pages.
int ReadLikeTheUi(const ebook& book) {
  int seen = 0;
  const int pages = book.DisplayPageCount();
  // Only the last three pages the counter allows are read, the ones the thread is most likely
  // still writing; with 10 pages that is pages 7 to 9, and max keeps the start at 0 when fewer
  // exist.
  for (int page = std::max(0, pages - 3); page < pages; ++page) {
    const int index = book.PageToItem(page);
    if (auto text = book.TextItem(index)) {
      const int l = book.linesPerPage;
      const int from = (page - book.PagesBefore(index)) * l;
      for (int i = from; i < from + l; ++i) seen += int(text->Get(i).size());
    }
  }
  return seen;
}

TEST(ConcurrentPagination, UiReadsWhileThePageThreadAppends) {
  QTemporaryDir dir;
  ebook book;
  Prepare(book);
  TPageThread::Options opt;
  opt.path = BigText(dir);
  TPageThread thread(book, opt);
  thread.Start();
  int reads = 0;
  while (book.paginating) {
    ReadLikeTheUi(book);
    ++reads;
  }
  thread.Wait();
  EXPECT_TRUE(thread.succeeded);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(book.pageCount, book.TotalPages());
  EXPECT_GT(book.pageCount, 100);
}

TEST(ConcurrentPagination, StopJoinAndRelayoutWhileReading) {
  QTemporaryDir dir;
  ebook book;
  Prepare(book);
  TPageThread::Options opt;
  opt.path = BigText(dir);
  // A synchronous layout first gives the baseline items and pageCount that a stopped relayout must
  // restore.
  ASSERT_TRUE(PaginateNow(book, opt));
  book.stored = true;
  const auto items = book.Items();
  const int pages = book.pageCount;

  // Re-layouts that are stopped at once, midway and not at all, with the UI
  // reading throughout.  A stopped one leaves the book as it was.
  for (int round = 0; round < 6; ++round) {
    const PageGeometry before = PageGeometry::Of(book);
    // Each round uses a new geometry: round 0 has 7 lines of length 150, round 5 has 12 lines of
    // length 200.
    book.linesPerPage = 7 + round;
    book.lineLength = 150 + 10 * round;
    TPageThread::Options relayout;
    relayout.loadNew = false;
    relayout.previousGeometry = before;
    book.lineCounter = 0;
    const int messages = book.statusMessages.Count();
    auto thread = std::make_unique<TPageThread>(book, relayout);
    thread->Start();
    // Round 0 reads nothing, so Terminate follows Start at once; later rounds read up to round ×
    // 20 times first, and round 5 is never terminated and runs to the end.
    for (int i = 0; i < round * 20 && book.paginating; ++i) ReadLikeTheUi(book);
    if (round < 5) thread->Terminate();
    thread->Wait();
    ReadLikeTheUi(book);
    // A status message added during the round marks a terminated relayout; only then must items,
    // page count and lines per page be the ones from before.
    const bool stopped = book.statusMessages.Count() > messages;  // "分页线程被终止"
    if (stopped) {
      EXPECT_EQ(book.Items(), items);
      EXPECT_EQ(book.pageCount, pages);
      EXPECT_EQ(book.linesPerPage, before.linesPerPage);
    } else {
      EXPECT_EQ(book.linesPerPage, 7 + round);
    }
  }
  EXPECT_EQ(book.pageCount, book.TotalPages());
}

}  // namespace
}  // namespace pelko
