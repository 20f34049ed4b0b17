// The book search's own sources: the local book folder and the novel sites
// read from their search-result pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/CodePage.h"
#include "library/LibrarySearch.h"
#include "tests/common/FixtureServer.h"
#include "web/SiteRules.h"

namespace pelko {
namespace {

// A search-result page as such sites write it: a header table, the result
// table after its caption, and a footer table that must not be read.
const QString kResultPage = QString::fromUtf8(R"html(<html><head><meta charset="gbk"></head><body>
<table><tr><td>站内导航</td><td>无关</td><td>a</td><td>b</td><td>c</td><td>d</td></tr></table>
<div>搜索结果</div>
<table>
<tr><th>书名</th><th>最新章节</th></tr>
<tr><td>星辰之海</td><td><a href="/book/12/">第十章 归来</a></td><td>某甲</td><td>120K</td><td>24-05-01</td><td>连载</td></tr>
<tr><td>星辰之海外传</td><td><a href="http://other.example-novels.test/b/9">番外 &amp; 后记</a></td><td>某乙</td><td>30K</td><td>24-04-01</td><td>完成</td></tr>
<tr><td>月下之城</td><td><a href="/book/13/">第一章</a></td><td>某丙</td><td>1K</td><td>24-03-01</td><td>连载</td></tr>
<tr><td>星辰之海 三</td><td><a href="javascript:alert(1)">坏链接</a></td><td>x</td><td>1K</td><td>24-03-01</td><td>连载</td></tr>
<tr><td>星辰之海 短</td><td>只有两格</td></tr>
</table>
<table><tr><td>星辰之海 页脚</td><td><a href="/x">x</a></td><td>x</td><td>x</td><td>x</td><td>x</td></tr></table>
</body></html>)html");

TEST(NovelSiteSearch, ResultPageRowsHoldingTheQueryWithTheirAddresses) {
  const NovelSearchSite site{QStringLiteral("www.example-novels.test"), QString::fromUtf8("示例小说网"), false};
  const auto rows = ParseNovelSearchPage(kResultPage, site, QString::fromUtf8("星辰之海"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fields, (QStringList{QString::fromUtf8("星辰之海"), QString::fromUtf8("第十章 归来"),
                                         QString::fromUtf8("某甲"), "120K", "24-05-01", QString::fromUtf8("连载"),
                                         QString::fromUtf8("示例小说网")}));
  EXPECT_EQ(rows[0].address, "http://www.example-novels.test/book/12/");
  EXPECT_EQ(rows[1].fields[1], QString::fromUtf8("番外 & 后记"));
  EXPECT_EQ(rows[1].address, "http://other.example-novels.test/b/9");
  // A script link is no address; the row still shows.
  EXPECT_EQ(rows[2].address, QString());
  // No marker, no rows; the caption form is the fallback marker.
  EXPECT_TRUE(ParseNovelSearchPage(QString::fromUtf8("<table><tr><td>星辰之海</td></tr></table>"), site,
                                   QString::fromUtf8("星辰之海")).empty());
  QString captioned = kResultPage;
  captioned.replace(QString::fromUtf8("<div>搜索结果</div>\n<table>"), QString::fromUtf8("<table><caption>搜索结果</caption>"));
  EXPECT_EQ(ParseNovelSearchPage(captioned, site, QString::fromUtf8("星辰之海")).size(), 3u);
}

TEST(NovelSiteSearch, KeysFollowTheQueryLengthAndTheSiteForm) {
  const NovelSearchSite plain{"a.test", "A", false};
  const NovelSearchSite longOnly{"b.test", "B", true};
  struct Case {
    const char* query;
    const char* plainKey;
    const char* longKey;
  } cases[] = {{"星", "星", ""}, {"星辰", "星", ""}, {"星辰之", "星辰", "星辰"}, {"星辰之海", "星辰", "星辰"}};
  for (const Case& c : cases) {
    EXPECT_EQ(NovelSearchKey(plain, QString::fromUtf8(c.query)), QString::fromUtf8(c.plainKey)) << c.query;
    EXPECT_EQ(NovelSearchKey(longOnly, QString::fromUtf8(c.query)), QString::fromUtf8(c.longKey)) << c.query;
  }
}

TEST(NovelSiteSearch, SitesAreRowsOfTheShippedRules) {
  const auto sites = NovelSearchSites(DefaultSiteRules());
  ASSERT_EQ(sites.size(), 19u);
  for (const NovelSearchSite& s : sites) {
    EXPECT_TRUE(s.host.endsWith(".test")) << qPrintable(s.host);
    EXPECT_FALSE(s.name.isEmpty());
  }
  const auto parsed = NovelSearchSites(SiteRules::Parse("novel_search\tx.test\tX\t1\nnovel_search\ty.test\nnovel_search\tz.test\tZ\n"));
  ASSERT_EQ(parsed.size(), 2u);  // a row without a name is skipped
  EXPECT_TRUE(parsed[0].shortQueriesSkipped);
  EXPECT_FALSE(parsed[1].shortQueriesSkipped);
}

// The worker against a site on loopback: the key goes out in GBK, the GBK
// answer is decoded and read; a short query on a long-only site, or a stop
// request, sends nothing.
TEST(NovelSiteSearch, WorkerAsksTheSiteInGbkAndReadsItsAnswer) {
  test::FixtureServer site;
  site.On("/modules/article/search.php", [](const test::FixtureServer::Request&) {
    return test::FixtureServer::Answer(200, EncodeCodePage(kResultPage, 936), "Content-Type: text/html; charset=gbk");
  });
  const QString host = QStringLiteral("127.0.0.1:%1").arg(site.Port());
  const auto rows = SearchNovelSite({host, "S", false}, QString::fromUtf8("星辰之海"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].address, "http://" + host + "/book/12/");
  ASSERT_EQ(site.Log().size(), 1);
  EXPECT_EQ(site.Log()[0].method, "POST");
  // "星辰" in GBK, URL-encoded.
  EXPECT_TRUE(site.Log()[0].body.contains("searchkey=%d0%c7%b3%bd")) << site.Log()[0].body.constData();
  site.ClearLog();
  EXPECT_TRUE(SearchNovelSite({host, "S", true}, QString::fromUtf8("星辰")).empty());
  EXPECT_TRUE(SearchNovelSite({host, "S", false}, QString::fromUtf8("星辰之海"), [] { return true; }).empty());
  EXPECT_TRUE(site.Log().isEmpty());
}

TEST(LocalSearch, WordsAndFilesHoldingEveryWord) {
  EXPECT_EQ(LocalSearchWords(" A\t\"b c\" 'd' e f"), (QStringList{"a", "b c", "d"}));
  EXPECT_EQ(LocalSearchWords("  "), QStringList());
  QTemporaryDir dir;
  for (const char* name : {"Star Sea.txt", "star sea vol2.epub", "moon.txt", "star*.txt"}) {
    QFile f(dir.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1536, 'x'));
  }
  QDir().mkpath(dir.filePath("star folder"));
  QStringList names;
  for (const SearchRecord& r : SearchLocalBooks(dir.path(), "STAR sea")) {
    names << r.fields[0];
    ASSERT_EQ(r.fields.size(), 7);
    EXPECT_EQ(r.fields[3], "1.50K");
    EXPECT_EQ(r.fields[6], "-1");
    EXPECT_TRUE(QFileInfo(r.address).isFile());
  }
  EXPECT_EQ(names, (QStringList{"Star Sea.txt", "star sea vol2.epub"}));
  // A "*" in the query is a character, not a pattern.
  EXPECT_EQ(SearchLocalBooks(dir.path(), "star*").size(), 1u);
  EXPECT_EQ(BookSizeText(3LL << 20), "3.00M");
  EXPECT_EQ(BookSizeText(5LL << 30), "5.00G");
}

TEST(ResultCopy, RightShiftCopiesCaptionsAndTitlesOrTitlesAlone) {
  const std::vector<std::pair<QString, QString>> rows = {{"本地书库", "a.txt"}, {"会员", "b.txt"}};
  EXPECT_EQ(CopiedRows(rows, false), QString::fromUtf8("本地书库 a.txt\r\n会员 b.txt\r\n"));
  EXPECT_EQ(CopiedRows(rows, true), "a.txt\r\nb.txt\r\n");
}

}  // namespace
}  // namespace pelko
