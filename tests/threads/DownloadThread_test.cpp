// The web book download thread: appends while another thread reads, and
// ends promptly when stopped in the middle of a slow fetch.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "core/Ebook.h"
#include "tests/common/FixtureServer.h"
#include "web/DownloadThread.h"

namespace pelko {
namespace {

using test::FixtureServer;

// Builds chapter n's page: a title, an h1 heading and six paragraphs that all carry n, so every
// chapter's text differs; it is returned as UTF-8 to match the charset the handlers announce.
QByteArray ChapterPage(int n) {
  QString body = QStringLiteral("<html><head><title>第%1章_测试书</title></head><body><div id=\"content\"><h1>第%1章</h1>")
                     .arg(n);
  for (int p = 0; p < 6; ++p)
    body += QStringLiteral("<p>第%1章的第%2段，雨声从黄昏一直响到深夜，灯下的人还没有睡。</p>").arg(n).arg(p);
  body += QStringLiteral("</div></body></html>");
  return body.toUtf8();
}

// Each chapter entry joins the chapter name and its fixture URL with "<|>", so chapter n is
// fetched from /c/n.html; count sets how many entries there are.
TDownloadThread::Options Chapters(const FixtureServer& server, int count) {
  TDownloadThread::Options o;
  o.startAddress = server.Url(QStringLiteral("/book/"));
  o.title = QStringLiteral("测试书");
  for (int n = 1; n <= count; ++n)
    o.chapters.append(QStringLiteral("第%1章<|>%2").arg(n).arg(server.Url(QStringLiteral("/c/%1.html").arg(n))));
  return o;
}

// A book whose title page and one contents page are laid out.
void FrontPages(ebook& book) {
  // Four lines a page with eight front paragraphs; the first test's last check expects lineCounter
  // to end on a whole page (lineCounter % 4 == 0) after the chapters are appended.
  book.linesPerPage = 4;
  for (int i = 0; i < 8; ++i) book.AppendParagraph(i == 0 ? QStringLiteral("测试书") : QString());
}

TEST(DownloadThread, AppendsWhileAnotherThreadReads) {
  FixtureServer server;
  for (int n = 1; n <= 6; ++n)
    server.On(QStringLiteral("/c/%1.html").arg(n), [n](const FixtureServer::Request&) {
      // Chapter 4 answers 404 every time, so with two attempts it ends as the single failure while
      // chapters 1, 2, 3, 5 and 6 make up the five fetched.
      if (n == 4) return FixtureServer::Answer(404, "gone");
      return FixtureServer::Answer(200, ChapterPage(n), "Content-Type: text/html; charset=utf-8");
    });
  ebook book;
  FrontPages(book);
  auto options = Chapters(server, 6);
  options.attempts = 2;
  TDownloadThread thread(book, options);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // What the reader window does while it paints.
    while (!done) {
      // Walks the item list, locks each text segment to read its string count and reads the page
      // and progress counters, so ThreadSanitizer sees these reads against the download thread's
      // appends.
      for (const auto& item : book.Items())
        if (auto text = std::dynamic_pointer_cast<TSegment>(item)) {
          auto locked = text->Lock();
          volatile qsizetype n = locked->strings.size();
          (void)n;
        }
      volatile int pages = book.pageCount + book.lineCounter + thread.currentIndex;
      (void)pages;
    }
  });
  thread.Resume();
  thread.Wait();
  // done is set only after Wait returns, so the reader loop keeps running through every append.
  done = true;
  reader.join();
  EXPECT_EQ(thread.fetchedCount, 5);
  EXPECT_EQ(thread.failedCount, 1);
  // The chapter that never arrived left the contents.
  ASSERT_EQ(book.contents.size(), 5);
  // With chapter 4 gone the contents hold chapters 1, 2, 3, 5 and 6, so index 3 is chapter 5; each
  // entry must also point past zero.
  EXPECT_EQ(book.contents[3].first, QStringLiteral("第5章"));
  for (const auto& c : book.contents) EXPECT_GT(c.second, 0) << c.first.toStdString();
  EXPECT_EQ(book.webChapterCount, 5);
  EXPECT_EQ(book.lineCounter % 4, 0);
}

TEST(DownloadThread, StopEndsASlowFetchWithinASecond) {
  FixtureServer server;
  server.On(QStringLiteral("/c/1.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, ChapterPage(1), "Content-Type: text/html; charset=utf-8");
  });
  server.On(QStringLiteral("/c/2.html"), [](const FixtureServer::Request&) {
    FixtureServer::Reply r = FixtureServer::Answer(200, ChapterPage(2), "Content-Type: text/html; charset=utf-8");
    // 64 bytes every 500 ms keeps chapter 2 in transfer well beyond the 300 ms the test waits
    // before stopping.
    r.chunkBytes = 64;
    r.delayMs = 500;  // half a minute for the whole page
    return r;
  });
  ebook book;
  FrontPages(book);
  TDownloadThread thread(book, Chapters(server, 3));
  thread.Resume();
  while (thread.currentIndex < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // currentIndex reaching 1 means chapter 1 is done; the extra 300 ms puts Stop in the middle of
  // chapter 2's slow body.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  QElapsedTimer clock;
  clock.start();
  thread.Stop();
  // Stop must return within a second and leave the thread stopped; chapter 3 is never fetched and
  // the half-read chapter 2 must not reach the contents.
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_FALSE(thread.Running());
  EXPECT_EQ(thread.fetchedCount, 1);
  // Only the chapter that arrived stays in the contents.
  ASSERT_EQ(book.contents.size(), 1);
  EXPECT_EQ(book.contents[0].first, QStringLiteral("第1章"));
}

TEST(DownloadThread, SiteHeadersAndFootersShownOnce) {
  const QStringList previous{"第1章", "", "本站网址 qd.example", "", "雨落下来。", "", "推荐阅读", "加入书签"};
  const QStringList next{"第2章", "", "本站网址 qd.example", "", "风停了。", "", "推荐阅读", "加入书签"};
  // The site line and the footer lines shared with the previous chapter are flagged, while the
  // heading, the chapter's own sentence and the blank after the heading are not; with no previous
  // chapter nothing is flagged.
  const QList<bool> repeated = RepeatedLines(next, previous);
  EXPECT_EQ(repeated, (QList<bool>{false, false, true, true, false, true, true, true}));
  EXPECT_EQ(RepeatedLines(next, {}), QList<bool>(next.size(), false));
  // Runs of blank lines shrink to one blank and trailing blanks are dropped.
  EXPECT_EQ(CleanChapterLines({"标题", "", "", "", "甲", "", "", "乙", "", ""}),
            (QStringList{"标题", "", "甲", "", "乙"}));
}

}  // namespace
}  // namespace pelko
