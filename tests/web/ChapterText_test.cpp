/*
 * Exercises chapter extraction from end to end. Pages are either served by a local FixtureServer
 * and decoded by FetchDecodedPage, or built inline as strings. Each page gets a title, from
 * GuessChapterTitle or set by hand, and is passed through ExtractChapterText. The checks then look
 * at the ChapterOutput's text, lines and pictures and at the links left in the ExtractionContext.
 * The cases cover charset detection, hidden text, redirects, script-loaded text, lists, the forum
 * page cap, EPUB line kinds and very large or deeply nested pages, and separate tables check
 * CleanTitle and the SiteRules parser, forum test and index rewrite.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include "../common/FixtureServer.h"
#include "../common/TestUtil.h"
#include "web/ChapterIndex.h"
#include "web/ChapterText.h"
#include "web/SiteRules.h"

namespace pelko {
namespace {

using test::FixtureServer;

// Reads a fixture from the test data directory whole; a file that cannot be opened gives an empty
// array, so it shows up as a page without the expected text.
QByteArray Fixture(const char* name) {
  QFile f(test::TestData(QStringLiteral("web/fixtures/") + QString::fromLatin1(name)));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QStringList StoryLines() {
  // Empty lines are dropped, so blank lines and a trailing newline do not count; the first test
  // expects eight lines.
  return QString::fromUtf8(Fixture("chapter_story.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Mode 0 on a page, with fetches answered from a map (nothing else leaves
// the test).
struct Extraction {
  ChapterOutput out;
  // Shared with ExtractChapterText: tests set fetch, maxForumPages or bookFile here beforehand and
  // read indexLink, previousLink and nextLink afterwards.
  ExtractionContext ctx;
  // Title handed to the extractor; tests either guess it from the page or set it, and the link
  // test appends <addlink> to it.
  QString title;
};

// Defaults to Chapter mode; the epub test passes ChapterMode::Epub, and the forum test calls
// ExtractChapterText directly to use Page mode.
void Extract(Extraction& r, const QString& address, const QString& html, ChapterMode mode = ChapterMode::Chapter) {
  ExtractChapterText(mode, address, r.title, html, r.out, r.ctx);
}

TEST(ChapterText, NovelPagesGiveTheStoryWithoutNavigationOrHiddenText) {
  FixtureServer server;
  // GBK named in a meta tag; GBK named only by the answer's header; UTF-8.
  server.On(QStringLiteral("/meta.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, Fixture("chapter_gbk_meta.html"), "Content-Type: text/html");
  });
  server.On(QStringLiteral("/header.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, Fixture("chapter_gbk_header.html"), "Content-Type: text/html; charset=GBK");
  });
  server.On(QStringLiteral("/utf8.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, Fixture("chapter_utf8.html"), "Content-Type: text/html");
  });
  const QStringList story = StoryLines();
  ASSERT_EQ(story.size(), 8);
  // All three encodings must give the same title and story, and SCOPED_TRACE names the path whose
  // decoding failed.
  for (const char* path : {"/meta.html", "/header.html", "/utf8.html"}) {
    SCOPED_TRACE(path);
    const auto page = FetchDecodedPage(server.Url(QString::fromLatin1(path)), {}, false);
    ASSERT_TRUE(page);
    Extraction r;
    r.title = GuessChapterTitle(page->text);
    EXPECT_EQ(r.title, QStringLiteral("第三章 夜雨"));
    Extract(r, page->address, page->text);
    const QStringList lines = ChapterPlainLines(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The title line comes first, followed by the eight story lines in order.
    EXPECT_EQ(lines, QStringList{QStringLiteral("第三章 夜雨")} + story) << ChapterPlainLines(r.out).toStdString();
    // None of these words may appear in the extracted text for any of the three pages.
    for (const char* word : {"上一章", "下一章", "目录", "书签", "青灯", "盗版", "show_ad", "首页"})
      EXPECT_FALSE(r.out.text.contains(QString::fromUtf8(word))) << word;
  }
}

TEST(ChapterText, TitleParagraphIndentationAndEarlyNavigationWords) {
  Extraction r;
  r.title = QStringLiteral("第一章 开始");
  const QString html = QStringLiteral(
      "<html><head><title>x</title></head><body><div><h1>第一章 开始</h1>"
      "<p style=\"text-indent:2em\">甲乙丙</p><p style=\"text-indent: 24px\">丁戊</p>"
      "<p>短句，下一章见分晓。</p><p>后面的正文还在继续，一直写到很长很长的地方为止，足够超过五十个字符的长度，真的很长很长很长很长。</p>"
      "<a href=\"/2.html\">下一章</a><p>页脚文字</p></div></body></html>");
  Extract(r, QStringLiteral("http://novel.test/1.html"), html);
  // The title line leads with six spaces and is followed by an empty CRLF line.
  EXPECT_TRUE(r.out.text.startsWith(QStringLiteral("      第一章 开始\r\n\r\n"))) << r.out.text.toStdString();
  // Both an em-based and a pixel-based text-indent become four leading spaces after a CRLF.
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("\r\n    甲乙丙"))) << r.out.text.toStdString();
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("\r\n    丁戊")));
  // Within the first 50 characters a navigation word does not end the
  // chapter; its block is taken for a navigation bar and left out.
  EXPECT_FALSE(r.out.text.contains(QStringLiteral("短句")));
  // The next-chapter link comes after the long paragraph, past the first 50 characters, so it ends
  // the chapter: the paragraph stays and the footer after the link is cut.
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("后面的正文")));
  EXPECT_FALSE(r.out.text.contains(QStringLiteral("页脚")));
}

// A chapter title from the index that the page writes differently, or only
// in its breadcrumb, still gives the page's text.
TEST(ChapterText, TitleNotOnThePageStartsAtTheBody) {
  // One page writes the title with a full-width space, the other only inside a breadcrumb with an
  // escaped separator; neither matches the given title exactly.
  for (const char* page : {"<body><div>第三章　夜雨</div><p>正文甲。</p></body>",
                           "<body><div>书 &gt; 第三章 夜雨</div><p>正文甲。</p></body>"}) {
    Extraction r;
    r.title = QStringLiteral("第三章 夜雨");
    Extract(r, QStringLiteral("http://novel.test/3.html"), QString::fromUtf8(page));
    EXPECT_TRUE(r.out.text.contains(QStringLiteral("正文甲。"))) << page;
  }
}

TEST(ChapterText, HiddenTextByClassStyleAttributeAndFontColour) {
  Extraction r;
  // Text is hidden in seven ways. Stylesheet rules hide it by display:none, by visibility:hidden
  // on an element that also has a second class, and by font-size:0. A white font colour hides it.
  // A hiding class wins over an unrelated inline colour. Inline display:none hides an element,
  // including its nested children.
  const QString html = QStringLiteral(
      "<html><head><style>.a{display:none} span.b { visibility : hidden } .c{font-size:0px}</style></head>"
      "<body><p>可见一<span class=\"a\">隐藏一</span><span class=\"x b\">隐藏二</span>"
      "<i class=\"c\">隐藏三</i><font color=\"#FFFFFF\">隐藏四</font><span style=\"color:red\" class=\"a\">隐藏五</span>"
      "<b style=\"display:none\"><i>隐藏六</i></b>可见二</p><p style=\"display:none\">隐藏七</p><p>可见三</p></body></html>");
  Extract(r, QStringLiteral("http://novel.test/1.html"), html);
  const QString t = r.out.text;
  // Indexes the string of three numerals to build each of the three visible words in turn.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(t.contains(QStringLiteral("可见") + QString("一二三")[i - 1])) << t.toStdString();
  EXPECT_FALSE(t.contains(QStringLiteral("隐藏"))) << t.toStdString();
}

TEST(ChapterText, RedirectsAreFollowedOnceAndSelfReferencesEnd) {
  FixtureServer server;
  const QByteArray story = "<html><body><p>真正的正文在这里，这一段足够长。</p></body></html>";
  server.On(QStringLiteral("/real.html"), [&](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, story, "Content-Type: text/html; charset=utf-8");
  });
  // A loop of two redirect pages, and a page that refreshes to itself.
  server.On(QStringLiteral("/a.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, "<meta http-equiv=\"refresh\" content=\"0;url=/b.html\"><body><p>甲页</p></body>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  server.On(QStringLiteral("/b.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, "<meta http-equiv=\"refresh\" content=\"0;url=/a.html\"><body><p>乙页</p></body>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  {
    Extraction r;
    // A page whose only content is a script assigning window.location leads to /real.html,
    // resolved against the server address and fetched.
    Extract(r, server.Url(QStringLiteral("/start.html")),
            QStringLiteral("<script type=\"text/javascript\">window.location='/real.html';</script>"));
    EXPECT_TRUE(r.out.text.contains(QStringLiteral("真正的正文"))) << r.out.text.toStdString();
  }
  {
    Extraction r;
    const QString self = server.Url(QStringLiteral("/self.html"));
    // The refresh points back at the page's own address, so it is not followed and the page's own
    // text is extracted.
    Extract(r, self, QStringLiteral("<meta http-equiv=\"refresh\" content=\"5;url=%1\"><body><p>本页正文</p></body>").arg(self));
    EXPECT_TRUE(r.out.text.contains(QStringLiteral("本页正文")));
  }
  {
    Extraction r;
    // Clearing the log first means only the requests made by this block are counted.
    server.ClearLog();
    const auto page = FetchDecodedPage(server.Url(QStringLiteral("/a.html")), {}, false);
    ASSERT_TRUE(page);
    Extract(r, page->address, page->text);
    // a -> b, then b's refresh back to a is not fetched again: b is shown.
    EXPECT_TRUE(r.out.text.contains(QStringLiteral("乙页"))) << r.out.text.toStdString();
    // After a to b, no third request is allowed, so b's refresh back to a is not fetched again.
    EXPECT_LE(server.Log().size(), 2);
  }
  {
    // Redirects to other schemes are never followed.
    Extraction r;
    Extract(r, QStringLiteral("http://novel.test/x.html"),
            QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=file:///etc/passwd\"><body><p>留在本页</p></body>"));
    EXPECT_TRUE(r.out.text.contains(QStringLiteral("留在本页")));
  }
}

TEST(ChapterText, ScriptTextFilesAndLinkCollection) {
  FixtureServer server;
  server.On(QStringLiteral("/t/1.txt"), [](const FixtureServer::Request& req) {
    // The script text is fetched with the page as referer.
    const QByteArray body = req.Header("Referer").endsWith("/c.html")
                                ? QByteArray("document.write('第一段文字<br />第二段文字');")
                                : QByteArray("document.write('no referer');");
    return FixtureServer::Answer(200, body, "Content-Type: text/plain; charset=utf-8");
  });
  Extraction r;
  // The <addlink> suffix goes with the expectation that index, previous and next links are
  // collected into the context.
  r.title = QStringLiteral("第二章<addlink>");
  const QString html = QStringLiteral(
      "<body><h1>第二章</h1><a href=\"/list.html\">回目录</a><a href=\"/1.html\">上一章</a>"
      "<div id=\"c\"><script src=\"/t/1.txt\"></script></div>"
      "<a href=\"/3.html\">下一章</a></body>");
  // The page address ends in /c.html, which the handler looks for in the Referer header before it
  // returns the real script text.
  Extract(r, server.Url(QStringLiteral("/c.html")), html);
  // The <br /> inside document.write becomes a CRLF between the two pieces of text.
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("第一段文字\r\n第二段文字"))) << r.out.text.toStdString();
  // Each of the three navigation links is resolved against the server address and stored in its
  // own context field.
  EXPECT_EQ(r.ctx.indexLink, server.Url(QStringLiteral("/list.html")));
  EXPECT_EQ(r.ctx.previousLink, server.Url(QStringLiteral("/1.html")));
  EXPECT_EQ(r.ctx.nextLink, server.Url(QStringLiteral("/3.html")));
}

TEST(ChapterText, ListsPreAndPictures) {
  Extraction r;
  const QString html = QStringLiteral(
      "<body><ul><li>甲</li><li>乙<ol><li>一</li><li>二</li></ol></li></ul>"
      "<pre>a  b\nc</pre><img src=\"../pic/1.jpg\"><a href=\"/big.html\"><img src=\"/thumb.jpg\"></a></body>");
  Extract(r, QStringLiteral("http://novel.test/book/2.html"), html);
  // Unordered items get a bullet; the ordered list nested under the second item numbers as 2.1.
  // and 2.2. with four spaces of indentation.
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("\u2022 甲"))) << r.out.text.toStdString();
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("    2.1. 一")));
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("    2.2. 二")));
  // Text inside pre keeps its double space and bare newline.
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("a  b\nc")));
  // Only the standalone image is listed, with ../pic resolved against /book/; the image inside a
  // link is left out.
  EXPECT_EQ(r.out.pictures, QStringList{QStringLiteral("http://novel.test/pic/1.jpg")});
}

TEST(ChapterText, ForumThreadStopsAtThePageCap) {
  Extraction r;
  // Caps the thread at five pages, including the one passed in.
  r.ctx.maxForumPages = 5;
  int fetched = 0;
  auto page = [](int n) {
    return QStringLiteral("<div class=\"t_msgfontfix\">第%1页的帖子内容</div><a href=\"/thread-1-%2.html\">下一页</a>")
        .arg(n)
        .arg(n + 1);
  };
  r.ctx.fetch = [&](const QString& address, const QString&) -> std::optional<FetchedPage> {
    ++fetched;
    // Takes the number between the second dash and the dot, so thread-1-4.html gives 4, and
    // returns that page, whose next link points to page 5.
    const int n = address.section(QLatin1Char('-'), 2, 2).section(QLatin1Char('.'), 0, 0).toInt();
    return FetchedPage{page(n), address};
  };
  ExtractChapterText(ChapterMode::Page, QStringLiteral("http://bbs.novel.test/thread-1-1.html"), r.title, page(1),
                     r.out, r.ctx);
  // Page 1 is passed in and pages 2 to 5 are fetched, making four fetches; page 6 is never
  // requested.
  EXPECT_EQ(fetched, 4);
  ASSERT_GE(r.out.lines.size(), 3);
  // The last line is a truncation notice giving the page count, 5, and the address of the first
  // page left out.
  EXPECT_EQ(r.out.lines.back().text,
            QStringLiteral("本帖子太长，先行截断，请分卷下载。本卷共5页，下卷网址：http://bbs.novel.test/thread-1-6.html"));
  EXPECT_EQ(r.out.lines.front().text, QStringLiteral("第1页的帖子内容"));
}

TEST(ChapterText, CleanTitleTable) {
  // Examples of what CleanTitle strips. Underscore-separated wrappers keep only the title part, as
  // in the blog-style example that gives its middle part. An author after a dash is dropped, but a
  // 《》-bracketed title keeps its dash part. A leading site name before a full-width dash and a
  // parenthesised note are removed. Surrounding spaces and the brackets of a whole bracketed title
  // go too. Entities are decoded, and a title that starts with a separator becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"剑影长歌最新章节_剑影长歌全文阅读_青灯小说网", "剑影长歌"},
      {"《剑影长歌》——云中客", "《剑影长歌》——云中客"},  // a bracketed title keeps its dash part
      {"山河故人——某人著", "山河故人"},
      {"博文_山居笔记_日志", "山居笔记"},
      {"  长夜将明（全本）  ", "长夜将明"},
      {"《寒江独钓》", "寒江独钓"},
      {"搜狐－山河故人", "山河故人"},
      {"&lt;书&gt; &amp; 名", "<书> & 名"},
      {"_开头就是分隔", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanTitle(QString::fromUtf8(in)), QString::fromUtf8(want)) << in;
}

TEST(ChapterText, EpubModeGivesParagraphsPicturesAnchorsAndStyles) {
  Extraction r;
  // Serves files inside the book by path; only the stylesheet the page links to has content, and
  // every other path gives an empty string.
  r.ctx.bookFile = [](const QString& path) {
    return path == QLatin1String("OEBPS/css/s.css") ? QStringLiteral(".pb{page-break-before:always}") : QString();
  };
  const QString html = QStringLiteral(
      "<?xml version=\"1.0\"?><html><head><title>t</title><link rel=\"stylesheet\" type=\"text/css\" "
      "href=\"../css/s.css\"/></head><body><h2 id=\"c1\">第一章</h2><p>正文，下一章也不截断。</p>"
      "<div class=\"pb\"/><p><img src=\"../images/a%20b.png\"/></p><a name=\"m\"></a><p>尾</p>"
      "<svg><image xlink:href=\"../../../x.jpg\"/></svg></body></html>");
  // The address is a path inside the book, so ../css/s.css resolves to OEBPS/css/s.css and
  // ../images to OEBPS/images.
  Extract(r, QStringLiteral("OEBPS/text/ch1.xhtml"), html, ChapterMode::Epub);
  // Element ids and a name anchors become kLineAnchor lines, and the page-break class becomes an
  // empty kLineBreak. The %20 in the picture path is decoded, and the svg image that climbs above
  // the book root ends as x.jpg. The navigation word does not cut an epub chapter short.
  const QList<ChapterLine> want = {
      {QStringLiteral("c1"), kLineAnchor},
      {QStringLiteral("第一章"), kLineText},
      {QStringLiteral("正文，下一章也不截断。"), kLineText},
      {QString(), kLineBreak},
      {QStringLiteral("OEBPS/images/a b.png"), kLinePicture},
      {QStringLiteral("m"), kLineAnchor},
      {QStringLiteral("尾"), kLineText},
      {QStringLiteral("x.jpg"), kLinePicture},
  };
  EXPECT_EQ(r.out.lines, want);
}

TEST(ChapterText, HostilePagesEnd) {
  // A 100,000-character data: link followed by 20,000 unclosed div, comment and SCRIPT openings
  // must still be processed to the end, keeping the text before them.
  QString huge = QStringLiteral("<body><p>开始</p><a href=\"data:") + QString(100000, QLatin1Char('A')) +
                 QStringLiteral("\">x</a>");
  for (int i = 0; i < 20000; ++i) huge += QStringLiteral("<div><!--<SCRIPT>");
  Extraction r;
  Extract(r, QStringLiteral("http://novel.test/1.html"), huge);
  EXPECT_TRUE(r.out.text.contains(QStringLiteral("开始")));
  // Deep nesting beyond the stack, lists beyond their depth.
  QString deep = QStringLiteral("<body>");
  // Builds 5,000 levels of ul, li and div, then closes them with 6,000 sets of end tags, so more
  // closings than openings arrive; the innermost text must still come through.
  for (int i = 0; i < 5000; ++i) deep += QStringLiteral("<ul><li><div>");
  deep += QStringLiteral("深处");
  for (int i = 0; i < 6000; ++i) deep += QStringLiteral("</li></ul></div>");
  Extraction d;
  Extract(d, QStringLiteral("http://novel.test/2.html"), deep);
  EXPECT_TRUE(d.out.text.contains(QStringLiteral("深处")));
}

TEST(SiteRules, ParsedOnceWithEscapesAndUnknownKindsSkipped) {
  // Four rules are kept: the comment line and the unknown kind are dropped, while both
  // index_rewrite lines are stored even though one is refused when applied.
  const SiteRules rules = SiteRules::Parse(
      "# comment\ncontent_start\tnovel.test\t<div id=\"c\">\\t\nbogus\tx\ty\nforum_host\tclub.test\n"
      "index_rewrite\thttp://novel.test/b/\thttp://novel.test/list/\nindex_rewrite\thttp://evil.test/\tfile:///\n");
  EXPECT_EQ(rules.Rules().size(), 4);
  EXPECT_EQ(rules.First(u"content_start", QStringLiteral("http://www.NOVEL.test/1.html")),
            QStringLiteral("<div id=\"c\">\t"));
  EXPECT_TRUE(IsForumAddress(QStringLiteral("http://club.test/a"), rules));
  // A /bbs/ path marks a forum address even without a forum_host rule for its host.
  EXPECT_TRUE(IsForumAddress(QStringLiteral("http://x.test/bbs/a"), rules));
  EXPECT_FALSE(IsForumAddress(QStringLiteral("http://x.test/a"), rules));
  // The matching prefix is replaced and the trailing slash is dropped.
  EXPECT_EQ(RewriteIndexAddress(QStringLiteral("http://novel.test/b/123/"), rules),
            QStringLiteral("http://novel.test/list/123"));
  // A rewrite that would leave the web is not applied.
  EXPECT_EQ(RewriteIndexAddress(QStringLiteral("http://evil.test/5"), rules), QStringLiteral("http://evil.test/5"));
  // The shipped rules load and use only known kinds.
  EXPECT_FALSE(DefaultSiteRules().Rules().isEmpty());
}

}  // namespace
}  // namespace pelko
