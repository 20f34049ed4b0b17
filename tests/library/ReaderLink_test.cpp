#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QAbstractButton>
#include <QWizard>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Application.h"
#include "library/LocalLibrary.h"
#include "library/NavigatorTree.h"
#include "library/ui/NavigateForm.h"
#include "tests/common/NovelSite.h"
#include "tests/common/TestUtil.h"
#include "tests/library/ProgramFixture.h"
#include "core/Ebook.h"
#include "view/ui/ReadForm.h"
#include "view/ui/SeePicForm.h"

namespace pelko {
namespace {

using test::WaitFor;

using test::Program;
using test::QuietOptions;

TEST(ReaderLink, TheRecentListReopensTheLastBookAtItsPage) {
  QTemporaryDir home;
  QByteArray text;
  for (int i = 0; i < 3000; ++i) text += "第" + QByteArray::number(i) + "段：这是一本很长的书，用来翻页。\n";
  const QString book = test::WriteFile(home, QStringLiteral("长书.txt"), text);
  Program program(home.path());
  Application& app = program.app;
  NavigateForm* nav = program.nav;
  ReadForm* reader = program.reader;

  nav->OpenAnyFile(book);
  ASSERT_TRUE(reader->isVisible());
  EXPECT_FALSE(nav->isVisible());
  ebook& b = app.State().book;
  ASSERT_TRUE(WaitFor([&] { return b.pageCount > 12; }));
  RecentList recent;
  recent.Load(RecentList::FileIn(home.path()));
  ASSERT_FALSE(recent.Entries().empty());
  EXPECT_EQ(recent.Entries().front().path, book);
  EXPECT_EQ(recent.Entries().front().page, -1);  // first opening

  reader->Gotopage(10);
  const int page = b.currentPage;
  ASSERT_GT(page, 0);
  reader->close();
  EXPECT_TRUE(nav->isVisible());  // the navigator comes back
  recent.Load(RecentList::FileIn(home.path()));
  EXPECT_EQ(recent.Entries().front().page, page);
  EXPECT_EQ(nav->RecentPage(book), page);

  nav->OpenAnyFile(book);
  ASSERT_TRUE(WaitFor([&] { return int(b.currentPage) == page; })) << page << " " << b.currentPage << " " << b.pageCount << " " << b.path.toStdString();
  recent.Load(RecentList::FileIn(home.path()));
  EXPECT_EQ(recent.Entries().size(), 1u);
  EXPECT_EQ(recent.Entries().front().page, page);  // reopening keeps the page
  reader->close();
}


TEST(ReaderLink, ABookThatFailsToOpenStaysOffTheRecentList) {
  QTemporaryDir home;
  const QString bad = test::WriteFile(home, QStringLiteral("坏书.epub"), QByteArray("PK\x03\x04 not a real archive"));
  {
    Program program(home.path());
    program.nav->OpenAnyFile(bad);
    EXPECT_FALSE(program.reader->isVisible());
    program.reader->close();
  }  // and the program ends
  {
    Application app(QuietOptions());  // the book named on the command line
    app.State().programFolder = home.path() + QLatin1Char('/');
    app.CreateWindows(bad);
    app.Reader()->close();
  }
  RecentList recent;
  recent.Load(RecentList::FileIn(home.path()));
  EXPECT_TRUE(recent.Entries().empty()) << recent.Entries().front().path.toStdString();
}

// Runs `act` once a modal new-book wizard is up, then lets the caller's
// modal loop end.
void WhenWizardShows(const std::function<void(QWizard*)>& act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    if (auto* w = qobject_cast<QWizard*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(w);
    }
  });
  poll->start(20);
}

NavNode* NodeWithUrl(NavNode& root, const QString& url) {
  NavNode* found = nullptr;
  ForEachNode(root, [&](NavNode& n) {
    if (!found && n.data && n.data->Url == url) found = &n;
  });
  return found;
}

TEST(ReaderLink, TheNavigatorsNewBookCommandRunsTheWizardAndHandsOverToTheReader) {
  QTemporaryDir home;
  Program program(home.path());
  Application& app = program.app;
  NavigateForm* nav = program.nav;
  ReadForm* reader = program.reader;
  NavNode* command = NodeWithUrl(nav->Tree().Root(), QStringLiteral("newbook"));
  ASSERT_NE(command, nullptr);

  // Cancelled: nothing changes and the navigator stays.
  WhenWizardShows([](QWizard* w) { w->reject(); });
  nav->ClickNode(command);
  EXPECT_TRUE(nav->isVisible());
  EXPECT_FALSE(reader->isVisible());
  EXPECT_EQ(app.State().book.ItemCount(), 0);

  // Finished without a body: an empty one-page book in the reader.
  WhenWizardShows([](QWizard* w) {
    while (!w->button(QWizard::FinishButton)->isVisible()) w->next();
    w->accept();
  });
  nav->ClickNode(command);
  EXPECT_TRUE(reader->isVisible());
  EXPECT_FALSE(nav->isVisible());
  EXPECT_EQ(app.State().book.pageCount, 1);
  EXPECT_EQ(app.State().book.ItemCount(), 1);
}

