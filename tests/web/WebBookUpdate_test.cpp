// The update check's pieces: the date sent back to the server, which
// chapters an update fetches, the cheap index fetch, and a site's search.
#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "core/Ebook.h"
#include "tests/common/FixtureServer.h"
#include "web/SiteRules.h"
#include "web/Url.h"
#include "web/WebBookUpdate.h"

namespace pelko {
namespace {

using test::FixtureServer;

TEST(WebBookUpdate, RequestDateIsRebuiltFromAParsedDate) {
  const struct {
    const char* stored;
    const char* sent;
  } cases[] = {
      {"Sun, 13 Dec 2026 08:00:00 GMT", "Sun, 13 Dec 2026 08:00:00 GMT"},
      {"Sun, 13 Dec 2026 16:00:00 +0800", "Sun, 13 Dec 2026 08:00:00 GMT"},
      {"  Sun, 13 Dec 2026 08:00:00 GMT  ", "Sun, 13 Dec 2026 08:00:00 GMT"},
      // Text that is not a date never reaches a request.
      {"Sun, 13 Dec 2026 08:00:00 GMT\r\nX-Injected: 1", ""},
      {"yesterday", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RequestDate(QString::fromUtf8(c.stored)), QString::fromUtf8(c.sent)) << c.stored;
}

// A book holding chapters a, b, d (c failed when it was downloaded).
void HoldChapters(ebook& book, const QStringList& names) {
  book.contents.clear();
  book.chapterAddresses.clear();
  for (const QString& n : names) {
    book.contents.append({n.toUpper(), 3});
    book.chapterAddresses.append(QStringLiteral("http://x/") + n);
  }
  book.webChapterCount = int(names.size());
}

QStringList Listed(const QStringList& names) {
  QStringList lines;
  for (const QString& n : names) lines.append(n.toUpper() + QStringLiteral("<|>http://x/") + n);
  return lines;
}

TEST(WebBookUpdate, NewChaptersAreTheAddressesTheBookDoesNotHold) {
  const struct {
    QStringList held, listed;
    QStringList fetched;  // what the update fetches, in order
  } cases[] = {
      {{"a", "b", "d"}, {"a", "b", "c", "d", "e"}, {"c", "e"}},
      {{"a", "b"}, {"a", "b"}, {}},
      // A site that lists newest first, or names a page twice.
      {{"a", "b"}, {"c", "b", "a", "c"}, {"c"}},
      // A list that lost old chapters still has nothing new.
      {{"a", "b", "c"}, {"b", "c"}, {}},
  };
  for (const auto& c : cases) {
    ebook book;
    HoldChapters(book, c.held);
    const UpdatePlan plan = PlanUpdate(book, Listed(c.listed));
    EXPECT_EQ(plan.startIndex, c.held.size());
    EXPECT_EQ(plan.fresh, c.fetched.size());
    // The book's own chapters come first, unchanged.
    EXPECT_EQ(plan.chapters.mid(0, plan.startIndex), Listed(c.held));
    EXPECT_EQ(plan.chapters.mid(plan.startIndex), Listed(c.fetched)) << c.listed.join(',').toStdString();
  }
  // Without one address per entry the count is listed minus fetched.
  ebook old;
  old.contents = {{QStringLiteral("A"), 3}, {QStringLiteral("B"), 3}};
  old.webChapterCount = 2;
  const UpdatePlan plan = PlanUpdate(old, Listed({"a", "b", "c"}));
  EXPECT_EQ(plan.fresh, 1);
  EXPECT_EQ(plan.startIndex, 2);
}

TEST(WebBookUpdate, IndexIsNotDownloadedWhenUnchanged) {
  FixtureServer server;
  const QByteArray page =
      "<html><head><title>Book</title></head><body><dl><dd><a href=\"/b/1.html\">1</a></dd></dl></body></html>";
  std::atomic<int> status{200};
  server.On(QStringLiteral("/b/"), [&](const FixtureServer::Request&) {
    if (status == 304) return FixtureServer::Answer(304, "");
    return FixtureServer::Answer(200, page, "Content-Type: text/html\r\nDate: Sun, 13 Dec 2026 08:00:00 GMT");
  });
  const QString url = server.Url(QStringLiteral("/b/"));
  IndexFetch f = FetchChapterIndex(url);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.serverDate, QStringLiteral("Sun, 13 Dec 2026 08:00:00 GMT"));
  EXPECT_EQ(f.contentLength, page.size());

  // The same length give or take 10 bytes: not downloaded.
  f = FetchChapterIndex(url, QStringLiteral("Sun, 13 Dec 2026 08:00:00 GMT"), page.size() + 10);
  EXPECT_TRUE(f.unchanged);
  EXPECT_EQ(server.Log().last().Header("If-Modified-Since"), "Sun, 13 Dec 2026 08:00:00 GMT");
  f = FetchChapterIndex(url, QStringLiteral("Sun, 13 Dec 2026 08:00:00 GMT"), page.size() + 11);
  EXPECT_TRUE(f.ok);
  status = 304;
  f = FetchChapterIndex(url, QStringLiteral("Sun, 13 Dec 2026 08:00:00 GMT"), -1);
  EXPECT_TRUE(f.unchanged);
  EXPECT_FALSE(f.ok);

  // A stored date that is not a date makes a plain request.
  status = 200;
  server.ClearLog();
  f = FetchChapterIndex(url, QStringLiteral("x\r\nX-Injected: 1"), page.size());
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(server.Log().size(), 1);
  EXPECT_TRUE(server.Log()[0].Header("If-Modified-Since").isEmpty());
  EXPECT_TRUE(server.Log()[0].Header("X-Injected").isEmpty());
}

TEST(WebBookUpdate, SearchSitePostsTheKeyInGbk) {
  FixtureServer server;
  server.On(QStringLiteral("/modules/article/search.php"), [](const FixtureServer::Request& r) {
    if (r.method != "POST") return FixtureServer::Answer(405, "");
    return FixtureServer::Answer(200, EncodeCodePage(QStringLiteral("<html><body>结果：剑影长歌</body></html>"), 936),
                                 "Content-Type: text/html; charset=gbk");
  });
  const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  const auto answer = SearchSite(hostPort, QStringLiteral("剑 影&x"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->contains(QStringLiteral("剑影长歌")));
  ASSERT_EQ(server.Log().size(), 1);
  EXPECT_EQ(server.Log()[0].body,
            "searchtype=articlename&searchkey=" + UrlEncode(EncodeCodePage(QStringLiteral("剑 影&x"), 936)));
  EXPECT_TRUE(server.Log()[0].body.endsWith("+%d3%b0%26x"));
  server.On(QStringLiteral("/modules/article/search.php"), [](const FixtureServer::Request&) {
    return FixtureServer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  });
  EXPECT_FALSE(SearchSite(hostPort, QStringLiteral("剑")).has_value());
}

TEST(WebBookUpdate, WebSearchListsTheBooksEverySiteAnswers) {
  FixtureServer a, b;
  const QString table = QStringLiteral(
      "<table><tr align=\"center\"><td width=\"150\"><strong>书名</strong></td><td><strong>最新章节</strong></td>"
      "<td><strong>作者</strong></td></tr>"
      "<tr><td><a href=\"/book/%1/\">剑影长歌%1</a></td><td><a href=\"/book/%1/99.html\">第九十九章</a></td>"
      "<td>林间</td></tr></table>");
  a.On(QStringLiteral("/modules/article/search.php"), [&](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, EncodeCodePage(table.arg(1), 936), "Content-Type: text/html");
  });
  b.On(QStringLiteral("/modules/article/search.php"), [&](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, EncodeCodePage(table.arg(2), 936), "Content-Type: text/html");
  });
  const QString hostA = a.Url(QString()).mid(7), hostB = b.Url(QString()).mid(7);
  // A third site that is down adds nothing.
  const SiteRules rules = SiteRules::Parse(
      QStringLiteral("search_site\t%1\nsearch_site\t127.0.0.1:1\nsearch_site\t%2\n").arg(hostA, hostB).toUtf8());
  const ListPage page = WebSearch(QStringLiteral("剑影"), rules);
  ASSERT_EQ(page.columns.size(), 6);
  EXPECT_EQ(page.columns[1].caption, QStringLiteral("最新章节"));
  EXPECT_EQ(page.columns[1].width, 300);
  ASSERT_EQ(page.items.size(), 2);
  EXPECT_EQ(page.items[0].caption, QStringLiteral("剑影长歌1"));
  EXPECT_EQ(page.items[0].subItems.value(0), QStringLiteral("第九十九章"));
  // The row leads to the book's chapter list, not to its latest chapter.
  EXPECT_EQ(page.items[0].data, a.Url(QStringLiteral("/book/1/")));
  EXPECT_EQ(page.items[1].data, b.Url(QStringLiteral("/book/2/")));
  EXPECT_TRUE(WebSearch(QStringLiteral("  "), rules).items.isEmpty());
}

}  // namespace
}  // namespace pelko
