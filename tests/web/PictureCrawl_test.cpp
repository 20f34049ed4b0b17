// Picture albums: what one page offers the crawl, and a crawl over a small
// site that visits every page once and keeps only real pictures.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include "core/Ebook.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "web/MemoryTest.h"
#include "web/PictureCrawl.h"

namespace pelko {
namespace {

using test::FixtureServer;

// ScanPicturePage returns entries in page order, each holding an address, the referring page and
// whether the entry is a picture. queued is both read and updated, so anything already in it, the
// page itself included, is skipped.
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
  // Relative links resolve against the page's directory, and for s/1.png the real_src attribute
  // wins over src.
  EXPECT_EQ(entries, expected);
  // The same page again queues nothing new.
  EXPECT_TRUE(ScanPicturePage(page, html, nullptr, queued).isEmpty());
  // With a pattern only matching links are followed, whatever their site.
  QSet<QString> fresh;
  const QRegularExpression other(QStringLiteral("other\\.example\\.com"));
  // With a pattern, only links that match it are returned, even from another site; fresh is empty,
  // so nothing is skipped as already queued.
  const auto matched = ScanPicturePage(page, html, &other, fresh);
  ASSERT_FALSE(matched.isEmpty());
  EXPECT_EQ(matched[0].address, QStringLiteral("http://other.example.com/x.html"));
}

// Encodes a solid-colour PNG of the given size in memory.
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
    // 1.html shows p1 and a 100x100 icon and links 2.html, another site and a zip file; 2.html
    // links back to 1.html, links p2 and shows p1 again.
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
  // Four lines per page and four paragraphs fill the title page before the crawl adds anything.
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
  // p1 and p2 are kept; p1 appears on both pages, yet it counts once.
  EXPECT_EQ(pictures, 2);  // the icon is too small to keep
  EXPECT_EQ(book.pageCount, 3);
  EXPECT_FALSE(book.hasContents);
  EXPECT_FALSE(book.paginating);
  QMap<QByteArray, int> requests;
  for (const auto& r : server.Log()) ++requests[r.path];
  EXPECT_EQ(requests.value("/a/1.html"), 1);
  EXPECT_EQ(requests.value("/a/2.html"), 1);
  EXPECT_EQ(requests.value("/a/p1.png"), 1);
  // book.zip is linked from the same site, yet it is never requested.
  EXPECT_FALSE(requests.contains("/a/book.zip"));
}

// A two-colour GIF (Qt reads GIF but does not write it): LZW codes of 3 bits,
// a clear code before every two pixels so that the code size never grows.
QByteArray Gif(int w, int h, bool white) {
  // GIF89a signature, then the logical screen width and height written little-endian by le16.
  QByteArray g("GIF89a");
  auto le16 = [&](int v) { g.append(char(v & 0xFF)).append(char(v >> 8)); };
  le16(w), le16(h);
  // Flag 0x80 turns on a global colour table whose size field 0 means two entries, followed by the
  // background index and the aspect ratio.
  g.append(char(0x80)).append(char(0)).append(char(0));
  // The two-entry palette: pixel index 0 picks the first entry and index 1 the second.
  g.append(QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6));
  // Image descriptor: separator 0x2C, position 0,0, the full size and no local table.
  g.append(char(0x2C)), le16(0), le16(0), le16(w), le16(h), g.append(char(0));
  // LZW minimum code size 2, so the clear code is 4, the end code is 5 and codes begin 3 bits
  // wide.
  g.append(char(2));
  QByteArray data;
  quint32 acc = 0;
  int bits = 0;
  // Packs each 3-bit code least significant bit first and flushes every whole byte.
  auto put = [&](int code) {
    acc |= quint32(code) << bits;
    bits += 3;
    while (bits >= 8) data.append(char(acc & 0xFF)), acc >>= 8, bits -= 8;
  };
  const int pixel = white ? 1 : 0;
  // After a clear, two codes add only one table entry, so the table never grows to the size at
  // which codes widen to 4 bits.
  for (qint64 i = 0; i < qint64(w) * h; i += 2) {
    put(4);
    put(pixel);
    // When the pixel count is odd, the last clear is followed by a single pixel.
    if (i + 1 < qint64(w) * h) put(pixel);
  }
  // The end code, then any leftover bits go out in a final byte.
  put(5);
  if (bits > 0) data.append(char(acc & 0xFF));
  // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length byte.
  for (qsizetype at = 0; at < data.size(); at += 255) {
    const QByteArray block = data.mid(at, 255);
    g.append(char(block.size())).append(block);
  }
  // A zero-length block ends the image data, and 0x3B ends the file.
  g.append(char(0)).append(char(0x3B));
  return g;
}

