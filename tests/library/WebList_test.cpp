/*
 * Exercises the list readers and the navigator's list panel. ReadRssList turns RSS or Atom text
 * into rows of caption, sub-items and link, and it keeps a link only when it is http or https.
 * ReadWebList pulls rows out of an HTML table and resolves relative links against the page
 * address. The navigator test serves those pages from a local fixture server, lists them as nodes
 * in the pelko.XML file, and counts server requests to show that HTML list pages are kept while
 * feeds are fetched on each selection.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "library/WebList.h"
#include "library/ui/NavigateForm.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"

namespace pelko {
namespace {

using test::FixtureServer;

// The second item's javascript link must give an empty link. The third item has no title, so its
// link becomes the caption. &amp; in the first title must come out decoded.
const char kRss[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>News</title>
<item><title>第一条 &amp; more</title><link>http://news.test/1.html</link><pubDate>Sun, 13 Dec 2026 08:00:00 GMT</pubDate></item>
<item><title>Script</title><link>javascript:alert(1)</link></item>
<item><link>http://news.test/untitled</link></item>
</channel></rss>)";

TEST(WebList, FeedsOfEveryKindBecomeRowsWithSafeLinks) {
  const ListPage rss = ReadRssList(QString::fromUtf8(kRss));
  ASSERT_EQ(rss.items.size(), 3);
  EXPECT_EQ(rss.items[0].caption, QStringLiteral("第一条 & more"));
  // The pubDate text becomes the item's only sub-item, unchanged.
  EXPECT_EQ(rss.items[0].subItems, QStringList{QStringLiteral("Sun, 13 Dec 2026 08:00:00 GMT")});
  EXPECT_EQ(rss.items[0].data, QStringLiteral("http://news.test/1.html"));
  EXPECT_TRUE(rss.items[1].data.isEmpty());  // only http and https become links
  EXPECT_EQ(rss.items[2].caption, QStringLiteral("http://news.test/untitled"));

  // In Atom, the rel="alternate" link is taken even though an enclosure link comes before it, and
  // <updated> gives the sub-item.
  const ListPage atom = ReadRssList(QStringLiteral(
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title type=\"html\">A</title>"
      "<link rel=\"enclosure\" href=\"http://a.test/a.mp3\"/><link rel=\"alternate\" href=\"http://a.test/a\"/>"
      "<updated>2026-12-13</updated></entry></feed>"));
  ASSERT_EQ(atom.items.size(), 1);
  EXPECT_EQ(atom.items[0].data, QStringLiteral("http://a.test/a"));
  EXPECT_EQ(atom.items[0].subItems, QStringList{QStringLiteral("2026-12-13")});

  // A declared entity is never expanded: the reading stops at the declaration.
  const ListPage bomb = ReadRssList(QStringLiteral(
      "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<rss><channel><item><title>&b;&b;&b;</title><link>http://x.test/</link></item></channel></rss>"));
  EXPECT_TRUE(bomb.items.empty());

  // Not a feed address: the site list reader.
  const ListPage table = ReadWebList(QStringLiteral("http://top.test/list.html"),
                                     QStringLiteral("<table><tr align=\"center\"><td>排名</td><td>书名</td></tr>"
                                                    "<tr><td>1</td><td><a href=\"/book/1/\">剑影</a></td></tr></table>"));
  ASSERT_EQ(table.items.size(), 1);
  EXPECT_EQ(table.items[0].data, QStringLiteral("http://top.test/book/1/"));
}

using test::WaitFor;

TEST(NavigatorWebLists, PagesAreKeptFeedsFetchedAgainAndRowsOpen) {
  FixtureServer s;
  s.On("/top.html", [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, "<table><tr align=\"center\"><td>排名</td><td>书名</td></tr>"
                                      "<tr><td>1</td><td><a href=\"/book/1/\">剑影长歌</a></td></tr></table>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  s.On("/rss.xml", [](const FixtureServer::Request&) { return FixtureServer::Answer(200, kRss, "Content-Type: text/xml"); });
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  // Three nodes are written into the settings file: an HTML list, a feed, and an address for which
  // the server has no handler registered.
  test::WriteFile(home, QStringLiteral("pelko.XML"),
                  "<pelko><item text=\"Ranking\" url=\"" + s.Url("/top.html").toUtf8() + "\"/>"
                  "<item text=\"News\" imageIndex=\"14\" url=\"" + s.Url("/rss.xml").toUtf8() + "\"/>"
                  "<item text=\"Gone\" url=\"" + s.Url("/missing.html").toUtf8() + "\"/></pelko>");
  NavigateForm nav(state);
  // The spy records what activating a list row emits.
  QSignalSpy opened(&nav, &NavigateForm::OpenBookRequested);
  nav.show();
  QTreeWidget* list = nav.ListView();
  // Counts the requests the fixture server logged for a path, so a fresh fetch can be told apart
  // from a kept page.
  auto count = [&](const char* path) {
    int n = 0;
    for (const auto& r : s.Log()) n += r.path == path;
    return n;
  };
  auto select = [&](const char* text) { nav.SelectNode(FindNodeByText(nav.Tree().Root(), QString::fromUtf8(text))); };

  select("Ranking");
  // WaitFor polls because the fetch is asynchronous. Column 1 of the row holds the book title.
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 1 && list->topLevelItem(0)->text(1) == "剑影长歌"; }));
  select("News");
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 3; }));
  select("Ranking");  // kept: shown again without a fetch
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("剑影长歌"));
  // Still one request for the list page after it was selected a second time.
  EXPECT_EQ(count("/top.html"), 1);
  select("News");  // feeds are fetched every time
  ASSERT_TRUE(WaitFor([&] { return count("/rss.xml") == 2 && list->topLevelItemCount() == 3; }));

  select("Gone");  // a failed fetch leaves the list as it was
  ASSERT_TRUE(WaitFor([&] { return count("/missing.html") == 1; }));
  // Once the failed request is logged, a short wait gives any late update time to arrive before
  // the row count is checked.
  QTest::qWait(200);
  EXPECT_EQ(list->topLevelItemCount(), 3);

  select("Ranking");
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 1; }));
  // Activating the first row must emit OpenBookRequested once with the row's resolved address.
  emit list->itemActivated(list->topLevelItem(0), 0);  // a book's page goes to the reader
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), s.Url("/book/1/"));
}

}  // namespace
}  // namespace pelko
