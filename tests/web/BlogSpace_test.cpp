// Blog spaces read whole (their entries become the chapters of a book that
// needs no further fetch), and sites whose story text lives in a text file
// or a JSON answer.
#include <gtest/gtest.h>

#include "core/Ebook.h"
#include "tests/common/FixtureServer.h"
#include "web/ChapterIndex.h"
#include "web/DownloadThread.h"
#include "web/SiteRules.h"
#include "web/WebBookUpdate.h"

namespace pelko {
namespace {

using test::FixtureServer;

// A blog space: a header with navigation, the entries (newest first), then
// a sidebar of links that looks like entries but is not.
QString BlogPage(const QStringList& entryIds) {
  QString html = QStringLiteral(
      "<html><head><title>博文_听雨小记_空间</title></head><body>"
      "<div class=\"nav\"><a href=\"/space/\">首页</a> <a href=\"/space/album\">相册</a></div>"
      "<div id=\"entries\">");
  for (const QString& id : entryIds) {
    html += QStringLiteral(
                "<div class=\"entry\"><h2><a href=\"/space/blog/%1.html\">第%1篇 山居</a></h2>"
                "<div class=\"date\">2026-12-0%1 08:00</div>"
                "<p>山里的第%1个早晨，雾从谷底慢慢升起来。</p><p>窗外有鸟，第%1次听见。</p>"
                "<div class=\"tags\">标签：山居 随笔</div></div>")
                .arg(id);
  }
  html += QStringLiteral(
      "</div><div id=\"sidebar\"><a href=\"/space/blog/9.html\">旧文一篇</a>"
      "<a href=\"/space/blog/8.html\">旧文两篇</a></div></body></html>");
  return html;
}

const SiteRules& BlogRules() {
  static const SiteRules rules = SiteRules::Parse(
      "blog_space\t127.0.0.1\t<div id=\"entries\">\t<div class=\"entry\">\t<div id=\"sidebar\">\n");
  return rules;
}

QString Text(const QList<ChapterLine>& lines) {
  QStringList t;
  for (const ChapterLine& l : lines)
    if (l.kind == kLineText) t.append(l.text);
  return t.join(QLatin1Char('\n'));
}

TEST(BlogSpace, EntriesAreReadWholeFromTheSpacePage) {
  const QString page = QStringLiteral("http://127.0.0.1:8/space/");
  const QList<BlogEntry> entries = ReadBlogSpace(page, BlogPage({"3", "2", "1"}), BlogRules());
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[0].title, QStringLiteral("第3篇 山居"));
  EXPECT_EQ(entries[0].address, QStringLiteral("http://127.0.0.1:8/space/blog/3.html"));
  const QString text = Text(entries[0].lines);
  // The entry with its date and tags lines, and nothing of the page around it.
  for (const char* part : {"山居", "2026-12-03 08:00", "第3个早晨", "第3次听见", "标签：山居 随笔"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
  for (const char* part : {"第2个早晨", "旧文", "相册"})
    EXPECT_FALSE(text.contains(QString::fromUtf8(part))) << part;

  // Without a rule, or without the start marker, the page is no blog space.
  EXPECT_TRUE(ReadBlogSpace(QStringLiteral("http://other.test/space/"), BlogPage({"1"}), BlogRules()).isEmpty());
  EXPECT_TRUE(ReadBlogSpace(page, QStringLiteral("<div class=\"entry\">x</div>"), BlogRules()).isEmpty());
  // An entry without a link keeps its first line as title and gets an
  // address of its own; a second entry with the same link is dropped.
  const QString odd = QStringLiteral(
      "<div id=\"entries\"><div class=\"entry\"><p>没有链接的短文</p></div>"
      "<div class=\"entry\"><a href=\"/b/1.html\">一</a></div><div class=\"entry\"><a href=\"/b/1.html\">一</a></div>");
  const QList<BlogEntry> two = ReadBlogSpace(page, odd, BlogRules());
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0].title, QStringLiteral("没有链接的短文"));
  EXPECT_EQ(two[0].address, page + QStringLiteral("#entry1"));
}

// A book whose title page and one contents page are laid out.
void FrontPages(ebook& book) {
  book.linesPerPage = 4;
  for (int i = 0; i < 8; ++i) book.AppendParagraph(i == 0 ? QStringLiteral("听雨小记") : QString());
}

TEST(BlogSpace, EntriesBecomeChaptersAndAnUpdateAddsOnlyNewOnes) {
  FixtureServer server;
  QStringList ids{"2", "1"};
  server.On(QStringLiteral("/space/"), [&](const FixtureServer::Request&) {
    return FixtureServer::Answer(200, BlogPage(ids).toUtf8(), "Content-Type: text/html; charset=utf-8");
  });
  auto entryRequests = [&] {
    int n = 0;
    for (const auto& r : server.Log()) n += r.path != "/space/";
    return n;
  };
  const QString address = server.Url(QStringLiteral("/space/"));
  const IndexFetch index = FetchChapterIndex(address, {}, -1, false, &BlogRules());
  ASSERT_TRUE(index.ok);
  EXPECT_EQ(index.index.bookTitle, QStringLiteral("听雨小记"));
  ASSERT_EQ(index.Chapters().size(), 2);
  EXPECT_EQ(index.blogEntries.size(), 2);

  ebook book;
  FrontPages(book);
  auto options = TDownloadThread::Options::ForBook(index.address, index.index.bookTitle, index.Chapters(), 0);
  options.blogEntries = index.blogEntries;
  auto thread = CreateDownloadThread(book, options);
  ASSERT_TRUE(dynamic_cast<TMsnDownloadThread*>(thread.get()));
  thread->Resume();
  thread->Wait();
  EXPECT_EQ(thread->fetchedCount, 2);
  EXPECT_EQ(entryRequests(), 0);  // nothing beyond the space page
  ASSERT_EQ(book.contents.size(), 2);
  EXPECT_EQ(book.contents[0].first, QStringLiteral("第2篇 山居"));
  for (const auto& c : book.contents) EXPECT_GT(c.second, 0);
  EXPECT_EQ(book.webChapterCount, 2);
  EXPECT_EQ(book.chapterAddresses.size(), 2);
  QString all;
  for (const auto& item : book.Items())
    if (auto text = std::dynamic_pointer_cast<TSegment>(item)) all += text->Lock()->strings.toStringList().join(QString());
  EXPECT_TRUE(all.contains(QStringLiteral("第1个早晨")));

  // Two newer entries appear at the top: only they are new, and the update
  // appends only them.
  ids = QStringList{"4", "3", "2", "1"};
  const IndexFetch again = FetchChapterIndex(address, {}, -1, false, &BlogRules());
  const UpdatePlan plan = PlanUpdate(book, again.Chapters());
  EXPECT_EQ(plan.fresh, 2);
  ASSERT_EQ(plan.startIndex, 2);
  auto more = TDownloadThread::Options::ForBook(again.address, book.title, plan.chapters, plan.startIndex);
  more.blogEntries = again.blogEntries;
  auto update = CreateDownloadThread(book, more);
  update->Resume();
  update->Wait();
  EXPECT_EQ(update->fetchedCount, 2);
  ASSERT_EQ(book.contents.size(), 4);
  EXPECT_EQ(book.contents[2].first, QStringLiteral("第4篇 山居"));
  EXPECT_EQ(book.contents[3].first, QStringLiteral("第3篇 山居"));
  EXPECT_EQ(entryRequests(), 0);
}

TEST(SiteText, StoryTextFromATextFileOrAJsonAnswer) {
  FixtureServer server;
  server.On(QStringLiteral("/files/novel/1/98/98.txt"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(
        200, QStringLiteral("document.write('&nbsp;&nbsp;雨落在青石上。<br><br>&nbsp;&nbsp;他推门出去。');").toUtf8(),
        "Content-Type: text/plain; charset=utf-8");
  });
  QByteArray posted;
  server.On(QStringLiteral("/ajax/chapter"), [&](const FixtureServer::Request& r) {
    posted = r.body;
    return FixtureServer::Answer(
        200, QByteArray(R"({"code":0,"data":{"title":"x","content":"风停了。<br/>灯还亮着。\r\n夜深了。"}})"),
        "Content-Type: application/json");
  });
  const QString rules = QStringLiteral(
                            "text_file\t/read/12456/\taddress\t%1\tnovel\n"
                            "json_text\t/api/\t/ajax/chapter\tid={n}&page={f}\n")
                            .arg(server.Url(QStringLiteral("/files")));
  const SiteRules parsed = SiteRules::Parse(rules.toUtf8());
  const QString wrapper = QStringLiteral(
      "<html><head><title>第九十八章 雨夜</title></head><body><h1>第九十八章 雨夜</h1>"
      "<div id=\"content\"></div><a href=\"99.html\">下一章</a></body></html>");
  const struct {
    const char* path;
    QStringList story;
  } cases[] = {
      // n = 98, the address's last number: novel/1/98/ + the file name + ".txt".
      {"/read/12456/98.html", {"雨落在青石上。", "他推门出去。"}},
      {"/api/book/77001.html", {"风停了。", "灯还亮着。", "夜深了。"}},
  };
  for (const auto& c : cases) {
    ExtractionContext ctx;
    ctx.rules = &parsed;
    ChapterOutput out;
    QString title = QStringLiteral("第九十八章 雨夜");
    ExtractChapterText(ChapterMode::Chapter, server.Url(QString::fromLatin1(c.path)), title, wrapper, out, ctx);
    const QString text = ChapterPlainLines(out);
    EXPECT_TRUE(text.contains(QStringLiteral("第九十八章 雨夜"))) << text.toStdString();
    for (const QString& s : c.story) EXPECT_TRUE(text.contains(s)) << c.path << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("下一章"))) << text.toStdString();
  }
  EXPECT_EQ(posted, QByteArray("id=77001&page=77001"));

  // Where the file is missing the page is read as it stands.
  ExtractionContext ctx;
  ctx.rules = &parsed;
  ChapterOutput out;
  QString title = QStringLiteral("第九十八章 雨夜");
  ExtractChapterText(ChapterMode::Chapter, server.Url(QStringLiteral("/read/12456/97.html")), title, wrapper, out, ctx);
  EXPECT_TRUE(ChapterPlainLines(out).contains(QStringLiteral("第九十八章 雨夜")));
}

