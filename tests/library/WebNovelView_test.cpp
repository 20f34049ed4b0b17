// The web-novel view of the browser page: an index as chapter links, a
// chapter as its text with "previous / contents / next" pseudo-links, built
// from site pages the view has not seen before.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "library/BrowserNavigation.h"
#include "library/WebNovelView.h"
#include "web/ChapterIndex.h"

namespace pelko {
namespace {

const QString kSite = QStringLiteral("http://novel.test");

// The site: index and chapter pages from the web fixtures, decoded by their
// charset rules as the HTTP client's pages are.
struct FixtureSite {
  QStringList fetched;
  std::optional<FetchedPage> operator()(const QString& address) {
    fetched << address;
    QString file;
    if (address == kSite + QStringLiteral("/book/31415/")) file = QStringLiteral("novel_index_gbk.html");
    else if (address == kSite + QStringLiteral("/book/31415/9260003.html")) file = QStringLiteral("chapter_utf8.html");
    else if (address == kSite + QStringLiteral("/plain.html")) file = QStringLiteral("chapter_story.txt");
    else return std::nullopt;
    auto page = FetchDecodedPage(QStringLiteral("file://" PELKO_TEST_DATA "/web/fixtures/") + file, {}, true);
    if (page) page->address = address;
    return page;
  }
};

WebNovelView ViewOn(FixtureSite& site) {
  WebNovelView v;
  v.fetch = [&site](const QString& a) { return site(a); };
  return v;
}

TEST(WebNovelView, IndexListsTheChaptersAsChapterLinksAndIsKept) {
  FixtureSite site;
  WebNovelView view = ViewOn(site);
  const QString address = kSite + QStringLiteral("/book/31415/");
  const std::optional<QString> html = view.Show(address, WebViewMode::Index);
  ASSERT_TRUE(html);
  QStringList links;
  const QRegularExpression a(QStringLiteral("<a href=\"br:([^\"]*)\">([^<]*)</a>"));
  for (auto it = a.globalMatch(*html); it.hasNext();) {
    const auto m = it.next();
    links << m.captured(2) + QLatin1Char('\t') + m.captured(1).mid(kSite.size());
  }
  const QStringList want = QString::fromUtf8([] {
                             QFile f(QStringLiteral(PELKO_TEST_DATA "/web/fixtures/novel_index_expected.txt"));
                             return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                           }())
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(links, want);
  EXPECT_TRUE(html->contains(QStringLiteral("剑影长歌")));
  EXPECT_FALSE(html->contains(QStringLiteral("没有获取到")));
  EXPECT_EQ(view.indexAddress, address);

  // "Contents" again shows the kept index without fetching it.
  site.fetched.clear();
  EXPECT_EQ(view.Show(address, WebViewMode::Index), html);
  EXPECT_TRUE(site.fetched.isEmpty());
}

TEST(WebNovelView, ChapterShowsTheStoryAndLinksToItsNeighbours) {
  FixtureSite site;
  WebNovelView view = ViewOn(site);
  const std::optional<QString> html = view.Show(kSite + QStringLiteral("/book/31415/9260003.html"), WebViewMode::Chapter);
  ASSERT_TRUE(html);
  EXPECT_TRUE(html->contains(QStringLiteral("雨是从黄昏开始下的")));
  EXPECT_TRUE(html->contains(QStringLiteral("第三章 夜雨")));
  EXPECT_FALSE(html->contains(QStringLiteral("盗版必究")));  // the hidden watermark
  EXPECT_FALSE(html->contains(QStringLiteral("加入书签")));
  EXPECT_TRUE(html->contains(QStringLiteral("<a href=\"br:%1/book/31415/9260002.html\">上一章</a>").arg(kSite)));
  EXPECT_TRUE(html->contains(QStringLiteral("<a href=\"BC:%1/book/31415/\">目录</a>").arg(kSite)));
  EXPECT_TRUE(html->contains(QStringLiteral("<a href=\"br:%1/book/31415/9260004.html\">下一章</a>").arg(kSite)));
  // The fixture's story is short (under 4 KB): the hint to try another site follows it.
  EXPECT_TRUE(html->contains(QStringLiteral("如没有获取到章节内容")));
  // The contents link comes back to the browser page as an index request.
  const BrowserDecision d = ClassifyNavigation(QStringLiteral("bc:%1/book/31415/").arg(kSite));
  EXPECT_EQ(d.action, BrowserAction::WebIndex);
  EXPECT_EQ(d.address, view.index);
}

TEST(WebNovelView, PagesWithoutAListOrTextSayToTryAnotherSite) {
  FixtureSite site;
  WebNovelView view = ViewOn(site);
  // Plain text: no chapter links at all.
  const std::optional<QString> index = view.Show(kSite + QStringLiteral("/plain.html"), WebViewMode::Index);
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->contains(QStringLiteral("请点“默认”换一个网站试试")));
  EXPECT_TRUE(view.indexAddress.isEmpty());
  // A page that cannot be fetched leaves the browser as it was.
  EXPECT_FALSE(view.Show(kSite + QStringLiteral("/gone.html"), WebViewMode::Chapter));
  EXPECT_FALSE(view.Show(kSite + QStringLiteral("/gone/"), WebViewMode::Index));
}

TEST(WebNovelView, NavigationLineDropsDeadEndsAndEscapesAddresses) {
  const QString idx = kSite + QStringLiteral("/b/");
  struct Case {
    QString previous, next;
    bool previousShown, nextShown;
  } cases[] = {
      {kSite + "/b/1.html", kSite + "/b/3.html", true, true},
      {idx, kSite + "/b/index.html", false, false},
      {"javascript:void(0)", kSite + "/b/END.html", false, false},
      {kSite + "/b/1.html", kSite + "/b/readend.php?id=3", true, false},
      {kSite + "/b/1.html", kSite + "/b/end.htm", true, false},
      {kSite + "/b/1.html", "javascript:alert(1)", true, false},
      {"file:///etc/passwd", idx, false, false},
  };
  for (const Case& c : cases) {
    const QString line = WebNavigationLine(c.previous, idx, c.next, {});
    SCOPED_TRACE((c.previous + QLatin1Char(' ') + c.next).toStdString());
    EXPECT_TRUE(line.startsWith(QStringLiteral("<br>")));
    EXPECT_EQ(line.contains(QStringLiteral("上一章")), c.previousShown);
    EXPECT_EQ(line.contains(QStringLiteral("下一章")), c.nextShown);
    EXPECT_TRUE(line.contains(QStringLiteral("<a href=\"BC:%1\">目录</a>").arg(idx)));
  }
  const QString hostile = WebNavigationLine(kSite + "/a\"><script>x</script>", {}, {}, {});
  EXPECT_FALSE(hostile.contains(QStringLiteral("<script>")));
  EXPECT_TRUE(hostile.contains(QStringLiteral("&quot;&gt;&lt;script&gt;")));
}

TEST(WebNovelView, MostlyPicturesShowThePictures) {
  const QString html = WebChapterView(QStringLiteral("t"), QStringLiteral("短"),
                                      {kSite + "/p/1.jpg", QStringLiteral("file:///etc/x.jpg"), kSite + "/p/2.jpg"},
                                      QStringLiteral("<br>NAV"), {});
  EXPECT_EQ(html, QStringLiteral("<img src=\"%1/p/1.jpg\"><br><img src=\"%1/p/2.jpg\"><br><br>NAV").arg(kSite));
}

}  // namespace
}  // namespace pelko
