// Picture albums: what one page offers the crawl, and a crawl over a small
// site that visits every page once and keeps only real pictures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include "core/Ebook.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "web/PictureCrawl.h"

namespace pelko {
namespace {

using test::FixtureServer;

TEST(PictureCrawl, PageScanQueuesPicturesAndSameSitePages) {
  QFile f(test::TestData(QStringLiteral("../fuzz/corpus/picture_page/album.html")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  const QString page = QStringLiteral("http://www.example.org/album/1.html");
  QSet<QString> queued{page};
  const QList<CrawlEntry> entries = ScanPicturePage(page, html, nullptr, queued);
  const QString base = QStringLiteral("http://www.example.org/album/");
  const QList<CrawlEntry> expected = {
      {base + "2.html", page, false},
      {base + "big/1.jpg", page, true},
      {base + "s/1.png", page, true},  // real_src before src
      {base + "s/2.gif", page, true},
      {base + "go.png", page, true},
      {base + "list.php?a=1&b=2", page, false},
      {base + "3.html", page, false},
  };
  EXPECT_EQ(entries, expected);
  // The same page again queues nothing new.
  EXPECT_TRUE(ScanPicturePage(page, html, nullptr, queued).isEmpty());
  // With a pattern only matching links are followed, whatever their site.
  QSet<QString> fresh;
  const QRegularExpression other(QStringLiteral("other\\.example\\.com"));
  const auto matched = ScanPicturePage(page, html, &other, fresh);
  ASSERT_FALSE(matched.isEmpty());
  EXPECT_EQ(matched[0].address, QStringLiteral("http://other.example.com/x.html"));
}

QByteArray Png(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes;
}

TEST(PictureCrawl, CrawlVisitsEachPageOnceAndKeepsRealPictures) {
  FixtureServer server;
  const QByteArray html = "text/html; charset=utf-8";
  server.On(QStringLiteral("/a/1.html"), [&](const FixtureServer::Request&) {
    return FixtureServer::Answer(200,
                                 "<img src=\"p1.png\"><img src=\"icon.png\"><a href=\"2.html\">2</a>"
                                 "<a href=\"http://elsewhere.test/x.html\">x</a><a href=\"book.zip\">zip</a>",
                                 "Content-Type: " + html);
  });
  server.On(QStringLiteral("/a/2.html"), [&](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, "<a href=\"1.html\">1</a><a href=\"p2.png\">big</a><img src=\"p1.png\">",
                                 "Content-Type: " + html);
  });
  server.On(QStringLiteral("/a/p1.png"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, Png(200, 150, Qt::red), "Content-Type: image/png");
  });
  server.On(QStringLiteral("/a/p2.png"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, Png(300, 200, Qt::blue), "Content-Type: image/png");
  });
  server.On(QStringLiteral("/a/icon.png"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, Png(100, 100, Qt::green), "Content-Type: image/png");
  });

  ebook book;
  book.linesPerPage = 4;
  for (int i = 0; i < 4; ++i) book.AppendParagraph(i == 0 ? QStringLiteral("album") : QString());
  TDownloadThread::Options o;
  o.startAddress = server.Url(QStringLiteral("/a/1.html"));
  o.title = QStringLiteral("album");
  o.pictures = true;
  TPicDownloadThread crawl(book, o);
  EXPECT_TRUE(crawl.ChapterTitles().isEmpty());
  crawl.Resume();
  crawl.Wait();
  int pictures = 0;
  for (const auto& item : book.Items())
    if (std::dynamic_pointer_cast<TMyPic>(item)) ++pictures;
  EXPECT_EQ(pictures, 2);  // the icon is too small to keep
  EXPECT_EQ(book.pageCount, 3);
  EXPECT_FALSE(book.hasContents);
  EXPECT_FALSE(book.paginating);
  QMap<QByteArray, int> requests;
  for (const auto& r : server.Log()) ++requests[r.path];
  EXPECT_EQ(requests.value("/a/1.html"), 1);
  EXPECT_EQ(requests.value("/a/2.html"), 1);
  EXPECT_EQ(requests.value("/a/p1.png"), 1);
  EXPECT_FALSE(requests.contains("/a/book.zip"));
}

}  // namespace
}  // namespace pelko
