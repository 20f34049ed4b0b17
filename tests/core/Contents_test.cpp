/*
 * Tests for extracting chapter titles into a generated title page and contents list on a single
 * text item. ExtractContents and RunContentsCommand take a regular expression and an optional
 * prompt, then rewrite the book's lines, pageCount and contents. Each test fills one book through
 * AppendParagraph, extracts, and then checks the page arithmetic, the line-to-page jumps
 * (ContentsHitToPage and ContentsEntryPage) and what is left untouched on cancel or failure. A
 * second run needs the prompt's consent before it replaces the existing contents.
 */
#include <gtest/gtest.h>

#include "base/UserPrompt.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Scripted UserPrompt: Ask returns the fixed answer and Input returns the fixed text. Both record
// what was shown in `asked`, so tests can check the exact question or the title and default text.
class AnswerPrompt : public UserPrompt {
 public:
  explicit AnswerPrompt(bool answer, std::optional<QString> input = {}) : answer_(answer), input_(input) {}
  void Message(const QString& m) override { messages.append(m); }
  bool Ask(const QString& q) override {
    asked.append(q);
    return answer_;
  }
  // Logged as "title|initial" so one string checks both the prompt title and the default pattern
  // offered.
  std::optional<QString> Input(const QString& title, const QString&, const QString& initial, bool) override {
    asked.append(title + QLatin1Char('|') + initial);
    return input_;
  }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  QStringList asked, messages;

 private:
  bool answer_;
  std::optional<QString> input_;
};

// Body(n) is 2n characters: Body(3) fits one 10-character line, Body(12) takes 3 lines and
// Body(30) takes 6.
QString Body(int n) { return QStringLiteral("正文").repeated(n); }

// A book of one text item: 10 CJK characters per line, 5 lines per page.
class ContentsTest : public ::testing::Test {
 protected:
  static constexpr int L = 5;
  // pageCount is set from TotalPages so the book starts consistent before extraction rewrites it.
  void Fill(const QStringList& paragraphs) {
    book.measurer = &measurer;
    UseMeasuredLineBreaks(book);
    book.lineLength = 161;
    book.linesPerPage = L;
    book.title = QStringLiteral("测试书");
    for (const QString& p : paragraphs) book.AppendParagraph(p);
    book.pageCount = book.TotalPages();
  }
  QStringList Lines() const { return book.TextItem(0)->Strings(); }
  QString FirstLineOfPage(int page) const { return Lines().value(page * L); }

  test::FakeMeasurer measurer;
  ebook book;
};

TEST_F(ContentsTest, ThreeChaptersGetATitlePageContentsAndWorkingJumps) {
  // Chapter line counts are 1+1+3=5, 1+1+1=3 and 1+6+1=8, padded per chapter to 1, 1 and 2 pages.
  // These are the second values of the contents pairs.
  Fill({"第一章 起", Body(3), Body(12), "第二章 承", Body(2), "", "第三章 转", Body(30), Body(1)});
  ASSERT_EQ(ExtractContents(book, kAutoContentsPattern, nullptr), kContentsDone);
  ASSERT_EQ(book.contents.size(), 3);
  EXPECT_EQ(book.contents[0], qMakePair(QStringLiteral("第一章 起"), 1));
  EXPECT_EQ(book.contents[1], qMakePair(QStringLiteral("第二章 承"), 1));
  EXPECT_EQ(book.contents[2], qMakePair(QStringLiteral("第三章 转"), 2));
  // "", "Contents", "" and three titles: six lines, two pages.
  EXPECT_EQ(book.contentsPages, 2);
  // One title page, then the contents block of six lines needing two 5-line pages, then 1+1+2 body
  // pages.
  EXPECT_EQ(book.pageCount.load(), 1 + 2 + 4);
  EXPECT_EQ(book.TotalPages(), book.pageCount.load());
  EXPECT_EQ(book.lineCounter.load(), book.pageCount * L);
  EXPECT_TRUE(Lines().mid(0, L).join(QString()).contains(QStringLiteral("测试书")));
  EXPECT_EQ(FirstLineOfPage(1), QString());
  EXPECT_EQ(Lines().value(L + 1), QStringLiteral("        Contents"));
  // Clicking each title's line jumps to the page that starts with it.
  for (int entry = 0; entry < 3; ++entry) {
    const int line = L + 3 + entry;
    const int page = ContentsHitToPage(book, line);
    EXPECT_EQ(page, ContentsEntryPage(book, entry));
    EXPECT_EQ(FirstLineOfPage(page), book.contents[entry].first) << entry;
  }
  EXPECT_EQ(ContentsHitToPage(book, L + 1), -1);  // the heading
  EXPECT_EQ(ContentsHitToPage(book, 0), -1);      // the title page
  EXPECT_EQ(ContentsHitToPage(book, L + 7), -1);  // filler after the last title
  EXPECT_EQ(ContentsListing(book), (QStringList{"第一章 起\t1", "第二章 承\t1", "第三章 转\t2"}));
}