// A book whose title page and one contents page are laid out.
void FrontPages(ebook& book) {
  book.linesPerPage = 4;
  for (int i = 0; i < 8; ++i) book.AppendParagraph(i == 0 ? QStringLiteral("book") : QString());
}

// Collects the book's pictures in item order, and their captions when captions is given.
QList<QImage> Pictures(const ebook& book, QStringList* captions = nullptr) {
  QList<QImage> out;
  for (const auto& item : book.Items())
    if (auto pic = std::dynamic_pointer_cast<TMyPic>(item)) {
      out.append(pic->picture);
      if (captions) captions->append(pic->caption);
    }
  return out;
}

TEST(ChapterPictures, GifSlicesTallerThanTheScreenBecomeOnePicture) {
  // Checks that the hand-made GIF decodes at all before the cases rely on it.
  ASSERT_FALSE(QImage::fromData(Gif(4, 3, true)).isNull());
  FixtureServer server;
  const struct {
    const char* name;
    int width, height;
  } slices[] = {{"a.gif", 40, 300}, {"b.gif", 40, 300}, {"c.gif", 40, 20}, {"w.gif", 60, 300}, {"h.gif", 40, 9000}};
  for (const auto& s : slices) {
    // Only slice b is white; every other slice is black.
    const QByteArray gif = Gif(s.width, s.height, s.name[0] == 'b');
    server.On(QStringLiteral("/p/") + QString::fromLatin1(s.name), [gif](const FixtureServer::Request&) {
      return FixtureServer::Answer(200, gif, "Content-Type: image/gif");
    });
  }
  auto page = [](const QString& title, const QStringList& gifs) {
    QString html = QStringLiteral("<html><body><h1>%1</h1><div>").arg(title);
    for (const QString& g : gifs) html += QStringLiteral("<img src=\"/p/%1\">").arg(g);
    return (html + QStringLiteral("</div></body></html>")).toUtf8();
  };
  const struct {
    QStringList gifs;
    int pictures, height;  // height of the stacked picture, 0 for none
  } cases[] = {
      // The slice no taller than the screen is left out.
      {{"a.gif", "b.gif", "c.gif"}, 1, 600},
      // Slices of another width are not one picture.
      {{"a.gif", "w.gif"}, 0, 0},
      // The stacked picture's height is bounded: the slice that would pass
      // the bound is dropped.
      {{"h.gif", "a.gif", "h.gif", "h.gif"}, 1, 9300},
  };
  int n = 0;
  // With a screen height of 100, case 1 stacks a and b to 600 and drops c at 20; case 2 mixes
  // widths 40 and 60 and keeps nothing; case 3 stacks 9000 plus 300 and drops both later h slices.
  for (const auto& c : cases) {
    ++n;
    // The handler copies c and n by value, so it stays valid after the loop moves on.
    server.On(QStringLiteral("/c/%1.html").arg(n), [page, c, n](const FixtureServer::Request&) {
      return FixtureServer::Answer(200, page(QStringLiteral("第%1章").arg(n), c.gifs),
                                   "Content-Type: text/html; charset=utf-8");
    });
    ebook book;
    FrontPages(book);
    auto o = TDownloadThread::Options::ForBook(server.Url(QStringLiteral("/")), QStringLiteral("book"),
                                               {QStringLiteral("第%1章<|>%2").arg(n).arg(server.Url(QStringLiteral("/c/%1.html").arg(n)))}, 0);
    o.pictures = true;
    o.screenHeight = 100;
    TDownloadThread thread(book, o);
    thread.Resume();
    thread.Wait();
    QStringList captions;
    const QList<QImage> pictures = Pictures(book, &captions);
    ASSERT_EQ(pictures.size(), c.pictures) << n;
    if (c.height) {
      EXPECT_EQ(pictures[0].height(), c.height) << n;
      EXPECT_EQ(pictures[0].width(), 40);
      EXPECT_EQ(captions[0], QStringLiteral("第%1章").arg(n));
      // One page for the chapter.
      ASSERT_EQ(book.contents.size(), 1);
      EXPECT_EQ(book.contents[0].second, 1);
    }
    if (n == 1) {
      // Slice a is black, slice b white, in that order.
      EXPECT_EQ(pictures[0].pixelColor(5, 10), QColor(Qt::black));
      // Row 310 lies 10 rows into slice b, because slice a fills rows 0 to 299.
      EXPECT_EQ(pictures[0].pixelColor(5, 310), QColor(Qt::white));
    }
  }
}

