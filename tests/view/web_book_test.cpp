// The reader on a web novel's index address: reading starts while chapters
// still arrive, closing the book ends the download at once, and the update
// check of the stored book fetches only what the site added.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "core/Ebook.h"
#include "core/ui/QtUserPrompt.h"
#include "tests/common/NovelSite.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

using test::NovelSite;

QString BookText(const ebook& book) {
  QString out;
  for (const auto& item : book.Items())
    if (auto t = std::dynamic_pointer_cast<TSegment>(item)) out += t->Strings().join(QLatin1Char('\n'));
  return out;
}

// Runs the event loop until done() or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(20);
  return done();
}

struct Reader {
  QTemporaryDir home;
  AppState state;
  QtUserPrompt prompt{true};
  std::unique_ptr<ReadForm> form;
  Reader() {
    state.programFolder = home.path() + QLatin1Char('/');
    state.settings.SetValue(QStringLiteral("bookdir"), home.filePath(QStringLiteral("books")));
    QDir().mkpath(home.filePath(QStringLiteral("books")));
    form = std::make_unique<ReadForm>(state, prompt);
  }
};

TEST(WebBook, ReadingStartsWhileLaterChaptersStillDownload) {
  NovelSite site;
  site.slowFrom = 3;
  site.delayMs = 400;
  Reader r;
  ebook& book = r.state.book;
  ASSERT_TRUE(r.form->OpenFile(site.IndexUrl()));
  r.form->show();
  // The title and contents pages are there at once, listing every chapter.
  EXPECT_TRUE(BookText(book).contains(test::NovelTitles()[11]));
  // Chapter 1 can be read while the slow chapters are still being served.
  ASSERT_TRUE(WaitFor([&] { return BookText(book).contains(test::NovelMarker(1)); }));
  EXPECT_LT(site.ChapterRequests().size(), 12);
  const int pagesEarly = book.pageCount;
  r.form->Gotopage(pagesEarly);
  r.form->repaint();
  // A new window size lays the chapters that arrived out again and the
  // download goes on after them.
  r.form->resize(700, 520);
  r.form->RelayoutIfGeometryChanged();

  // The download ends by itself; the contents then carry every chapter with
  // its pages, and the book is saved when it is closed.
  ASSERT_TRUE(WaitFor([&] { return book.StatusText() == QStringLiteral("下载结束") && !book.paginating; }));
  ASSERT_EQ(book.contents.size(), 12);
  // A chapter whose fetch the new layout broke off is fetched again, once.
  EXPECT_LE(site.ChapterRequests().size(), 13);
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(book.contents[n].first, test::NovelTitles()[n]);
    EXPECT_GT(book.contents[n].second, 0);
  }
  EXPECT_GT(book.pageCount, pagesEarly);
  const QString text = BookText(book);
  for (int n = 1; n <= 12; ++n) {
    EXPECT_TRUE(text.contains(test::NovelMarker(n))) << n;
    // No chapter twice: its title is in the contents and over its text only.
    EXPECT_EQ(text.count(test::NovelTitles()[n - 1]), 2) << n;
  }
  EXPECT_EQ(book.sourceUrl, site.IndexUrl());
  const QString path = book.path;
  ASSERT_TRUE(r.form->StartNewBook());
  EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
}

TEST(WebBook, ClosingTheBookEndsTheDownloadPromptly) {
  NovelSite site;
  site.slowFrom = 2;
  site.delayMs = 6000;
  Reader r;
  ASSERT_TRUE(r.form->OpenFile(site.IndexUrl()));
  ASSERT_TRUE(WaitFor([&] { return site.ChapterRequests().size() >= 2; }));
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(r.form->StartNewBook());
  // Waiting for the chapter being fetched would take 6 s, for the rest a minute.
  EXPECT_LT(t.elapsed(), 4000);
  EXPECT_FALSE(r.state.book.paginating);
  EXPECT_LT(site.ChapterRequests().size(), 12);
}

TEST(WebBook, UpdateCheckAddsOnlyTheNewChapters) {
  NovelSite site;
  Reader r;
  ebook& book = r.state.book;
  ASSERT_TRUE(r.form->OpenFile(site.IndexUrl()));
  ASSERT_TRUE(WaitFor([&] { return book.StatusText() == QStringLiteral("下载结束"); }));
  const QString path = book.path;
  ASSERT_TRUE(r.form->StartNewBook());

  // Nothing new: the index answer has the same length, no chapter is fetched.
  ASSERT_TRUE(r.form->OpenFile(path));
  site.server.ClearLog();
  r.form->Action(QStringLiteral("CheckUpdate"))->trigger();
  EXPECT_EQ(book.StatusText(), QStringLiteral("没有更新!"));
  EXPECT_TRUE(site.ChapterRequests().isEmpty());

  ASSERT_TRUE(r.form->StartNewBook());

  // The index address again: the stored book opens and catches up.
  site.chapters = 15;
  ASSERT_TRUE(r.form->OpenFile(site.IndexUrl()));
  EXPECT_EQ(book.path, path);
  ASSERT_TRUE(WaitFor([&] { return book.StatusText() == QStringLiteral("下载结束"); }));
  EXPECT_EQ(site.ChapterRequests(), (QList<int>{13, 14, 15}));
  ASSERT_EQ(book.contents.size(), 15);
  EXPECT_EQ(book.contents.last().first, test::NovelTitles()[14]);
  EXPECT_TRUE(BookText(book).contains(test::NovelMarker(15)));
  // Saving keeps the book before the update as a numbered backup.
  ASSERT_TRUE(r.form->StartNewBook());
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(QFileInfo(path).dir().entryList({QStringLiteral("*(1).plk")}, QDir::Files).size(), 1);
}

}  // namespace
}  // namespace pelko