TEST_F(ContentsTest, HeadingsAndLongParagraphs) {
  // Two headings in a row: the first gets no pages and jumps with the
  // second.  A long paragraph starting like a heading is body text.
  Fill({"第一章", "第二章 正文", Body(3), Body(2), "第三章" + Body(25), "第四章", Body(4), Body(4)});
  // "第三章"+Body(25) is 53 characters, so it is treated as body text and only three headings are
  // found.
  ASSERT_EQ(ExtractContents(book, kAutoContentsPattern, nullptr), kContentsDone);
  ASSERT_EQ(book.contents.size(), 3);
  EXPECT_EQ(book.contents[0], qMakePair(QStringLiteral("第一章"), 0));
  EXPECT_EQ(book.contents[1].first, QStringLiteral("第二章 正文"));
  EXPECT_EQ(book.contents[2].first, QStringLiteral("第四章"));
  // The first two title lines both resolve to the page where the page-less first chapter's title
  // appears.
  EXPECT_EQ(ContentsHitToPage(book, L + 3), ContentsHitToPage(book, L + 4));
  EXPECT_EQ(FirstLineOfPage(ContentsEntryPage(book, 1)), QStringLiteral("第一章"));

  // Removing the 0-page entry shrinks the contents block to "", heading, "" and two titles: five
  // lines, one page.
  ASSERT_TRUE(DropEmptyChapters(book));
  ASSERT_EQ(book.contents.size(), 2);
  EXPECT_EQ(Lines().value(L + 1), QStringLiteral("    目录[共2章]"));
  EXPECT_EQ(book.contentsPages, 1);
  EXPECT_EQ(book.TotalPages(), book.pageCount.load());
  EXPECT_EQ(FirstLineOfPage(ContentsHitToPage(book, L + 4)), QStringLiteral("第四章"));
  // With no empty chapter left, a second call reports no change.
  EXPECT_FALSE(DropEmptyChapters(book));
}

TEST_F(ContentsTest, SecondRunAsksBeforeReplacing) {
  Fill({"第一章 起", Body(3), Body(3), "第二章 承", Body(8), Body(3)});
  ASSERT_EQ(ExtractContents(book, kAutoContentsPattern, nullptr), kContentsDone);
  const QStringList first = Lines();
  const int pages = book.pageCount;

  AnswerPrompt no(false);
  EXPECT_EQ(ExtractContents(book, kAutoContentsPattern, &no), kContentsCancelled);
  EXPECT_EQ(no.asked, QStringList{QStringLiteral("目录已存在，要删除吗？")});
  EXPECT_EQ(Lines(), first);

  AnswerPrompt yes(true);
  EXPECT_EQ(ExtractContents(book, kManualContentsPattern, &yes), kContentsDone);
  EXPECT_EQ(book.pageCount.load(), pages);
  // The rerun reproduces every line after the title page and the same page count, so replacing
  // contents is idempotent apart from the generated title page.
  EXPECT_EQ(Lines().mid(L), first.mid(L));  // all but the dated title page
  EXPECT_EQ(book.contents.size(), 2);
}

