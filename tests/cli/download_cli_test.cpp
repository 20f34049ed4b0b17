// pelko-cli download and update against a local novel site: GBK and UTF-8
// chapter pages, an index with navigation and a "latest chapters" block.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

#include "core/CodePage.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

using test::FixtureServer;

struct CliRun {
  int code = -1;
  QString out, err;
};

CliRun Cli(const QStringList& args) {
  CliRun r;
  QProcess p;
  p.start(QStringLiteral(PELKO_BINARY_DIR "/pelko-cli"), args);
  if (!p.waitForFinished(120000)) return r;
  r.code = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QByteArray Fixture(const char* name) {
  QFile f(test::TestData(QStringLiteral("web/fixtures/") + QString::fromLatin1(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QStringList kTitles = {
    QStringLiteral("第一章 少年出山"), QStringLiteral("第二章 夜宿荒庙"), QStringLiteral("第三章 夜雨"),
    QStringLiteral("第四章 故人来信"), QStringLiteral("第五章 渡口"),     QStringLiteral("第六章 剑鸣"),
    QStringLiteral("第七章 旧约"),     QStringLiteral("第八章 长街"),     QStringLiteral("第九章 孤灯"),
    QStringLiteral("第十章 归途"),     QStringLiteral("第十一章 雪落"),   QStringLiteral("第十二章 风停"),
    QStringLiteral("第十三章 新月"),   QStringLiteral("第十四章 远行"),   QStringLiteral("第十五章 重逢")};

QString Marked(QString text, int n) { return text.replace(QStringLiteral("。"), QStringLiteral("。〔%1〕").arg(n)); }

QString ChapterPath(int n) { return QStringLiteral("/book/31415/%1.html").arg(9260000 + n); }

// The site: the fixture index (12 chapters, or 15 once it "grew"), chapter n
// from one of the three fixture chapter pages with its own heading.
struct Site {
  FixtureServer server;
  std::atomic<int> chapters{12};
  std::atomic<int> failFrom{1000};  // chapters from this number answer 500

  Site() {
    server.On(QStringLiteral("/book/31415/"), [this](const FixtureServer::Request&) {
      QString index = DecodeCodePage(Fixture("novel_index_gbk.html"), 936);
      QString added;
      for (int n = 13; n <= chapters; ++n)
        added += QStringLiteral("<dd><a href=\"%1\">%2</a></dd>").arg(ChapterPath(n), kTitles[n - 1]);
      const QString last = QStringLiteral("%1</a></dd>").arg(kTitles[11]);
      const qsizetype at = index.lastIndexOf(last);
      index.insert(at + last.size(), added);
      return FixtureServer::Answer(200, EncodeCodePage(index, 936),
                                   "Content-Type: text/html\r\nDate: Sun, 13 Dec 2026 08:00:00 GMT");
    });
    for (int n = 1; n <= kTitles.size(); ++n)
      server.On(ChapterPath(n), [this, n](const FixtureServer::Request&) {
        if (n > chapters || n >= failFrom) return FixtureServer::Answer(500, "busy");
        static const char* kPages[] = {"chapter_gbk_meta.html", "chapter_gbk_header.html", "chapter_utf8.html"};
        const bool utf8 = n % 3 == 2;
        QString page = DecodeCodePage(Fixture(kPages[n % 3]), utf8 ? 65001 : 936);
        page.replace(QStringLiteral("第三章 夜雨"), kTitles[n - 1]);
        // Every chapter tells its own story (the same text in two chapters
        // would read as a site header).
        page.replace(QStringLiteral("。"), Marked(QStringLiteral("。"), n));
        const QByteArray type = n % 3 == 1 ? "Content-Type: text/html; charset=GBK" : "Content-Type: text/html";
        return FixtureServer::Answer(200, utf8 ? page.toUtf8() : EncodeCodePage(page, 936), type);
      });
  }
  int ChapterRequests() const {
    int count = 0;
    for (const auto& r : server.Log())
      if (r.path.endsWith(".html") && r.path.startsWith("/book/31415/92600")) ++count;
    return count;
  }
};

class DownloadCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(QStringLiteral(PELKO_BINARY_DIR "/pelko-cli"))) GTEST_SKIP() << "pelko-cli is not built";
  }
};

QStringList TocTitles(const QString& book) {
  const CliRun toc = Cli({QStringLiteral("toc"), book});
  QStringList titles;
  for (const QString& line : toc.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) titles.append(line.section('\t', 0, 0));
  return titles;
}

TEST_F(DownloadCli, DownloadsTheWholeBookThenOnlyTheNewChapters) {
  Site site;
  QTemporaryDir dir;
  const QString book = dir.filePath(QStringLiteral("novel.plk"));
  const CliRun dl = Cli({QStringLiteral("download"), site.server.Url(QStringLiteral("/book/31415/")), "-o", book});
  ASSERT_EQ(dl.code, 0) << dl.err.toStdString();
  EXPECT_EQ(dl.out, QStringLiteral("chapters=12 failed=0\n"));
  EXPECT_TRUE(dl.err.contains(QStringLiteral("chapter 1 of 12\n")));
  EXPECT_TRUE(dl.err.contains(QStringLiteral("chapter 12 of 12\n")));
  EXPECT_EQ(site.ChapterRequests(), 12);
  EXPECT_EQ(TocTitles(book), kTitles.mid(0, 12));

  // The chapters hold their story, without the site's navigation or hidden text.
  const QString text = dir.filePath(QStringLiteral("novel.txt"));
  const CliRun conv = Cli({QStringLiteral("convert"), book, text});
  ASSERT_EQ(conv.code, 0) << conv.err.toStdString();
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString all = QString::fromUtf8(f.readAll());
  const QString story = QString::fromUtf8(Fixture("chapter_story.txt")).section('\n', 0, 0);
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(all.count(Marked(story, n)), 1) << n;
  EXPECT_TRUE(all.contains(kTitles[11]));
  EXPECT_FALSE(all.contains(QStringLiteral("加入书签")));

  // Nothing new yet.
  site.server.ClearLog();
  CliRun up = Cli({QStringLiteral("update"), book});
  EXPECT_EQ(up.code, 0) << up.err.toStdString();
  EXPECT_EQ(up.out, QStringLiteral("new=0\n"));
  EXPECT_EQ(site.ChapterRequests(), 0);

  // The site fails while serving the new chapters: the stored book stays.
  site.chapters = 15;
  site.failFrom = 14;
  QFile before(book);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray stored = before.readAll();
  before.close();
  up = Cli({QStringLiteral("update"), book});
  EXPECT_NE(up.code, 0);
  QFile after(book);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), stored);
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*(*).plk")}, QDir::Files).size(), 0);

  // The site serves again: exactly the three new chapter pages are fetched.
  site.failFrom = 1000;
  site.server.ClearLog();
  up = Cli({QStringLiteral("update"), book});
  ASSERT_EQ(up.code, 0) << up.err.toStdString();
  EXPECT_EQ(up.out, QStringLiteral("new=3\n"));
  EXPECT_EQ(site.ChapterRequests(), 3);
  for (const auto& r : site.server.Log()) {
    if (r.path.startsWith("/book/31415/92600")) {
      EXPECT_GE(r.path.mid(12, 7).toInt(), 9260013) << r.path.constData();
    }
  }
  EXPECT_EQ(TocTitles(book), kTitles);
  // The book before the update is kept as a numbered backup.
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("novel(*).plk")}, QDir::Files).size(), 1);
}

TEST_F(DownloadCli, FailsWhenNothingCanBeDownloaded) {
  Site site;
  QTemporaryDir dir;
  const QString book = dir.filePath(QStringLiteral("novel.plk"));
  site.failFrom = 1;
  CliRun dl = Cli({QStringLiteral("download"), site.server.Url(QStringLiteral("/book/31415/")), "-o", book});
  EXPECT_NE(dl.code, 0);
  EXPECT_FALSE(QFileInfo::exists(book));
  // A page without a chapter list.
  site.server.On(QStringLiteral("/empty.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, "<html><body><a href=\"/\">home</a></body></html>", "Content-Type: text/html");
  });
  dl = Cli({QStringLiteral("download"), site.server.Url(QStringLiteral("/empty.html")), "-o", book});
  EXPECT_NE(dl.code, 0);
  EXPECT_TRUE(dl.err.contains(QStringLiteral("no chapter list")));
  EXPECT_FALSE(QFileInfo::exists(book));
}

}  // namespace
}  // namespace pelko