TEST(SiteText, RuleNumbersAndTemplates) {
  EXPECT_EQ(RuleNumber(QStringLiteral("address"), QStringLiteral("http://a.test/b/12/3456.html"), {}), 3456);
  EXPECT_EQ(RuleNumber(QStringLiteral("address"), QStringLiteral("http://a.test/b/12/x.html?id=5"), {}), 12);
  EXPECT_EQ(RuleNumber(QStringLiteral("address"), QStringLiteral("http://a.test/b/"), {}), -1);
  // A digit run longer than a number keeps its last 18 digits.
  EXPECT_EQ(RuleNumber(QStringLiteral("address"), QStringLiteral("http://a.test/") + QString(40, u'9'), {}),
            999999999999999999LL);
  EXPECT_EQ(RuleNumber(QStringLiteral("loadText("), {}, QStringLiteral("x; loadText( 2041, 'a'); y(7)")), 2041);
  EXPECT_EQ(RuleNumber(QStringLiteral("loadText("), {}, QStringLiteral("loadText('abc'") + QString(60, u' ') + "9"), -1);
  EXPECT_EQ(FillRuleTemplate(QStringLiteral("novel/{g}/{r}/{f}.txt"), 2041, QStringLiteral("http://a/b/77.html")),
            QStringLiteral("novel/3/41/77.txt"));
  EXPECT_EQ(JsonContentText(R"({"content":"a<BR>b"})"), QStringLiteral("a\nb"));
  EXPECT_EQ(JsonContentText(R"([{"x":{"content":"deep"}}])"), QStringLiteral("deep"));
  EXPECT_TRUE(JsonContentText("not json").isEmpty());
  EXPECT_TRUE(JsonContentText(R"({"content":7})").isEmpty());
}

}  // namespace
}  // namespace pelko