TEST_F(ContentsTest, FailuresLeaveTheBookAlone) {
  Fill({"第一章 起", Body(3), Body(3), "第二章 承", Body(8)});
  const QStringList before = Lines();
  QString error;
  // An unbalanced bracket is reported as a pattern error, distinct from the no-match message
  // below.
  EXPECT_EQ(ExtractContents(book, QStringLiteral("第[一二"), nullptr, &error), kContentsFailed);
  EXPECT_TRUE(error.contains(QStringLiteral("目录正规表达式错误"))) << error.toStdString();
  EXPECT_EQ(ExtractContents(book, QStringLiteral("第[0-9]+节"), nullptr, &error), kContentsFailed);
  EXPECT_EQ(error, QStringLiteral("抽取目录失败！"));
  EXPECT_EQ(Lines(), before);
  EXPECT_EQ(book.contentsPages, 0);
  EXPECT_FALSE(book.hasContents);

  // Not a single text item: a picture page follows.
  book.AppendItem(std::make_shared<TMyPic>());
  // Extraction requires the book to be exactly one text item.
  EXPECT_EQ(ExtractContents(book, kAutoContentsPattern, nullptr, &error), kContentsFailed);
}

TEST_F(ContentsTest, ManualCommandAsksForThePatternAndReportsErrors) {
  Fill({"第1节 起", Body(3), Body(3), "第2节 承", Body(8)});
  AnswerPrompt cancel(true);
  // An Input that returns nothing cancels before any extraction.
  EXPECT_EQ(RunContentsCommand(book, true, cancel), kContentsCancelled);
  EXPECT_EQ(cancel.asked, QStringList{QStringLiteral("请输入章节正规表达式|") + kManualContentsPattern});
  AnswerPrompt invalid(true, QStringLiteral("(第"));
  EXPECT_EQ(RunContentsCommand(book, true, invalid), kContentsFailed);
  ASSERT_EQ(invalid.messages.size(), 1);
  EXPECT_FALSE(book.hasContents);
  AnswerPrompt own(true, QStringLiteral("^第[0-9]+节"));
  EXPECT_EQ(RunContentsCommand(book, true, own), kContentsDone);
  EXPECT_EQ(book.contents.size(), 2);
  // The automatic pattern finds no 章 here: even after the user agreed to
  // replace the contents, the failure keeps the old one.
  const QStringList before = book.TextItem(0)->Strings();
  AnswerPrompt automatic(true);
  // The replacement is asked and accepted, yet a pattern with no matches still fails without
  // touching the book.
  EXPECT_EQ(RunContentsCommand(book, false, automatic), kContentsFailed);
  EXPECT_EQ(automatic.messages, QStringList{QStringLiteral("抽取目录失败！")});
  EXPECT_EQ(book.TextItem(0)->Strings(), before);
  EXPECT_EQ(book.contents.size(), 2);
}

TEST(Contents, HeadingAndTitlePage) {
  EXPECT_EQ(ContentsHeading(12), QStringLiteral("    目录[共12章]"));
  ContentsOptions o;
  o.now = QDateTime(QDate(2024, 5, 1), QTime(8, 30));
  // The title appears indented on the second paragraph; the last paragraph carries the closing
  // notice.
  const QStringList page = TitlePageParagraphs(QStringLiteral("书名"), o);
  EXPECT_EQ(page.value(1), QStringLiteral("    书名"));
  EXPECT_TRUE(page.join('|').contains(QStringLiteral("made by pelko 1.37.887")));
  EXPECT_TRUE(page.last().endsWith(QStringLiteral("如有错误请联系pelko开发者！")));
}

}  // namespace
}  // namespace pelko
