/*
 * Exercises OPDS catalog support against a local FixtureServer: BuildCatalogPage turns feeds into
 * NavNode trees and CatalogEntries lists them, search templates are filled and thumbnails cached,
 * and NavigateForm browses, logs in, searches and downloads into the configured book folder. The
 * Catalog fixture registers the routes the tests share and counts requests through the server log,
 * so tests can check how often feeds, covers and searches are fetched. FakeUi replaces the
 * download dialog: RunModal blocks until Finish, and AskLogin counts prompts. The last tests check
 * the catalog size limits and compare the navigator with the pelko-cli catalog and library
 * commands.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QApplication>
#include <QTest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <condition_variable>
#include <mutex>
#include <set>

#include "library/CatalogFeed.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/NavigateForm.h"
#include "base/Translate.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "web/HttpClient.h"

namespace pelko {
namespace {

using test::FixtureServer;

// Encodes an 8x8 red image as PNG in memory; it is used both as a served cover and,
// base64-encoded, as an inline data URL thumbnail.
QByteArray Png() {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return bytes;
}

// An OPDS 1.2 catalog: a navigation root with a search template, an
// acquisition feed with thumbnails shared by several entries, and a part
// behind HTTP Basic authentication.
struct Catalog {
  // Serves the routes registered in the constructor and logs every request, which Count reads.
  FixtureServer s;
  // Body of every served book download; the download test compares the saved file against these
  // bytes.
  QByteArray epub = "PK\x03\x04 not really a book, but bytes to keep";
  Catalog() {
    // Root navigation feed: a search link, an acquisition subsection with a relative href, a
    // members subsection and an HTML page.
    s.On("/opds", [](const auto&) {
      return FixtureServer::Answer(200, R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:opds="http://opds-spec.org/2010/catalog">
  <id>root</id><title>Fixture Library</title>
  <link rel="self" type="application/atom+xml;profile=opds-catalog;kind=navigation" href="/opds"/>
  <link rel="search" type="application/atom+xml" href="/opds/search?q={searchTerms}"/>
  <entry>
    <title>New &amp; Noteworthy</title>
    <content type="text">Books added this week, newest first</content>
    <link rel="subsection" type="application/atom+xml;profile=opds-catalog;kind=acquisition" href="new"/>
  </entry>
  <entry>
    <title>Members</title>
    <link rel="subsection" type="application/atom+xml;profile=opds-catalog" href="/private/feed"/>
  </entry>
  <entry>
    <title>About</title>
    <link rel="alternate" type="text/html" href="/about.html"/>
  </entry>
</feed>)", "Content-Type: application/atom+xml;charset=utf-8");
    });
    // Covers and books are linked both with "../" paths and absolute paths; Moby Dick and
    // ../../Escape both point at /covers/t.png.
    s.On("/new", [](const auto&) {
      return FixtureServer::Answer(200, R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:dc="http://purl.org/dc/terms/">
  <title>New</title>
  <entry>
    <title>Moby Dick</title><dc:language>en</dc:language>
    <author><name>Herman Melville</name></author>
    <content type="html">&lt;p&gt;A whale &amp;amp; a captain.&lt;/p&gt;</content>
    <link rel="http://opds-spec.org/image/thumbnail" type="image/png" href="../covers/t.png"/>
    <link rel="http://opds-spec.org/acquisition" type="application/epub+zip" href="../books/moby%20dick.epub"/>
    <link rel="alternate" type="text/html" href="../books/moby.html"/>
  </entry>
  <entry>
    <title>../../Escape</title>
    <link rel="http://opds-spec.org/image/thumbnail" type="image/png" href="/covers/t.png"/>
    <link rel="http://opds-spec.org/acquisition/open-access" type="application/epub+zip" href="/books/escape.epub"/>
  </entry>
  <entry>
    <title>Vol</title><content>1</content>
    <link rel="alternate" type="application/pdf" href="/books/vol.pdf"/>
  </entry>
</feed>)");
    });
    // Answers 401 unless the Authorization header carries Basic credentials for the fixture's
    // user, so the members feed lists only after a login.
    s.On("/private/feed", [](const FixtureServer::Request& r) {
      if (r.Header("Authorization") != "Basic " + QByteArray("reader:s3cret").toBase64())
        return FixtureServer::Unauthorized("members");
      return FixtureServer::Answer(200, R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Members</title>
<entry><title>Secret Book</title><link type="application/epub+zip" href="secret.epub"/></entry></feed>)");
    });
    // Ignores the query and always returns one result; the navigator test checks the query in the
    // request log instead.
    s.On("/opds/search", [](const auto&) {
      return FixtureServer::Answer(200, R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>Results</title>
<entry><title>Found</title><link type="application/epub+zip" href="/books/found.epub"/></entry></feed>)");
    });
    // Only these three files are served; the other links in the feeds have no content behind them.
    s.Serve("/covers/t.png", Png(), "Content-Type: image/png");
    s.Serve("/books/moby%20dick.epub", epub, "Content-Type: application/epub+zip");
    s.Serve("/books/escape.epub", epub, "Content-Type: application/epub+zip");
  }
  // Counts logged requests with exactly this path; the path excludes the query string, which the
  // log keeps in target.
  int Count(const QByteArray& path) const {
    int n = 0;
    for (const auto& r : s.Log()) n += r.path == path;
    return n;
  }
};

// Parses the root and acquisition feeds directly, without a window.
TEST(CatalogFeed, EntriesKindsLinksLabelsAndHints) {
  Catalog c;
  const HttpReply root = HttpGet(c.s.Url("/opds"));
  ASSERT_TRUE(root.ok());
  NavNode node;
  // The parsed feed becomes the first child of this node, titled with the feed's own title.
  node.EnsureData().IsFeed = true;
  ASSERT_TRUE(BuildCatalogPage(node, *root.body, c.s.Url("/opds")).built);
  const std::vector<CatalogEntry> entries = CatalogEntries(node);
  // Four entries: the feed's search link comes first, then the three feed entries in document
  // order.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, FeedKind::Search);
  EXPECT_EQ(entries[0].link, c.s.Url("/opds/search?q={searchTerms}"));
  EXPECT_EQ(entries[1].title, QStringLiteral("New & Noteworthy"));  // a long content is a hint
  EXPECT_EQ(entries[1].kind, FeedKind::Feed);
  // The href "new" resolves against /opds to /new.
  EXPECT_EQ(entries[1].link, c.s.Url("/new"));  // relative to the page
  EXPECT_EQ(entries[2].link, c.s.Url("/private/feed"));
  EXPECT_EQ(entries[3].kind, FeedKind::Html);
  EXPECT_EQ(node.children[0]->text, QStringLiteral("Fixture Library"));
  // The New & Noteworthy hint sits on children[1] of the feed node, one place after the search
  // node.
  EXPECT_EQ(node.children[0]->children[1]->data->Hint, QStringLiteral("Books added this week, newest first"));

  const HttpReply page = HttpGet(c.s.Url("/new"));
  NavNode acq;
  acq.EnsureData().IsFeed = true;
  ASSERT_TRUE(BuildCatalogPage(acq, *page.body, c.s.Url("/new")).built);
  // As with the root, the entries hang under the feed node at children[0].
  const NavNode& feed = *acq.children[0];
  ASSERT_EQ(feed.children.size(), 3u);
  const NavNode& moby = *feed.children[0];
  EXPECT_EQ(moby.data->MimeType, QStringLiteral("application/epub+zip"));  // a later HTML link does not replace it
  EXPECT_EQ(moby.data->Url, c.s.Url("/books/moby%20dick.epub"));
  // The content is escaped HTML: decoding once yields the p markup, a second pass strips it and
  // turns &amp; into &.
  EXPECT_EQ(moby.data->Hint, QStringLiteral("A whale & a captain."));  // markup removed twice, entities decoded
  EXPECT_EQ(moby.thumbnailUrl, c.s.Url("/covers/t.png"));
  // Escape's absolute href and Moby Dick's ../covers/t.png resolve to the same cover URL.
  EXPECT_EQ(feed.children[1]->thumbnailUrl, c.s.Url("/covers/t.png"));
  EXPECT_EQ(feed.children[2]->text, QStringLiteral("Vol 1"));  // a short plain content joins the label
  // Two of the three entries have an EPUB link; the PDF-only entry gets no CatalogEntry.
  EXPECT_EQ(CatalogEntries(acq).size(), 2u);                  // the PDF entry cannot be opened here

  // The same thumbnail for many entries is fetched once.
  ThumbnailCache cache([&](const QString& a) { return HttpGet(a).body; });
  for (const auto& e : feed.children) {
    if (!e->thumbnailUrl.isEmpty()) {
      EXPECT_FALSE(cache.Get(e->thumbnailUrl).isNull());
    }
  }
  EXPECT_EQ(cache.FetchCount(), 1);
  EXPECT_EQ(c.Count("/covers/t.png"), 1);
}

// Checks template filling, inline thumbnails, relative link resolution and the MIME type mapping
// without a server.
TEST(CatalogFeed, SearchTemplatesThumbnailsInDataAndKinds) {
  const QString templ = QStringLiteral("http://h/s?q={searchTerms}&lang=zh");
  // The terms are UTF-8 percent-encoded in lowercase hex, the space becomes + and & becomes %26,
  // so the query cannot split the template's own lang parameter.
  EXPECT_EQ(FillSearchTemplate(templ, QStringLiteral("红楼 梦&x")), QStringLiteral("http://h/s?q=%e7%ba%a2%e6%a5%bc+%e6%a2%a6%26x&lang=zh"));
  // FillSearchTemplate must return a new string and leave the template unchanged.
  EXPECT_EQ(templ, QStringLiteral("http://h/s?q={searchTerms}&lang=zh"));
  const QByteArray png = Png().toBase64();
  NavNode n;
  n.EnsureData().IsFeed = true;
  // The thumbnail is a base64 data URL and must be decoded into an 8x8 image without any fetch.
  BuildCatalogPage(n, "<feed><title>T</title><entry><title>E</title><link rel=\"thumbnail\" type=\"image/png\" href=\"data:image/png;base64," + png +
                          "\"/><link type=\"application/atom+xml;profile=opds-catalog\" href=\"sub\"/></entry></feed>",
                   QStringLiteral("http://h/a/b"));
  ASSERT_EQ(n.children.size(), 1u);
  const NavNode& e = *n.children[0]->children[0];
  EXPECT_EQ(e.thumbnail.size(), QSize(8, 8));
  EXPECT_EQ(e.data->Url, QStringLiteral("http://h/a/sub"));
  // Matching ignores case and parameters after ';'; PDF maps to None, which is why the PDF entry
  // was left out of CatalogEntries above.
  struct Case {
    const char* type;
    FeedKind kind;
  } cases[] = {{"application/atom+xml", FeedKind::Feed},
               {"application/atom+xml; profile=opds-catalog; kind=navigation", FeedKind::Feed},
               {"APPLICATION/EPUB+ZIP", FeedKind::Epub},
               {"application/xhtml+xml", FeedKind::Html},
               {"text/html;charset=utf-8", FeedKind::Html},
               {"application/pdf", FeedKind::None}};
  // Kinds are compared as int, and the type string is streamed on failure to name the case.
  for (const Case& c : cases) EXPECT_EQ(int(KindOfMimeType(QString::fromLatin1(c.type))), int(c.kind)) << c.type;
}

// Test double for the download dialog; AskLogin counts every prompt through the shared counter and
// answers with login, which is empty unless the test sets it.
class FakeUi : public DownloadUi {
 public:
  std::optional<Login> login;
  int* asked;
  explicit FakeUi(int* askedCounter) : asked(askedCounter) {}
  bool RunModal(const QString&, const QString&) override {
    // finished_ is guarded by m_ because Finish may come from another thread; the predicate also
    // covers a Finish that happens before the wait starts.
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return finished_; });
    // Reset so the next RunModal waits for a new Finish; returning true reports a normal end of
    // the dialog.
    finished_ = false;
    return true;
  }
  void SetPercent(int) override {}
  void Finish() override {
    std::lock_guard<std::mutex> lock(m_);
    finished_ = true;
    cv_.notify_all();
  }
  bool Cancelled() const override { return false; }
  std::optional<Login> AskLogin(const QString&) override {
    ++*asked;
    return login;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool finished_ = false;
};

// Searches the whole tree, not only the top level, for exact text and returns the first match or
// nullptr.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text) {
  const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// Drives one NavigateForm through browsing, cover loading, downloads, a login, a second window and
// search, then checks that no password reached disk.
TEST(NavigatorCatalog, BrowsesSearchesLogsInAndDownloadsIntoTheBookFolder) {
  Catalog c;
  QTemporaryDir home;
  AppState state;
  // programFolder must end with a separator; the tree file pelko.XML is written into it.
  state.programFolder = home.path() + QLatin1Char('/');
  const QString books = home.filePath(QStringLiteral("books"));
  QDir().mkpath(books);
  state.settings.SetGlobal("bookdir", books);
  // A tree of the user's with one catalog.
  test::WriteFile(home, QStringLiteral("pelko.XML"),
                  "<pelko><item text=\"All\" url=\".\"/><feed><title>Shelf</title><entry><title>Fixture</title>"
                  "<link type=\"application/atom+xml\" href=\"" + c.s.Url("/opds").toUtf8() + "\"/></entry></feed></pelko>");
  NavigateForm nav(state);
  int asked = 0;
  // Every download gets a fresh FakeUi that offers the fixture's login and counts how often it is
  // asked.
  nav.downloadUi = [&] {
    auto ui = std::make_unique<FakeUi>(&asked);
    ui->login = DownloadUi::Login{QStringLiteral("reader"), QStringLiteral("s3cret")};
    return ui;
  };
  // The search prompt always answers "whale", which is checked later against the request log.
  nav.inputBox = [](const QString&, const QString&) { return std::optional<QString>(QStringLiteral("whale")); };
  QSignalSpy opened(&nav, &NavigateForm::OpenBookRequested);
  nav.show();
  ASSERT_TRUE(nav.Tree().LoadedFromFile());

  NavNode* fixture = FindNodeByText(nav.Tree().Root(), QStringLiteral("Fixture"));
  ASSERT_TRUE(fixture);
  nav.OpenFeedNode(fixture);
  ASSERT_TRUE(FindItem(nav.TreeView(), QStringLiteral("New & Noteworthy")));
  // Opening an already loaded feed again must not fetch /opds a second time.
  nav.OpenFeedNode(fixture);  // loaded once
  EXPECT_EQ(c.Count("/opds"), 1);

  nav.OpenFeedNode(FindNodeByText(nav.Tree().Root(), QStringLiteral("New & Noteworthy")));
  NavNode* moby = FindNodeByText(nav.Tree().Root(), QStringLiteral("Moby Dick"));
  ASSERT_TRUE(moby);
  // Two entries show one cover: fetched once, one icon for both.
  NavNode* escape = FindNodeByText(nav.Tree().Root(), QStringLiteral("../../Escape"));
  ASSERT_TRUE(escape);
  // The item first shows its kind icon; the wait ends once the cover replaces it, and then both
  // entries must share one icon from one fetch.
  const qint64 kindIcon = nav.ItemOf(moby)->icon(0).cacheKey();
  EXPECT_TRUE(test::WaitFor([&] { return nav.ItemOf(moby)->icon(0).cacheKey() != kindIcon; }));
  EXPECT_EQ(nav.ItemOf(escape)->icon(0).cacheKey(), nav.ItemOf(moby)->icon(0).cacheKey());
  EXPECT_EQ(c.Count("/covers/t.png"), 1);
  nav.OpenFeedNode(moby);
  // The file name comes from the entry title plus the extension, not from the escaped name in the
  // URL.
  const QString first = QDir(books).filePath(QStringLiteral("Moby Dick.epub"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), first);
  QFile f(first);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), c.epub);
  // Downloading the same title again picks "Moby Dick (2).epub" instead of overwriting.
  nav.OpenFeedNode(moby);  // again: a second file, the first one stays
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1][0].toString(), QDir(books).filePath(QStringLiteral("Moby Dick (2).epub")));
  // A hostile title stays a plain name inside the book folder.
  nav.OpenFeedNode(FindNodeByText(nav.Tree().Root(), QStringLiteral("../../Escape")));
  ASSERT_EQ(opened.size(), 3);
  // The "../../" of the title is dropped, so the file lands directly in the book folder as
  // Escape.epub.
  EXPECT_EQ(QFileInfo(opened[2][0].toString()).absolutePath(), QFileInfo(books).absoluteFilePath());
  EXPECT_TRUE(QFileInfo::exists(QDir(books).filePath(QStringLiteral("Escape.epub"))));

  // The members' part: one login, kept with the secrets, asked for once.
  NavNode* members = FindNodeByText(nav.Tree().Root(), QStringLiteral("Members"));
  ASSERT_TRUE(members);
  nav.OpenFeedNode(members);
  // The 401 leads to exactly one login prompt, after which the members feed lists Secret Book.
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(FindNodeByText(nav.Tree().Root(), QStringLiteral("Secret Book")));
  const QString key = CredentialList::KeyFor(c.s.Url("/private/feed"));
  // The credential is stored in state.settings.secrets under a key derived from the feed URL, as
  // base64 of user:password.
  EXPECT_EQ(state.settings.secrets.Value(key), QString::fromLatin1(QByteArray("reader:s3cret").toBase64()));
  {
    // Another window of the same settings needs no second question.
    NavigateForm again(state);
    again.downloadUi = nav.downloadUi;
    again.show();
    again.OpenFeedNode(FindNodeByText(again.Tree().Root(), QStringLiteral("Fixture")));
    again.OpenFeedNode(FindNodeByText(again.Tree().Root(), QStringLiteral("Members")));
    EXPECT_TRUE(FindNodeByText(again.Tree().Root(), QStringLiteral("Secret Book")));
    EXPECT_EQ(asked, 1);
  }

  // The search node fills its template in a copy and can search again.
  NavNode* search = nullptr;
  // Takes the first search node in tree order, the one from the Fixture root feed.
  ForEachNode(nav.Tree().Root(), [&](NavNode& n) {
    if (!search && n.IsSearchNode()) search = &n;
  });
  ASSERT_TRUE(search);
  const QString templ = search->data->Url;
  nav.OpenFeedNode(search);
  nav.OpenFeedNode(search);
  // Each open fills a copy of the template, so both searches reach /opds/search and the node's Url
  // still holds the template.
  EXPECT_EQ(search->data->Url, templ);
  EXPECT_EQ(c.Count("/opds/search"), 2);
  EXPECT_TRUE(FindNodeByText(*search, QStringLiteral("Found")));
  for (const auto& r : c.s.Log()) {
    if (r.path == "/opds/search") {
      EXPECT_EQ(r.target, QByteArray("/opds/search?q=whale"));
    }
    // Every request, not only searches, must carry kCatalogAgent as its User-Agent.
    EXPECT_EQ(r.Header("User-Agent"), QByteArray(kCatalogAgent));
  }
  // Nothing secret reached the settings file or the tree file.
  nav.Tree().MarkChanged();
  nav.SaveNavigatorTree();
  state.settings.Save(home.filePath(QStringLiteral("pelko.ini")));
  for (const QString& name : QDir(home.path()).entryList(QDir::Files)) {
    QFile file(home.filePath(name));
    if (name.endsWith(QLatin1String(".secrets"))) {
      // The settings' own secret store: readable by its owner only.
      EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
      continue;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Both the plain password and its base64 form are searched for.
    EXPECT_FALSE(bytes.contains("s3cret")) << name.toStdString();
    EXPECT_FALSE(bytes.contains(QByteArray("reader:s3cret").toBase64())) << name.toStdString();
  }
}

// A download link opened in the browser tab is saved to the book folder and opened, not loaded in
// the page.
TEST(NavigatorBrowser, BookLinksDownloadIntoTheBookFolderAndOpen) {
  Catalog c;
  // One path segment holds an encoded non-ASCII character, encoded slashes and "..".
  c.s.Serve("/dl/%E4%B9%A6%2F..%2Fx.pdf", "%PDF-1.4 fixture", "Content-Type: application/pdf");
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  const QString books = home.filePath(QStringLiteral("books"));
  state.settings.SetGlobal("bookdir", books);
  NavigateForm nav(state);
  int asked = 0;
  nav.downloadUi = [&] { return std::make_unique<FakeUi>(&asked); };
  QSignalSpy opened(&nav, &NavigateForm::OpenBookRequested);
  nav.OpenInBrowserTab(c.s.Url("/dl/%E4%B9%A6%2F..%2Fx.pdf"), LinkOrigin::Remote);
  ASSERT_EQ(opened.size(), 1);
  // The encoded separators stay part of one plain name inside the folder.
  EXPECT_EQ(opened[0][0].toString(), QDir(books).filePath(QStringLiteral("书..x.pdf")));
  nav.OpenInBrowserTab(c.s.Url("/dl/%E4%B9%A6%2F..%2Fx.pdf"), LinkOrigin::Remote);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1][0].toString(), QDir(books).filePath(QStringLiteral("书..x (2).pdf")));
  EXPECT_FALSE(nav.Browser()->Started());  // nothing was loaded in the page
  // A web-novel index that cannot be fetched (off the window thread) leaves
  // the browser as it was.
  nav.OpenInBrowserTab(QStringLiteral("bc:http://127.0.0.1:1/index.html"), LinkOrigin::Remote);
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ_EVENTUALLY(QApplication::overrideCursor(), nullptr, 30000);
  EXPECT_FALSE(nav.Browser()->Started());
}

// A generated catalog: `entries` entries, each carrying `contentBytes` of
// description.
QByteArray GeneratedCatalog(int entries, int contentBytes) {
  QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Huge</title>\n";
  // Reserves about 160 bytes of markup per entry beyond the content; 10000 entries of 2048 bytes
  // reserve about 22 MB.
  out.reserve(qsizetype(entries) * (contentBytes + 160));
  const QByteArray content(contentBytes, 'w');
  for (int i = 0; i < entries; ++i) {
    const QByteArray n = QByteArray::number(i);
    out += "<entry><title>Book " + n + "</title><content>" + content +
           "</content><link type=\"application/epub+zip\" href=\"/books/" + n + ".epub\"/></entry>\n";
  }
  return out + "</feed>\n";
}

// Parsing stops after kMaxCatalogEntries nodes, and the feed node itself counts as one.
TEST(CatalogFeed, ACatalogPastTheEntryLimitKeepsItsFirstEntries) {
  NavNode node;
  node.EnsureData().IsFeed = true;
  const CatalogPage page =
      BuildCatalogPage(node, GeneratedCatalog(kMaxCatalogEntries + 50, 0), QStringLiteral("http://h/opds"));
  EXPECT_TRUE(page.cut);
  EXPECT_EQ(page.nodes, kMaxCatalogEntries);  // the feed node and the first entries
  const std::vector<CatalogEntry> entries = CatalogEntries(node);
  ASSERT_EQ(entries.size(), size_t(kMaxCatalogEntries - 1));
  EXPECT_EQ(entries.back().link, QStringLiteral("http://h/books/%1.epub").arg(kMaxCatalogEntries - 2));
  // Below the limit nothing is cut.
  NavNode small;
  small.EnsureData().IsFeed = true;
  EXPECT_FALSE(BuildCatalogPage(small, GeneratedCatalog(20, 0), QStringLiteral("http://h/opds")).cut);
}

// Past the byte limit the download stops, the entries read so far are shown,
// the user is told, and every node of the catalog shares one icon.
TEST(NavigatorCatalog, AHugeCatalogIsCutAtTheByteLimitAndSaysSo) {
  // About 20 MiB in 2 KiB entries: the byte limit comes before the entry limit.
  const int total = 10000;
  // 10000 entries of over 2 KiB each exceed kMaxCatalogBytes; the assertion makes sure the byte
  // limit is the one reached.
  const QByteArray huge = GeneratedCatalog(total, 2048);
  ASSERT_GT(huge.size(), kMaxCatalogBytes);
  test::FixtureServer s;
  s.On("/huge", [&huge](const auto&) { return test::FixtureServer::Answer(200, huge, "Content-Type: application/atom+xml"); });
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  test::WriteFile(home, QStringLiteral("pelko.XML"),
                  "<pelko><feed><title>Shelf</title><entry><title>Huge</title><link type=\"application/atom+xml\" href=\"" +
                      s.Url("/huge").toUtf8() + "\"/></entry></feed></pelko>");
  NavigateForm nav(state);
  int asked = 0;
  nav.downloadUi = [&] { return std::make_unique<FakeUi>(&asked); };
  nav.show();
  NavNode* node = FindNodeByText(nav.Tree().Root(), QStringLiteral("Huge"));
  ASSERT_TRUE(node);
  nav.OpenFeedNode(node);
  ASSERT_EQ(node->children.size(), 1u);
  const NavNode& feed = *node->children[0];
  const int shown = int(feed.children.size());
  // The cut falls somewhere between 1000 and all entries, and the first entry must survive it.
  EXPECT_GT(shown, 1000);
  EXPECT_LT(shown, total);
  EXPECT_EQ(feed.children.front()->data->Url, s.Url("/books/0.epub"));
  // The message counts the feed node too, hence shown + 1, as page.nodes did in the entry limit
  // test.
  EXPECT_EQ(nav.StatusText(3), Translate("目录太大，只显示前 %d 项").replace(QLatin1String("%d"), QString::number(shown + 1)));
  // One picture for every book entry, not one per row.
  std::set<qint64> books;
  for (const auto& e : feed.children)
    if (KindOfNode(*e) == FeedKind::Epub) books.insert(nav.ItemOf(e.get())->icon(0).cacheKey());
  EXPECT_EQ(books.size(), 1u);

  const QString cli = QStringLiteral(PELKO_BINARY_DIR "/pelko-cli");
  // Unlike the other pelko-cli tests, this part is skipped rather than failed when the tool is
  // absent.
  if (!QFileInfo::exists(cli)) return;
  QProcess p;
  p.start(cli, {QStringLiteral("catalog"), s.Url("/huge")});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0);
  // The same entries, but one the cut left without its link.
  const qsizetype lines = p.readAllStandardOutput().count('\n');
  // The cli prints one line per entry and may print one fewer, because the entry cut in the middle
  // can lack its link; stderr must name the count it printed.
  EXPECT_LE(lines, shown);
  EXPECT_GE(lines, shown - 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("only its first %1 entries").arg(lines)));
}

// Compares the tab-separated title, kind and URL lines of pelko-cli with the navigator's entries,
// and checks its login handling and library listing.
TEST(PelkoCli, CatalogListsEntriesAndLibrarySortsAsTheNavigator) {
  const QString cli = QStringLiteral(PELKO_BINARY_DIR "/pelko-cli");
  if (!QFileInfo::exists(cli)) FAIL() << "pelko-cli is not built";
  Catalog c;
  QProcess p;
  p.start(cli, {QStringLiteral("catalog"), c.s.Url("/opds")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Four lines, as for CatalogEntries on the root feed, with the search line first.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1], QStringLiteral("New & Noteworthy\tfeed\t") + c.s.Url("/new"));
  EXPECT_EQ(lines[3], QStringLiteral("About\thtml\t") + c.s.Url("/about.html"));
  p.start(cli, {QStringLiteral("catalog"), c.s.Url("/private/feed")});
  ASSERT_TRUE(p.waitForFinished(60000));
  // Without credentials the members feed makes the tool exit with code 1.
  EXPECT_EQ(p.exitCode(), 1);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The password comes from PELKO_CATALOG_PASSWORD and the user from --user; the relative
  // secret.epub resolves against /private/feed.
  env.insert(QStringLiteral("PELKO_CATALOG_PASSWORD"), QStringLiteral("s3cret"));
  p.setProcessEnvironment(env);
  p.start(cli, {QStringLiteral("catalog"), c.s.Url("/private/feed"), QStringLiteral("--user"), QStringLiteral("reader")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("Secret Book\tepub\t") + c.s.Url("/private/secret.epub") + QLatin1Char('\n'));

  QTemporaryDir dir;
  test::WriteFile(dir, QStringLiteral("b.txt"), QByteArray(2000, 'x'));
  test::WriteFile(dir, QStringLiteral("A.epub"), QByteArray(10, 'x'));
  test::WriteFile(dir, QStringLiteral("c.plk"), QByteArray(900, 'x'));
  QDir(dir.path()).mkdir(QStringLiteral("folder"));
  // The default order is by name and the subfolder is not listed; each line gives name, size in
  // bytes and kind.
  p.start(cli, {QStringLiteral("library"), dir.path()});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("A.epub\t10\tepub\nb.txt\t2000\ttext\nc.plk\t900\tplk\n"));
  // --sort size --desc orders the files by size: 2000, 900, 10.
  p.start(cli, {QStringLiteral("library"), dir.path(), QStringLiteral("--sort"), QStringLiteral("size"), QStringLiteral("--desc")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("b.txt\t2000\ttext\nc.plk\t900\tplk\nA.epub\t10\tepub\n"));
}

}  // namespace
}  // namespace pelko
