#pragma once
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "web/DownloadThread.h"

namespace pelko {

// One entry of a picture crawl's queue.
struct CrawlEntry {
  QString address;
  QString referer;
  bool picture = false;
  bool operator==(const CrawlEntry&) const = default;
};

// The pictures and further pages one page of a picture album offers.  Links
// are followed only on the same site (the last two labels of both hosts
// agree), or, with a pattern, only when they match it; downloads (.zip, .rar,
// .pdf, .doc, .txt, .exe without a query) and fragments are skipped, and so is
// every address already in `queued`, which each new entry joins.  Only http
// and https addresses are queued.
QList<CrawlEntry> ScanPicturePage(const QString& pageAddress, const QString& html,
                                  const QRegularExpression* pattern, QSet<QString>& queued);

// Crawls a picture album from its start page and appends every picture that
// arrives as a page of the book.  The start address may end in ";" and a
// pattern that page links must match.  The crawl ends when the queue is
// empty, when it is stopped, when the user stops picture downloads, or after
// kMaxPages pages and kMaxPictures pictures.
class TPicDownloadThread : public TDownloadThread {
 public:
  static constexpr int kMaxPages = 1000;
  static constexpr int kMaxPictures = 2000;

  TPicDownloadThread(ebook& book, Options options);
  ~TPicDownloadThread() override;  // Stop(): the worker runs this class's code

  std::atomic<int> pagesVisited{0};

 protected:
  void Run() override;
};

}  // namespace pelko
