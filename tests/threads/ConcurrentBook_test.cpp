#include <gtest/gtest.h>

#include <thread>

#include "core/Ebook.h"

namespace pelko {
namespace {

// A worker appends paragraphs and pictures while this thread reads the book
// the way the reader does; ThreadSanitizer must see no race.
TEST(ConcurrentBook, UiReadsWhileAWorkerAppends) {
  ebook b;
  b.linesPerPage = 5;
  b.textWidth = 400;
  b.lineBreaker = [](const QString& p, QString& line, QString& rest) {
    if (p.size() <= 7) return false;
    line = p.left(7);
    rest = p.mid(7);
    return true;
  };
  b.paginating = true;
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) {
      b.AppendParagraph(QString("paragraph number %1 with some words").arg(i));
      if (i % 250 == 0) b.AppendDownloadedPicture(QImage(4, 4, QImage::Format_RGB32), "pic");
    }
    b.pageCount = b.TotalPages();
    b.paginating = false;
  });
  int seenPages = 0;
  while (b.paginating) {
    const int pages = b.DisplayPageCount();
    EXPECT_GE(pages, seenPages);
    seenPages = pages;
    const int item = b.PageToItem(pages - 1);
    if (auto t = b.TextItem(item)) {
      const int n = t->Count();
      if (n > 0) {
        EXPECT_LE(t->GetObject(n - 1), 1);
      }
    }
  }
  worker.join();
  EXPECT_EQ(b.DisplayPageCount(), b.TotalPages());
  EXPECT_GT(b.TotalPages(), 1000);
}

}  // namespace
}  // namespace pelko
