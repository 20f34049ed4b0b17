// pelko-cli download and update against a local novel site: GBK and UTF-8
// chapter pages, an index with navigation and a "latest chapters" block.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

#include "web/WebBookUpdate.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/NovelSite.h"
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

using Site = test::NovelSite;
const QStringList& kTitles = test::NovelTitles();
QByteArray Fixture(const char* name) { return test::WebFixture(name); }
QString Marked(QString text, int n) { return text.replace(QStringLiteral("。"), test::NovelMarker(n)); }

class DownloadCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(QStringLiteral(PELKO_BINARY_DIR "/pelko-cli"))) FAIL() << "pelko-cli is not built";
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
  EXPECT_EQ(site.ChapterRequests().size(), 12);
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
  EXPECT_TRUE(site.ChapterRequests().isEmpty());
  // The navigator's check of the stored book agrees, without a chapter fetch.
  EXPECT_EQ(CheckStoredBook(book), 0);

  // The site fails while serving the new chapters: the stored book stays.
  site.chapters = 15;
  EXPECT_EQ(CheckStoredBook(book), 3);
  EXPECT_TRUE(site.ChapterRequests().isEmpty());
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
  EXPECT_EQ(site.ChapterRequests(), (QList<int>{13, 14, 15}));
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
  // Neither a missing file nor a book that is not a web download is checked.
  EXPECT_EQ(CheckStoredBook(book), -1);
  EXPECT_EQ(CheckStoredBook(test::WriteFile(dir, "plain.txt", "text")), -1);
}

// A chapter that failed in the middle of a download is fetched again by the
// next update, together with what the site added.
TEST_F(DownloadCli, UpdateFetchesAChapterSkippedEarlier) {
  Site site;
  QTemporaryDir dir;
  const QString book = dir.filePath(QStringLiteral("novel.plk"));
  site.failOnly = 5;
  const CliRun dl = Cli({QStringLiteral("download"), site.IndexUrl(), "-o", book});
  ASSERT_EQ(dl.code, 0) << dl.err.toStdString();
  EXPECT_EQ(dl.out, QStringLiteral("chapters=11 failed=1\n"));
  site.failOnly = 0;
  site.chapters = 13;
  site.server.ClearLog();
  const CliRun up = Cli({QStringLiteral("update"), book});
  ASSERT_EQ(up.code, 0) << up.err.toStdString();
  EXPECT_EQ(up.out, QStringLiteral("new=2\n"));
  EXPECT_EQ(site.ChapterRequests(), (QList<int>{5, 13}));
  const QStringList toc = TocTitles(book);
  ASSERT_EQ(toc.size(), 13);
  EXPECT_EQ(toc.mid(11), (QStringList{kTitles[4], kTitles[12]}));
}

}  // namespace
}  // namespace pelko
