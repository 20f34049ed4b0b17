// A domain's file listing among the catalog nodes: its rows on the search
// page as that domain library's books, and Ctrl+Shift+O uploading there as
// the listing's user.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include "library/DomainListing.h"
#include "library/OnlineLibrary.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"

namespace pelko {
namespace {

// ParseDomainListing takes host and user only from an http address of searchfile2.cgi that carries
// dls; the user is percent-decoded with + read as a space, and other parameters around dls are
// ignored.
TEST(DomainListing, AddressGivesHostAndUser) {
  const struct {
    const char* address;
    const char* host;  // nullptr: no listing
    const char* user;
  } cases[] = {
      {"http://lib.example:8080/log/searchfile2.cgi?dls=reader", "lib.example:8080", "reader"},
      {"http://lib.example/log/searchfile2.cgi?x=1&dls=%E8%AF%BB%E8%80%85+1&y=2", "lib.example", "读者 1"},
      {"http://lib.example/log/searchfile2.cgi?x=1", nullptr, ""},
      {"http://lib.example/other.cgi?dls=reader", nullptr, ""},
      {"file:///log/searchfile2.cgi?dls=reader", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto d = ParseDomainListing(QString::fromUtf8(c.address));
    if (!c.host) {
      EXPECT_FALSE(d) << c.address;
      continue;
    }
    ASSERT_TRUE(d) << c.address;
    EXPECT_EQ(d->host, QString::fromUtf8(c.host));
    EXPECT_EQ(d->user, QString::fromUtf8(c.user));
  }
  // LibraryIndexOfHost ignores case but needs the port to match: "lib.example:8080" finds index 1,
  // while bare "lib.example" finds nothing and gives -1.
  std::vector<LibraryEntry> libs(2);
  libs[0].host = "a.example";
  libs[1].host = "Lib.Example:8080";
  EXPECT_EQ(LibraryIndexOfHost(libs, "lib.example:8080"), 1);
  EXPECT_EQ(LibraryIndexOfHost(libs, "lib.example"), -1);
}

TEST(DomainListing, ListingShowsTheDomainsFilesAndUploadsAsItsUser) {
  test::FixtureServer server;
  const QString self = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  // The domain is the second library: its rows carry source number 2.
  server.On("/libs3.txt", [self](const auto&) {
    return test::FixtureServer::Answer(200, "127.0.0.1:1\n" + self.toUtf8() + "\n");
  });
  // One handler answers three requests: L=1 asks for the category names, dls= for the file
  // listing, and a POST is the upload.
  server.On("/log/searchfile2.cgi", [](const test::FixtureServer::Request& r) {
    if (r.target.contains("L=1")) return test::FixtureServer::Answer(200, "Novels\nManuals\n");
    if (r.target.contains("dls=")) {
      return test::FixtureServer::Answer(
          200, "Git README.epub\t\t\t12.5K\t26-12-01\t0\t1\n\n\tab.1.txt\t\t\t3K\t26-12-02\t0\t0\nbroken line\n");
    }
    if (r.method == "POST") return test::FixtureServer::Answer(200, "ok");
    return test::FixtureServer::Answer(404, "");
  });
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  state.settings.SetGlobal("bookdir", home.filePath("books"));
  state.settings.SetGlobal("project_server", self);
  NavigateForm nav(state);
  nav.show();
  LibraryPage* page = nav.LibraryPage();
  QStringList messages;
  // Messages are collected instead of shown, so the upload's outcome can be compared as a list.
  page->message = [&messages](const QString& text) { messages << text; };

  NavNode* node = nav.Tree().Root().AddChild("域书库");
  node->EnsureData().IsFeed = true;
  node->data->MimeType = "application/atom+xml";
  // The user in dls is percent-encoded; the page later reports it decoded as the upload user.
  node->data->Url = QStringLiteral("http://%1/log/searchfile2.cgi?dls=%E8%AF%BB%E8%80%85").arg(self);
  nav.OpenFeedNode(node);
  // The listing loads asynchronously; this waits up to 20 s for status field 3 to show the file
  // count.
  ASSERT_EQ_EVENTUALLY(nav.StatusText(3), QStringLiteral("共有文件 2 个"), 20000);
  EXPECT_EQ(nav.Pages()->currentWidget(), page);
  EXPECT_TRUE(page->ShowsDomainListing());
  QTreeWidget* list = page->FoundBooks;
  ASSERT_EQ(list->columnCount(), 7);
  // A domain listing switches the list to the seven columns of the newest-books view.
  EXPECT_EQ(list->headerItem()->text(2), "上传者");  // the newest-books columns
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // Captions are the domain library's own category names.
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Manuals");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Git README.epub");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Novels");
  EXPECT_EQ(page->DomainUploadHost(), self);
  EXPECT_EQ(page->DomainUploadUser(), "读者");
  nav.resize(900, 600);
  nav.grab().save(QStringLiteral(PELKO_BINARY_DIR "/navigator-domain-listing.png"));

  // Ctrl+Shift+O's upload goes to the domain with the listing's user.
  const QString book = test::WriteFile(home, "mine.txt", "a book\n");
  // Clearing the log makes posted() see only this upload's requests.
  server.ClearLog();
  page->UploadToDomain(book);
  // Returns the first POST in the log, or an empty request whose empty target means none has
  // arrived yet.
  auto posted = [&server] {
    for (const auto& r : server.Log())
      if (r.method == "POST") return r;
    return test::FixtureServer::Request{};
  };
  ASSERT_EVENTUALLY(!posted().target.isEmpty(), 20000);
  const QByteArray target = posted().target;
  // The value of dul runs to the next & and, once percent-decoded, must be the listing's user.
  const qsizetype at = target.indexOf("dul=");
  ASSERT_GE(at, 0) << target.constData();
  EXPECT_EQ(QUrl::fromPercentEncoding(target.mid(at + 4).split('&')[0]), QStringLiteral("读者"));
  EXPECT_TRUE(posted().body.contains("读者")) << "the uploader part names the listing's user";
  ASSERT_EQ_EVENTUALLY(messages, QStringList{"上传成功！"}, 20000);
  // A book dropped on the listing goes the same way.
  server.ClearLog();
  nav.DropFiles({book});
  ASSERT_EVENTUALLY(posted().target.contains("dul="), 20000);
  ASSERT_EQ_EVENTUALLY(messages.size(), 2, 20000);

  // A listing from a host outside the library list changes nothing.
  node->data->Url = "http://127.0.0.1:2/log/searchfile2.cgi?dls=other";
  nav.OpenFeedNode(node);
  // The short wait lets the open get under way before waiting for busy() to clear, so the check
  // can't pass before the work has started.
  QTest::qWait(300);
  ASSERT_EVENTUALLY(!page->busy(), 20000);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(page->DomainUploadHost(), self);
}

}  // namespace
}  // namespace pelko
