/*
 * Tests how chapter indexes and list pages are read from HTML. An index page from a GBK fixture is
 * served locally, fetched and decoded, then extracted, and its chapters are compared in order
 * against an expected list. Synthetic pages check that numbered chapter links are picked out from
 * navigation, and how repeated links, single links, other schemes, filters and a preset title are
 * handled. A table covers UrlDistance and EditDistance, including the cap on huge inputs. List
 * pages are read either as a generic table or through a site rule's markers.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QUrl>

#include "../common/FixtureServer.h"
#include "../common/TestUtil.h"
#include "web/ChapterIndex.h"
#include "web/SiteRules.h"

namespace pelko {
namespace {

using test::FixtureServer;

// Returns an empty array when the file cannot be opened, so a missing fixture fails the
// comparisons below instead of crashing the test.
QByteArray Fixture(const char* name) {
  QFile f(test::TestData(QStringLiteral("web/fixtures/") + QString::fromLatin1(name)));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Flattens each chapter to "text<TAB>path". Only the URL path is kept, so expected lists do not
// depend on the fixture server's host or port.
QStringList Paths(const ChapterIndexResult& r) {
  QStringList out;
  for (const chap_rec& c : r.chapters) out += c.text + QLatin1Char('\t') + QUrl(c.address).path();
  return out;
}

TEST(ChapterIndex, NovelSiteIndexListsExactlyTheChaptersInOrder) {
  FixtureServer server;
  server.On(QStringLiteral("/book/31415/"), [](const FixtureServer::Request&) {
    // The header names no charset, so the Chinese title only comes out right if the GBK fixture is
    // decoded from the page itself.
    return FixtureServer::Answer(200, Fixture("novel_index_gbk.html"), "Content-Type: text/html");
  });
  const auto page = FetchDecodedPage(server.Url(QStringLiteral("/book/31415/")), {}, false);
  ASSERT_TRUE(page);
  ExtractionContext ctx;
  const ChapterIndexResult r = ExtractChapterIndex(page->address, {}, page->text, ctx);
  EXPECT_EQ(r.bookTitle, QStringLiteral("剑影长歌"));
  // Extraction also writes the title it found into the context, not just into the result.
  EXPECT_EQ(ctx.bookTitle, QStringLiteral("剑影长歌"));
  // The expected file holds one "text<TAB>path" pair per line. SkipEmptyParts drops the empty
  // piece after a trailing newline.
  const QStringList want = QString::fromUtf8(Fixture("novel_index_expected.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(Paths(r), want);
  ASSERT_FALSE(r.chapters.isEmpty());
  EXPECT_TRUE(r.chapters[0].address.startsWith(server.Url(QStringLiteral("/book/31415/"))));
  // ToLines joins each chapter's text and absolute address with "<|>".
  EXPECT_TRUE(r.ToLines().startsWith(QStringLiteral("第一章 少年出山<|>http://")));
}

TEST(ChapterIndex, ThreeHundredNumberedChaptersAmongNavigation) {
  QString html = QStringLiteral("<html><head><title>长夜将明_书库</title></head><body>");
  for (int i = 0; i < 10; ++i) html += QStringLiteral("<a href=\"/sort/%1_1.html\">分类%1</a>").arg(i);
  // Addresses step by 7 (100200, 100207, ...), so the index has to accept gaps between chapter
  // numbers. The relative hrefs resolve against /b/9/, as the check below expects.
  for (int i = 0; i < 300; ++i) html += QStringLiteral("<a href=\"%1.html\">卷中一节 %2</a>").arg(100200 + i * 7).arg(i);
  for (int i = 0; i < 10; ++i) html += QStringLiteral("<a href=\"/help/page%1.php\">帮助%1</a>").arg(i);
  // These anchors have numeric text but are not chapters: a fragment and a javascript link must
  // not be listed.
  html += QStringLiteral("<a href=\"#top\">1</a><a href=\"javascript:go(1)\">2</a></body></html>");
  ExtractionContext ctx;
  const auto r = ExtractChapterIndex(QStringLiteral("http://books.test/b/9/"), {}, html, ctx);
  ASSERT_EQ(r.chapters.size(), 300);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(r.chapters[i].address, QStringLiteral("http://books.test/b/9/%1.html").arg(100200 + i * 7));
  // The title is the part of <title> before "_".
  EXPECT_EQ(r.bookTitle, QStringLiteral("长夜将明"));
}

TEST(ChapterIndex, RepeatsSingleLinksAndFilters) {
  ExtractionContext ctx;
  // A repeated link only replaces the text of the entry before it.
  const auto r = ExtractChapterIndex(
      QStringLiteral("http://n.test/b/"), {},
      QStringLiteral("<a href=\"1.html\">第1章</a><a href=\"1.html\">第1章 开端</a><a href=\"2.html\">第2章</a>"
                     "<a href=\"3.html\">第3章</a>"),
      ctx);
  EXPECT_EQ(Paths(r), (QStringList{QStringLiteral("第1章 开端\t/b/1.html"), QStringLiteral("第2章\t/b/2.html"),
                                   QStringLiteral("第3章\t/b/3.html")}));
  // A single link is no index.
  EXPECT_TRUE(ExtractChapterIndex(QStringLiteral("http://n.test/b/"), {}, QStringLiteral("<a href=\"1.html\">第1章</a>"), ctx)
                  .chapters.isEmpty());
  // Links to other schemes are never listed.
  const auto s = ExtractChapterIndex(
      QStringLiteral("http://n.test/b/"), {},
      QStringLiteral("<a href=\"file:///1.html\">a</a><a href=\"file:///2.html\">b</a><a href=\"ftp://x/3\">c</a>"), ctx);
  // file: and ftp: links are all dropped, which leaves no chapters.
  EXPECT_TRUE(s.chapters.isEmpty());
  // With a filter, every accepted link in page order.
  const auto f = ExtractChapterIndex(
      QStringLiteral("http://n.test/b/"), [](const QString& a) { return a.endsWith(QLatin1String(".jpg")); },
      QStringLiteral("<a href=\"a.jpg\">甲</a><a href=\"x.html\">乙</a><a href=\"b.jpg\">丙</a><a href=\"a.jpg\">甲</a>"), ctx);
  // Only .jpg links pass the filter, and the repeated a.jpg is not listed a second time.
  EXPECT_EQ(Paths(f), (QStringList{QStringLiteral("甲\t/b/a.jpg"), QStringLiteral("丙\t/b/b.jpg")}));
  // A preset title is kept for that extraction only.
  ctx.bookTitle = QStringLiteral("我的书");
  ctx.bookTitleFixed = true;
  const auto t = ExtractChapterIndex(QStringLiteral("http://n.test/b/"), {},
                                     QStringLiteral("<title>别的_站</title><a href=\"1.html\">1</a><a href=\"2.html\">2</a>"), ctx);
  EXPECT_EQ(t.bookTitle, QStringLiteral("我的书"));
  // Extraction clears bookTitleFixed, so the next extraction reads its title from the page again.
  EXPECT_FALSE(ctx.bookTitleFixed);
}

TEST(UrlDistance, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"http://n.test/b/100200.html", "http://n.test/b/100207.html", 1},    // numbers 7 apart, one edit
      {"http://n.test/b/100200.html", "http://n.test/b/100202.html", 1},
      {"http://n.test/b/1/5.html", "http://n.test/b/1/6.html", 1},
      {"http://n.test/a/index.html", "http://m.test/b/index.html", 0},      // same length, same file name
      {"http://n.test/b/12.html", "http://n.test/b/12.html", 0},
      {"http://n.test/b/12.html", "http://n.test/b12.html", 11},            // a "/" where they part: +10
      {"http://n.test/b/12.html", "http://n.test/b/about.html", 15},        // digits lost: +10
      {"http://n.test/b/12.html", "http://n.test/b/1234567.html", 15},      // lengths 5 apart: +10
  };
  for (const Case& c : cases)
    EXPECT_EQ(UrlDistance(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.want) << c.a << " " << c.b;
  EXPECT_EQ(EditDistance(u"kitten", u"sitting"), 3);
  EXPECT_EQ(EditDistance(u"", u"abc"), 3);
  EXPECT_EQ(EditDistance(u"flaw", u"lawn"), 2);
  EXPECT_EQ(EditDistance(u"abcdefgh", u"hgfedcba", 2), 3);  // above the limit: limit + 1
  // Huge addresses: the distance is bounded work, not a 100 KB x 100 KB table.
  const QString a = QStringLiteral("data:") + QString(100000, QLatin1Char('A'));
  QString b = a;
  // Changes every third character from index 5, about 33,000 differences. The result is clamped to
  // kUrlDistanceCap instead of being computed in full.
  for (qsizetype i = 5; i < b.size(); i += 3) b[i] = QLatin1Char('B');
  EXPECT_EQ(UrlDistance(a, b), kUrlDistanceCap);
  // A huge length difference also yields the cap.
  EXPECT_EQ(UrlDistance(a, QStringLiteral("http://n.test/1.html")), kUrlDistanceCap);
  // Numbers too long to read do not overflow.
  const QString n1 = QStringLiteral("http://n.test/") + QString(40, QLatin1Char('9')) + QStringLiteral(".html");
  QString n2 = n1;
  // One digit changed inside a 40-digit run counts as one edit, even though the number cannot fit
  // in an integer.
  n2[20] = QLatin1Char('1');
  EXPECT_EQ(UrlDistance(n1, n2), 1);
}

TEST(ListPage, GenericTableAndMarkerDrivenReader) {
  ExtractionContext ctx;
  // The header row's strong cells supply the column captions, and the width attributes supply the
  // widths. The third column has no width and gets 100, as checked below.
  const QString table = QStringLiteral(
      "<table><tr align=\"center\"><td width=\"60\"><strong>排名</strong></td><td width=\"200\"><strong>书名</strong></td>"
      "<td><strong>作者</strong></td></tr>"
      "<tr><td>1</td><td><a href=\"/book/1/\">剑影长歌</a></td><td>云中客</td></tr>"
      "<tr><td>2</td><td><a href=\"javascript:x()\">山河故人</a></td><td>某人</td></tr></table>");
  const ListPage g = ReadListPage(QStringLiteral("http://top.test/list.html"), table, ctx);
  ASSERT_EQ(g.columns.size(), 3);
  EXPECT_EQ(g.columns[0].caption, QStringLiteral("排名"));
  EXPECT_EQ(g.columns[0].width, 60);
  EXPECT_EQ(g.columns[2].width, 100);
  ASSERT_EQ(g.items.size(), 2);
  EXPECT_EQ(g.items[0].caption, QStringLiteral("1"));
  EXPECT_EQ(g.items[0].subItems, (QStringList{QStringLiteral("剑影长歌"), QStringLiteral("云中客")}));
  // The book link resolves to an absolute address. The javascript link in the second row leaves
  // data empty.
  EXPECT_EQ(g.items[0].data, QStringLiteral("http://top.test/book/1/"));
  EXPECT_TRUE(g.items[1].data.isEmpty());

  // Only items between the rule's start marker and end marker are read, so the navigation link
  // before the list and the footer <li> after it are excluded.
  const SiteRules rules = SiteRules::Parse("list_page\trank.test\t<ul class=\"r\">\t<li>\t</ul>\n");
  ctx.rules = &rules;
  const ListPage m = ReadListPage(
      QStringLiteral("http://rank.test/"),
      QStringLiteral("<a href=\"/x\">导航</a><ul class=\"r\"><li><a href=\"/b/1\">甲书</a> 作者甲 <em>完结</em></li>"
                     "<li><a href=\"/b/2\">乙书</a> 作者乙</li></ul><li><a href=\"/b/3\">页脚</a></li>"),
      ctx);
  ASSERT_EQ(m.items.size(), 2);
  EXPECT_EQ(m.items[0].caption, QStringLiteral("甲书"));
  // The text after the link becomes sub-items: the author and the <em> status, with markup and
  // spaces removed.
  EXPECT_EQ(m.items[0].subItems, (QStringList{QStringLiteral("作者甲"), QStringLiteral("完结")}));
  EXPECT_EQ(m.items[1].data, QStringLiteral("http://rank.test/b/2"));
}

}  // namespace
}  // namespace pelko
