// Addresses from feeds, lists and pages reach the browser page or a download
// only as http or https addresses; the program's own pages and the files a
// user picks are told apart by where they come from.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "library/BrowserNavigation.h"
#include "library/CatalogFeed.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/NavigateForm.h"
#include "base/Translate.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "web/Url.h"

namespace pelko {
namespace {

// ASSERT_* cannot be used in a function that returns a value, so a failed open is only reported,
// and the tests that use these bytes then fail on their own checks.
QByteArray HostileFeed() {
  QFile f(QStringLiteral(PELKO_TEST_DATA "/../fuzz/corpus/catalog_feed/hostile-links.xml"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

TEST(RemoteLinks, OnlyWebAddressesPassTheCheck) {
  struct Case {
    QString link;
    // An empty expected value means SafeRemoteLink must return an empty string for that input.
    QString safe;  // empty: refused
  } cases[] = {
      {QStringLiteral("http://h/a.html"), QStringLiteral("http://h/a.html")},
      {QStringLiteral("HTTPS://h/a?q=1#f"), QStringLiteral("HTTPS://h/a?q=1#f")},
      {QStringLiteral(" \t\r\n http://h/x \n"), QStringLiteral("http://h/x")},
      {QStringLiteral("\x01\x1f\x7fhttp://h/x"), QStringLiteral("http://h/x")},
      {QStringLiteral("\u00a0\ufeffhttps://h/"), QStringLiteral("https://h/")},
      {QStringLiteral("javascript:alert(1)"), {}},
      {QStringLiteral("JaVaScRiPt:alert(1)"), {}},
      {QStringLiteral("  javascript:alert(1)//http://h/"), {}},
      {QStringLiteral("\x01javascript:alert(1)"), {}},
      {QStringLiteral("java\tscript:alert(1)"), {}},
      {QStringLiteral("java\nscript://h/%0aalert(1)"), {}},
      {QStringLiteral("vbscript:msgbox(1)"), {}},
      {QStringLiteral("data:text/html,<script>alert(1)</script>"), {}},
      {QStringLiteral("file:///etc/passwd"), {}},
      {QStringLiteral("FILE:///etc/passwd"), {}},
      {QStringLiteral("/etc/passwd"), {}},
      {QStringLiteral("ftp://h/x"), {}},
      {QStringLiteral("http:///etc/passwd"), {}},
      {QStringLiteral("http://h/a\tb"), {}},
      {QStringLiteral("http://h/a\nb"), {}},
      {QStringLiteral("ht\ttp://h/"), {}},
      {QString(), {}},
  };
  // The input link is streamed on failure so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(SafeRemoteLink(c.link), c.safe) << c.link.toStdString();
}

TEST(RemoteLinks, TheBrowserAddressDependsOnWhereItCameFrom) {
  // A local path with non-ASCII characters in its name: the same string is refused as Remote and
  // passed through unchanged as Program.
  const QString notebook = QStringLiteral("/home/u/.local/share/pelko/生词本.html");
  struct Case {
    QString address;
    LinkOrigin origin;
    QString result;  // empty: refused
  } cases[] = {
      {QStringLiteral("http://h/a"), LinkOrigin::Remote, QStringLiteral("http://h/a")},
      {QStringLiteral("  http://h/a"), LinkOrigin::Remote, QStringLiteral("http://h/a")},
      {QStringLiteral("javascript:alert(1)"), LinkOrigin::Remote, {}},
      {QStringLiteral("file:///etc/passwd"), LinkOrigin::Remote, {}},
      {notebook, LinkOrigin::Remote, {}},
      {QStringLiteral("br:http://h/ch2.html"), LinkOrigin::Remote, QStringLiteral("br:http://h/ch2.html")},
      {QStringLiteral("BC:http://h/index.html"), LinkOrigin::Remote, QStringLiteral("bc:http://h/index.html")},
      {QStringLiteral("br:javascript:alert(1)"), LinkOrigin::Remote, {}},
      {QStringLiteral("bc:file:///etc/passwd"), LinkOrigin::Program, {}},
      // The program's own pages and what the user picked or typed.
      {notebook, LinkOrigin::Program, notebook},
      {QStringLiteral("/tmp/page.html"), LinkOrigin::User, QStringLiteral("/tmp/page.html")},
      {QStringLiteral("file:///tmp/page.html"), LinkOrigin::User, QStringLiteral("file:///tmp/page.html")},
      {QStringLiteral("www.example.org"), LinkOrigin::User, QStringLiteral("www.example.org")},
      {QStringLiteral("http://h/a"), LinkOrigin::Program, QStringLiteral("http://h/a")},
      // No origin runs script or inline data through an address.
      {QStringLiteral("javascript:alert(1)"), LinkOrigin::User, {}},
      {QStringLiteral(" JaVaScRiPt:alert(1)"), LinkOrigin::Program, {}},
      {QStringLiteral("java\tscript:alert(1)"), LinkOrigin::User, {}},
      {QStringLiteral("data:text/html,x"), LinkOrigin::Program, {}},
      {QStringLiteral("vbscript:msgbox(1)"), LinkOrigin::User, {}},
  };
  // The origin is printed as an int so a failing row shows which origin refused or passed it.
  for (const Case& c : cases)
    EXPECT_EQ(BrowserAddress(c.address, c.origin), c.result) << c.address.toStdString() << " " << int(c.origin);
}

// From a web page, PageMayNavigate allows http or https targets, br: and bc: pseudo-links wrapping
// a web address, and about:blank, but not about:config or mailto. A page shown as data: or an
// empty shown address counts as non-local. A file page may go to other file pages and to the web.
// Program and History starts are allowed whatever page is shown.
TEST(RemoteLinks, PagesLeadOnlyToTheWebUnlessTheyAreLocal) {
  const QString web = QStringLiteral("http://h/page.html");
  const QString local = QStringLiteral("file:///home/u/.local/share/pelko/notes.html");
  struct Case {
    QString shown;
    QString target;
    NavigationStart start;
    bool allowed;
  } cases[] = {
      {web, QStringLiteral("https://other/x"), NavigationStart::Page, true},
      {web, QStringLiteral("br:http://h/ch2.html"), NavigationStart::Page, true},
      {web, QStringLiteral("bc:http://h/index.html"), NavigationStart::Page, true},
      {web, QStringLiteral("about:blank"), NavigationStart::Page, true},
      {web, QStringLiteral("file:///etc/passwd"), NavigationStart::Page, false},
      {web, QStringLiteral("FILE:///etc/passwd"), NavigationStart::Page, false},
      {web, QStringLiteral("javascript:alert(1)"), NavigationStart::Page, false},
      {web, QStringLiteral("JaVaScRiPt:alert(1)"), NavigationStart::Page, false},
      {web, QStringLiteral("data:text/html,<script>alert(1)</script>"), NavigationStart::Page, false},
      {web, QStringLiteral("vbscript:msgbox(1)"), NavigationStart::Page, false},
      {web, QStringLiteral("br:file:///etc/passwd"), NavigationStart::Page, false},
      {web, QStringLiteral("mailto:a@b"), NavigationStart::Page, false},
      {web, QStringLiteral("about:config"), NavigationStart::Page, false},
      // A generated page (the web-novel view) is no local page.
      {QStringLiteral("data:text/html;charset=UTF-8,x"), QStringLiteral("file:///etc/passwd"), NavigationStart::Page, false},
      {QString(), QStringLiteral("file:///etc/passwd"), NavigationStart::Page, false},
      // A local page the user or the program opened may go to its neighbours.
      {local, QStringLiteral("file:///home/u/other.html"), NavigationStart::Page, true},
      {local, QStringLiteral("http://h/"), NavigationStart::Page, true},
      {local, QStringLiteral("javascript:alert(1)"), NavigationStart::Page, false},
      // What the program loads itself was checked where it came from.
      {web, local, NavigationStart::Program, true},
      {web, local, NavigationStart::History, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageMayNavigate(c.shown, c.target, c.start), c.allowed)
        << c.shown.toStdString() << " -> " << c.target.toStdString();
}

// Every scheme trick of the hostile catalog is dropped while the page is
// read; an entry with a later web link still gets it.
TEST(RemoteLinks, HostileCatalogKeepsOnlyWebLinks) {
  // The root is flagged as a feed before the catalog is built into it.
  NavNode node;
  node.EnsureData().IsFeed = true;
  const CatalogPage page = BuildCatalogPage(node, HostileFeed(), QStringLiteral("http://example.org/opds/root.xml"));
  ASSERT_TRUE(page.built);
  EXPECT_FALSE(page.cut);
  // The CLI test below expects "dropped 10 links" for the same bytes, so both readers must count
  // refusals alike.
  EXPECT_EQ(page.refusedLinks, 10);
  const std::vector<CatalogEntry> entries = CatalogEntries(node);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].title, QStringLiteral("Second chance"));
  EXPECT_EQ(entries[0].link, QStringLiteral("http://example.org/opds/page.html"));
  EXPECT_EQ(entries[1].link, QStringLiteral("http://example.org/books/b.epub"));
  EXPECT_EQ(entries[2].link, QStringLiteral("http://example.org/opds/x"));
  // Walks every node built, not only the entries. None may be a search node, every non-empty Url
  // must come back unchanged from SafeRemoteLink, and no thumbnail address is kept at all.
  ForEachNode(node, [](NavNode& n) {
    EXPECT_FALSE(n.IsSearchNode());
    // Nodes may have no data, so data is checked before Url is read.
    if (n.data && !n.data->Url.isEmpty()) {
      EXPECT_EQ(SafeRemoteLink(n.data->Url), n.data->Url) << n.text.toStdString();
    }
    EXPECT_TRUE(n.thumbnailUrl.isEmpty()) << n.text.toStdString();
  });
}

// Whatever a node holds, the navigator neither shows nor fetches an address
// that is not a web address, and says why in panel 3.
TEST(RemoteLinks, NavigatorRefusesOtherSchemesFromFeedsAndLists) {
  // programFolder and bookdir point into a temporary directory that is removed when the test ends.
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  state.settings.SetGlobal("bookdir", home.filePath(QStringLiteral("books")));
  NavigateForm nav(state);
  int downloads = 0;
  // The factory counts calls and returns null. The final check needs zero calls, which shows no
  // hostile entry reached a download.
  nav.downloadUi = [&]() -> std::unique_ptr<DownloadUi> {
    ++downloads;
    return nullptr;
  };
  // HTML, EPUB and Atom types are paired with hostile URLs so each kind of entry that OpenFeedNode
  // handles meets a non-web scheme.
  const struct {
    const char* type;
    QString url;
  } hostile[] = {{"text/html", QStringLiteral("javascript:alert(1)")},
                 {"text/html", QStringLiteral(" JaVaScRiPt:alert(1)")},
                 {"text/html", QStringLiteral("file:///etc/passwd")},
                 {"text/html", QStringLiteral("data:text/html,<script>alert(1)</script>")},
                 {"application/epub+zip", QStringLiteral("file:///etc/passwd")},
                 {"application/atom+xml", QStringLiteral("file:///etc/passwd")},
                 {"application/atom+xml", QStringLiteral("vbscript:msgbox(1)")}};
  // The refusal is compared through Translate, as shown at run time, and with startsWith, since
  // more text may follow it in the panel.
  const QString refusal = Translate("只能打开 http 或 https 网址");
  for (const auto& h : hostile) {
    // Each hostile entry is a fresh child of the root, so children.empty() checks only what
    // opening this node added.
    NavNode* n = nav.Tree().Root().AddChild(QStringLiteral("entry"));
    TMyData& d = n->EnsureData();
    d.IsFeed = true;
    d.MimeType = QString::fromLatin1(h.type);
    d.Url = h.url;
    nav.OpenFeedNode(n);
    EXPECT_TRUE(nav.StatusText(3).startsWith(refusal)) << h.url.toStdString();
    EXPECT_TRUE(n->children.empty());
  }
  // Remote-origin addresses, including one with a leading control character and a br: pseudo-link
  // around javascript, each get the refusal in panel 3.
  for (const QString& a : {QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"),
                           QStringLiteral("\x01javascript:alert(1)"), QStringLiteral("br:javascript:alert(1)")}) {
    nav.OpenInBrowserTab(a, LinkOrigin::Remote);
    EXPECT_TRUE(nav.StatusText(3).startsWith(refusal)) << a.toStdString();
  }
  // Even a User origin cannot pass javascript. Started() being false then shows that no address of
  // the whole test reached the browser page.
  nav.OpenInBrowserTab(QStringLiteral("javascript:alert(1)"), LinkOrigin::User);
  EXPECT_FALSE(nav.Browser()->Started());  // nothing reached the page
  EXPECT_EQ(downloads, 0);                  // nothing was fetched
}

// Runs the pelko-cli catalog command against a local fixture server that serves the hostile feed.
// The test is skipped when the binary was not built.
TEST(PelkoCli, CatalogDropsLinksThatAreNotWebAddresses) {
  const QString cli = QStringLiteral(PELKO_BINARY_DIR "/pelko-cli");
  if (!QFileInfo::exists(cli)) GTEST_SKIP() << "pelko-cli not built";
  test::FixtureServer s;
  const QByteArray feed = HostileFeed();
  // The handler captures the feed by value, so the lambda holds its own copy of the bytes.
  s.On("/opds/root.xml", [feed](const auto&) { return test::FixtureServer::Answer(200, feed); });
  QProcess p;
  p.start(cli, {QStringLiteral("catalog"), s.Url("/opds/root.xml")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  // Empty lines are skipped. Exactly three lines must remain, matching the three entries the
  // in-process reader keeps.
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // Field 2 of each tab-separated line, counted from zero, is the link and must be a web address.
  for (const QString& line : lines) EXPECT_TRUE(IsWebAddress(line.section(QLatin1Char('\t'), 2))) << line.toStdString();
  // The drop count on stderr must equal the in-process refusedLinks of 10.
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("dropped 10 links")));
}

}  // namespace
}  // namespace pelko