// "写书": an empty book, already in edit mode, in the reader.
TEST(ReaderLink, TheNavigatorsWriteBookCommandOpensAnEmptyBookToEdit) {
  QTemporaryDir home;
  Program program(home.path());
  Application& app = program.app;
  NavigateForm* nav = program.nav;
  ReadForm* reader = program.reader;
  NavNode* write = NodeWithUrl(nav->Tree().Root(), QStringLiteral("writebook"));
  ASSERT_NE(write, nullptr);
  nav->ClickNode(write);
  EXPECT_TRUE(reader->isVisible());
  EXPECT_FALSE(nav->isVisible());
  EXPECT_EQ(app.State().book.ItemCount(), 1);
  EXPECT_TRUE(reader->EditMode());
}


// A PDF is one picture page in the reader, so its own page is what the
// recent list keeps, and the viewer comes back on it.
TEST(ReaderLink, ADocumentReopensAtItsPage) {
  QTemporaryDir home;
  Program program(home.path());
  Application& app = program.app;
  NavigateForm* nav = program.nav;
  ReadForm* reader = program.reader;
  TSeePicForm* viewer = TSeePicForm::Instance(app.State());
  QStringList seen;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (!viewer->isVisible()) return;
    seen << viewer->PositionText();
    if (seen.size() == 1) QTest::keyClick(viewer, Qt::Key_End, Qt::ControlModifier);  // to the last page
    QTest::keyClick(viewer, Qt::Key_Escape);
  });
  driver.start(20);
  const QString pdf = test::TestData(QStringLiteral("view/fixtures/media/pages.pdf"));
  nav->OpenAnyFile(pdf);
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 1 && !viewer->isVisible(); }));
  EXPECT_EQ(seen.front(), "1/3");
  EXPECT_EQ(app.State().book.pdfCurrentPage, 2);
  reader->close();
  EXPECT_EQ(nav->RecentPage(pdf), 2);

  nav->OpenAnyFile(pdf);
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 2 && !viewer->isVisible(); }));
  EXPECT_EQ(seen.back(), "3/3");
  reader->close();
}

// The navigator's web downloads reach the reader by mode: a book from its
// index page (chapters arrive while it is read), a picture book crawled from
// a page, and a single page read as a book.
TEST(ReaderLink, WebDownloadsFromTheNavigatorOpenInTheReaderByTheirMode) {
  test::NovelSite site;
  site.server.On(QStringLiteral("/page.html"), [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Answer(
        200, "<html><head><title>单页</title></head><body><p>这是单独一页的第一段文字。</p><p>第二段在这里。</p></body></html>",
        "Content-Type: text/html; charset=utf-8");
  });
  auto text = [](const ebook& book) {
    QString out;
    for (const auto& item : book.Items())
      if (auto t = std::dynamic_pointer_cast<TSegment>(item)) out += t->Strings().join(QLatin1Char('\n'));
    return out;
  };
  struct Case {
    QString address;
    int mode;
    QString expected;  // text the book comes to hold
  };
  const Case cases[] = {
      {site.server.Url(QStringLiteral("/page.html")), 2, QStringLiteral("这是单独一页的第一段文字")},
      {site.IndexUrl(), 0, test::NovelMarker(1)},
      {site.server.Url(QStringLiteral("/page.html")), 1, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    QTemporaryDir home;
    Program program(home.path());
    ebook& book = program.app.State().book;
    ASSERT_TRUE(program.nav->StartWebDownload(c.address, c.mode));
    ASSERT_TRUE(WaitFor([&] { return program.reader->isVisible(); }));
    EXPECT_FALSE(program.nav->isVisible());
    // A downloaded book is named in the book folder, after its site or title.
    ASSERT_TRUE(WaitFor([&] { return book.path.startsWith(home.path() + QStringLiteral("/books/")); }))
        << book.path.toStdString();
    if (!c.expected.isEmpty()) {
      ASSERT_TRUE(WaitFor([&] { return text(book).contains(c.expected); }));
    }
    if (c.mode == 2) {
      ASSERT_TRUE(WaitFor([&] { return !book.paginating; }));
      EXPECT_FALSE(book.hasContents);  // one page: no contents
      EXPECT_TRUE(text(book).contains(QStringLiteral("第二段在这里")));
    }
    // Closing keeps the download as a book, even in a book folder that did
    // not exist before.
    const QString saved = book.path;
    program.reader->close();
    EXPECT_TRUE(QFileInfo(saved).isFile()) << saved.toStdString();
  }
}

}  // namespace
}  // namespace pelko