TEST(SinglePages, BackgroundSoundGoesToThePlayerAndTheMemoryTestStopsACrawl) {
  FixtureServer server;
  server.On(QStringLiteral("/page.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200,
                                 "<html><head><title>music</title></head><body><p>first line of the page</p>"
                                 "<bgsound src=\"/loop.mp3\" loop=\"-1\"><embed src=\"file:///etc/passwd.mp3\">"
                                 "<p>second line</p></body></html>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  ebook book;
  book.linesPerPage = 4;
  TDownloadThread::Options o;
  o.startAddress = server.Url(QStringLiteral("/page.html"));
  o.title = QStringLiteral("music");
  QStringList sounds;
  // Every address handed to the player is collected; the expectation keeps only the bgsound one,
  // resolved against the server, and not the file: embed.
  o.sound = [&](const QString& address) { sounds.append(address); };
  TDownloadThread page(book, o);
  page.Resume();
  page.Wait();
  // Only a web address reaches the player.
  EXPECT_EQ(sounds, QStringList{server.Url(QStringLiteral("/loop.mp3"))});

  // A crawl stops once the process has grown past its limit.
  QString html = QStringLiteral("<html><body>");
  for (int i = 0; i < 6; ++i) {
    html += QStringLiteral("<img src=\"/p%1.png\">").arg(i);
    server.On(QStringLiteral("/p%1.png").arg(i), [i](const FixtureServer::Request&) {
      return FixtureServer::Answer(200, Png(200, 100 + i, Qt::red), "Content-Type: image/png");
    });
  }
  server.On(QStringLiteral("/album.html"), [html](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, (html + QStringLiteral("</body></html>")).toUtf8(), "Content-Type: text/html");
  });
  // The baseline is taken before the crawl, so workingSet can report growth relative to it.
  TakeMemoryBaseline();
  ebook album;
  album.linesPerPage = 4;
  TDownloadThread::Options c;
  c.startAddress = server.Url(QStringLiteral("/album.html"));
  c.title = QStringLiteral("album");
  c.pictures = true;
  c.memoryLimit = 20 * 1024 * 1024;
  // self can only be set after the crawl is built from the options that hold the lambda; the null
  // check covers any call made before then.
  TPicDownloadThread* self = nullptr;
  c.workingSet = [&self] {
    // Once fetchedCount reaches 2, the reported size jumps 30 MiB above the baseline, past the 20
    // MiB limit, so the crawl stops with two pictures kept and the book flagged tooBig.
    return MemoryBaseline() + (self && self->fetchedCount >= 2 ? qint64(30) << 20 : 0);
  };
  TPicDownloadThread crawl(album, c);
  self = &crawl;
  crawl.Resume();
  crawl.Wait();
  EXPECT_TRUE(crawl.stoppedForMemory);
  EXPECT_EQ(Pictures(album).size(), 2);
  EXPECT_TRUE(album.tooBig);
  // Under the limit nothing stops.
  EXPECT_FALSE(MemoryGrewTooMuch(20 << 20, MemoryBaseline() + (20 << 20)));
  EXPECT_TRUE(MemoryGrewTooMuch(20 << 20, MemoryBaseline() + (20 << 20) + 1));
  EXPECT_FALSE(MemoryGrewTooMuch(0, MemoryBaseline() + (1LL << 40)));
}

}  // namespace
}  // namespace pelko
