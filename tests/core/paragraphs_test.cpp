/*
 * Tests the paragraph commands on an ebook laid out by the fake measurer at four CJK or eight
 * ASCII characters per 64 px line and three lines per page. Reparagraph rejoins hard-wrapped lines
 * into paragraphs; BreakParagraphsInto, FillPage, RebreakParagraph and ReplaceSelection insert or
 * reflow lines inside a TSegment and keep pageCount in step. The remaining tests cover blank-line
 * removal, indenting, picture and text-item editing, cover choice and dropping text. Each TSegment
 * line carries a flag: 1 starts a paragraph, 0 continues the one above. FakePrompt and FakeChooser
 * answer questions and picture choices with preset values and record what they were asked.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/Paragraphs.h"
#include "tests/common/TestUtil.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pelko {
namespace {

// A book with the fake measurer: lines 64 px long (4 CJK or 8 ASCII
// characters), 3 lines per page.
struct Fixture {
  Fixture() {
    SelectMeasuringFont(book, std::make_shared<test::FakeMeasurer>());
    UseMeasuredLineBreaks(book);
    book.lineLength = 64;
    book.textWidth = 64;
    book.linesPerPage = 3;
  }
  // Appends a new text item holding the given lines, each with its paragraph flag, and returns it
  // for inspection.
  std::shared_ptr<TSegment> Text(std::initializer_list<std::pair<const char16_t*, int>> lines) {
    auto item = std::make_shared<TSegment>();
    for (const auto& [s, flag] : lines) item->AddObject(QString::fromUtf16(s), flag);
    book.AppendItem(item);
    return item;
  }
  // A 4 × 2 red picture; the rotation test relies on it being wider than tall.
  std::shared_ptr<TMyPic> Picture(const QString& caption = {}) {
    auto pic = std::make_shared<TMyPic>();
    pic->picture = QImage(4, 2, QImage::Format_ARGB32);
    pic->picture.fill(Qt::red);
    pic->caption = caption;
    book.AppendItem(pic);
    return pic;
  }
  // Items built by hand need this before any command that works from pageCount.
  void Recount() { book.pageCount = book.TotalPages(); }
  ebook book;
};

// Ask records the question and returns answer; Input returns input, empty unless set; both file
// dialogs return an empty path.
class FakePrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { messages << text; }
  bool Ask(const QString& q) override {
    questions << q;
    return answer;
  }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return input; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  QStringList messages, questions;
  bool answer = true;
  std::optional<QString> input;
};

class FakeChooser : public PictureChooser {
 public:
  // Passes each file in previews to the preview callback, if any, then returns chosen.
  QStringList ChoosePictures(bool, const std::function<void(const QString&)>& preview) override {
    for (const QString& f : previews)
      if (preview) preview(f);
    return chosen;
  }
  QStringList previews, chosen;
};

QStringList Lines(std::initializer_list<const char16_t*> l) {
  QStringList out;
  for (const char16_t* s : l) out << QString::fromUtf16(s);
  return out;
}

// ---- re-paragraphing ----------------------------------------------------------

TEST(Reparagraph, HardWrappedChineseJoinsUntilShortLines) {
  const QString full = QString(32, QChar(u'文'));
  QStringList in;
  for (int para = 0; para < 5; ++para) {
    in << QStringLiteral("　　") + QString(30, QChar(u'一')) << full << QString(33, QChar(u'二')) << QStringLiteral("短句。");
  }
  // Each group of four lines ends with a short line that closes the paragraph: five paragraphs,
  // the first keeping its ideographic indent.
  const QStringList out = Reparagraph(in);
  ASSERT_EQ(out.size(), 5);
  EXPECT_EQ(out[0], QStringLiteral("　　") + QString(30, QChar(u'一')) + full + QString(33, QChar(u'二')) + QStringLiteral("短句。"));
}

TEST(Reparagraph, LongLinesLeaveTextUnchanged) {
  QStringList in;
  for (int i = 0; i < 97; ++i) in << QString(40, QChar(u'a'));
  for (int i = 0; i < 3; ++i) in << QString(200, QChar(u'b'));  // 3 % > 2 %
  // Lines this long show the text is not hard-wrapped, so it comes back as it was; an empty list
  // stays empty.
  EXPECT_EQ(Reparagraph(in), in);
  EXPECT_TRUE(Reparagraph({}).isEmpty());
}

TEST(Reparagraph, NumberedItemStartsNewParagraph) {
  QStringList in;
  for (int i = 0; i < 6; ++i) in << QString(29, QChar(u'字')) + QStringLiteral("。");
  in << QStringLiteral("一、") + QString(27, QChar(u'条')) + QStringLiteral("。");
  in << QStringLiteral("1、") + QString(28, QChar(u'款'));
  in << QStringLiteral("结束");
  const QStringList out = Reparagraph(in);
  // The numbered lines "一、" and "1、" each begin a new paragraph even after a full line; 结束 joins
  // the third.
  ASSERT_EQ(out.size(), 3);
  EXPECT_TRUE(out[1].startsWith(QStringLiteral("一、")));
  EXPECT_TRUE(out[2].startsWith(QStringLiteral("1、")));
}

TEST(Reparagraph, ChineseJoinDropsIndentEnglishKeepsIt) {
  QStringList zh, en;
  const QString a(30, QChar(u'中')), b(29, QChar(u'文'));
  for (int i = 0; i < 4; ++i) zh << a << QStringLiteral(" ") + b;
  zh << QStringLiteral("完结");
  // The Chinese lines join with nothing between them and the one-space indents removed.
  EXPECT_EQ(Reparagraph(zh), QStringList{a + b + a + b + a + b + a + b + QStringLiteral("完结")});
  const QString x(30, QChar(u'x')), y = QStringLiteral(" y") + QString(28, QChar(u'z'));
  for (int i = 0; i < 4; ++i) en << x << y;
  en << QStringLiteral("end");
  // The indented lines keep their space; the others get the one the wrap
  // took away.
  EXPECT_EQ(Reparagraph(en), QStringList{x + y + " " + x + y + " " + x + y + " " + x + y + " end"});
}

// Hard-wrapped English prose comes back as sentences with a space at every
// join; mixed lines join Latin to CJK without one; a hyphenated word stays
// joined.
TEST(Reparagraph, LatinJoinsWithASpaceCjkWithout) {
  const QStringList prose = {
      QStringLiteral("The quick brown fox jumps over the lazy dog and"),
      QStringLiteral("the dog sleeps on in the warm afternoon sun, as"),
      QStringLiteral("dogs do when the day is long and the well-kno-"),
      QStringLiteral("wn fox has gone back into the woods behind the"),
      QStringLiteral("farm where the old miller used to keep his mule."),
      QString(),
  };
  QStringList in;
  // Six copies of the prose block, each ended by an empty line.
  for (int i = 0; i < 6; ++i) in += prose;
  const QStringList out = Reparagraph(in);
  ASSERT_GE(out.size(), 1);
  // Every join adds one space, except after "well-kno-", where the hyphen joins "wn" directly.
  EXPECT_EQ(out[0], QStringLiteral("The quick brown fox jumps over the lazy dog and the dog sleeps on in the warm "
                                   "afternoon sun, as dogs do when the day is long and the well-kno-wn fox has gone "
                                   "back into the woods behind the farm where the old miller used to keep his mule."));
  const QStringList mixed = {
      QStringLiteral("他在终端里输入命令，然后按下回车键，屏幕上出现了Linux"),
      QStringLiteral("系统的提示符，他又输入了第二条命令，看着输出一行一行滚过"),
      QStringLiteral("去直到最后一行写着done。"),
  };
  QStringList in2;
  for (int i = 0; i < 5; ++i) in2 << mixed << QString();
  // Joins between CJK and Latin, such as "Linux" then "系统", add no space.
  EXPECT_EQ(Reparagraph(in2).first(), mixed.join(QString()));
}

// ---- breaking into items ------------------------------------------------------

TEST(BreakParagraphsInto, PadsToWholePagesAndFlagsParagraphs) {
  Fixture f;
  auto item = f.Text({{u"x", 1}});
  EXPECT_EQ(BreakParagraphsInto(f.book, Lines({u"中文中文中文", u"", u"好"}), *item, 0), 2);
  EXPECT_EQ(item->Strings(), Lines({u"中文中文", u"中文", u"", u"好", u"", u"", u"x"}));
  // Only the wrapped continuation has flag 0; the padding lines each count as a paragraph start.
  const QVector<qintptr> flags = {1, 0, 1, 1, 1, 1, 1};
  for (int i = 0; i < flags.size(); ++i) EXPECT_EQ(item->GetObject(i), flags[i]) << i;
}

TEST(FillPage, ExactlyOnePageAtTheStart) {
  Fixture f;
  auto item = f.Text({{u"body", 1}});
  // Only one page is filled: ten characters wrap as 4, 4 and 2, and "more" is left out because the
  // page is full.
  FillPage(f.book, Lines({u"中文中文中文中文中文", u"more"}), *item);
  EXPECT_EQ(item->Strings(), Lines({u"中文中文", u"中文中文", u"中文", u"body"}));
  FillPage(f.book, Lines({u"t"}), *item);
  // A short paragraph is padded with two empty lines to complete its page.
  EXPECT_EQ(item->Strings().mid(0, 3), Lines({u"t", u"", u""}));
}

TEST(RebreakParagraph, ReflowsInPlaceAndCorrectsPages) {
  Fixture f;
  auto item = f.Text({{u"a", 1}, {u"中文中文中文中文中", 1}, {u"b", 1}});
  f.Recount();
  ASSERT_EQ(f.book.pageCount, 1);
  RebreakParagraph(f.book, *item, 1);
  EXPECT_EQ(item->Strings(), Lines({u"a", u"中文中文", u"中文中文", u"中", u"b"}));
  EXPECT_EQ(f.book.pageCount, 2);
  EXPECT_FALSE(f.book.measuringActive);
}

TEST(ReplaceSelection, SplicesTextWithLineBreaksAcrossParagraphs) {
  Fixture f;
  auto item = f.Text({{u"abcdefgh", 1}, {u"ij", 0}, {u"klm", 1}});
  f.Recount();
  f.book.selection = {true, 0, 2, 2, 1, {}};  // from "c" to before "l"
  // The selected text is removed and the newlines in the inserted text split it into paragraphs,
  // with "lm" staying on as the last.
  ReplaceSelection(f.book, *item, QStringLiteral("X\nYY\n"), true);
  EXPECT_EQ(JoinParagraphs(*item, 0, item->Count() - 1), Lines({u"abX", u"YY", u"lm"}));
  // The selection ends at the start of "lm", just after the inserted text.
  EXPECT_EQ(f.book.selection.firstLine, 2);
  EXPECT_EQ(f.book.selection.firstChar, 0);
  EXPECT_EQ(f.book.pageCount, 1);
}

TEST(ReplaceSelection, GrowingByPagesMovesTheViewEvenly) {
  Fixture f;
  auto item = f.Text({{u"ab", 1}});
  f.Recount();
  f.book.selection = {false, 0, 0, 1, 1, {}};
  ReplaceSelection(f.book, *item, QStringLiteral("1\n2\n3\n4\n5\n6\n"), true);  // 8 lines: 3 pages
  EXPECT_EQ(f.book.pageCount, 3);
  // The view moves forward by the two pages gained.
  EXPECT_EQ(f.book.currentPage, 2);  // 2 pages gained
  EXPECT_EQ(f.book.selection.firstLine, 6);
}

// ---- clean-up commands --------------------------------------------------------

TEST(DeleteBlankLines, KeepsFrontAndParagraphStarts) {
  Fixture f;
  f.book.sourceUrl = QStringLiteral("http://x");
  f.book.contentsPages = 1;
  // Title page and contents page (2 × 3 lines) stay untouched.
  auto first = f.Text({{u"title", 1}, {u"", 1}, {u"", 1}, {u"", 1}, {u"目录", 1}, {u"  ", 1},
                       {u"a", 1}, {u"", 1}, {u"   ", 1}, {u"b", 0}, {u"c", 1}});
  f.Picture();
  auto second = f.Text({{u" ", 1}});
  f.book.currentPage = 4;
  DeleteBlankLines(f.book);
  // Empty and blank-only lines in the body are removed, while "  " on the contents page stays.
  EXPECT_EQ(first->Strings(), Lines({u"title", u"", u"", u"", u"目录", u"  ", u"a", u"b", u"c"}));
  // "b" continued a paragraph whose first line was blank: it now starts it
  // instead of joining "a".
  EXPECT_EQ(JoinParagraphs(*first, 6, 8), Lines({u"a", u"b", u"c"}));
  EXPECT_EQ(second->Count(), 1);
  // Nine lines make three pages, plus the picture page and the last item's page.
  EXPECT_EQ(f.book.pageCount, 3 + 1 + 1);
  EXPECT_EQ(f.book.lineCounter, 15);
  // The view moves from page 4 to page 0.
  EXPECT_EQ(f.book.currentPage, 0);
}

TEST(AutoIndent, FourAsciiSpacesExactly) {
  Fixture f;
  f.book.lineLength = 200;
  auto item = f.Text({{u"    kept", 1}, {u"\u3000\u3000全角 ", 1}, {u"  two", 1}, {u"", 1}, {u"\u3000", 1}});
  AutoIndent(f.book);
  // Full-width and short ASCII indents become exactly four ASCII spaces and a trailing space is
  // dropped; the empty line and the lone full-width space stay, and the item grows to six lines,
  // two pages.
  EXPECT_EQ(item->Strings(), Lines({u"    kept", u"    全角", u"    two", u"", u"\u3000", u""}));
  EXPECT_EQ(f.book.pageCount, 2);
}

TEST(DeletePicture, MergesTheTextAroundIt) {
  Fixture f;
  auto a = f.Text({{u"a1", 1}, {u"a2", 1}});
  f.Picture();
  auto b = f.Text({{u"b1", 1}, {u"b2", 0}});
  f.Recount();
  ASSERT_EQ(f.book.pageCount, 3);
  // Deleting the picture at page 1 appends the item after it to the one before.
  ASSERT_TRUE(DeletePicture(f.book, 1, true, false));
  ASSERT_EQ(f.book.ItemCount(), 1);
  EXPECT_EQ(a->Strings(), Lines({u"a1", u"a2", u"b1", u"b2"}));
  // b2 keeps flag 0 and still continues b1.
  EXPECT_EQ(a->GetObject(3), 0);
  EXPECT_EQ(f.book.pageCount, 2);
  EXPECT_EQ(f.book.currentTextItem, a);
  EXPECT_FALSE(DeletePicture(f.book, 0, true, false));  // a text page
}

TEST(DeletePicture, LastPageStepsBackToThePreviousSpread) {
  Fixture f;
  f.Text({{u"a", 1}});
  f.Picture();
  f.Picture();
  f.Recount();
  f.book.currentPage = 2;
  f.book.lineCounter = 9;
  ASSERT_TRUE(DeletePicture(f.book, 2, true, true));
  // Deleting the last page moves the view from page 2 to 0, and lineCounter drops by one page of
  // three lines.
  EXPECT_EQ(f.book.currentPage, 0);
  EXPECT_EQ(f.book.lineCounter, 6);
  EXPECT_EQ(f.book.pageCount, 2);
}

TEST(TextItems, InsertAtPictureSpreadAndDeleteAfterAsking) {
  Fixture f;
  EXPECT_TRUE(InsertTextItem(f.book, true));  // empty book: page 0
  EXPECT_EQ(f.book.pageCount, 1);
  EXPECT_TRUE(f.book.pageParity);
  EXPECT_FALSE(InsertTextItem(f.book, true));  // a text page is shown
  f.book.DeleteItem(0, true);
  f.Picture();
  f.Picture();
  f.Recount();
  // With two pictures the new text item goes in at index 1, adding a page.
  ASSERT_TRUE(InsertTextItem(f.book, true));
  EXPECT_TRUE(f.book.TextItem(1) != nullptr);
  EXPECT_EQ(f.book.pageCount, 3);

  FakePrompt prompt;
  prompt.answer = false;
  // A refused confirmation leaves the item in place.
  EXPECT_FALSE(DeleteTextItem(f.book, 1, prompt));
  prompt.answer = true;
  EXPECT_FALSE(DeleteTextItem(f.book, 0, prompt));  // a picture
  EXPECT_TRUE(DeleteTextItem(f.book, 1, prompt));
  EXPECT_EQ(f.book.pageCount, 2);
  EXPECT_EQ(prompt.questions.first(), QStringLiteral("真的要删除吗？不能恢复哦！"));
}

TEST(Pictures, CaptionsMoveEarlierAlongTheRun) {
  Fixture f;
  f.Picture(QStringLiteral("one"));
  f.Picture(QStringLiteral("two"));
  f.Picture(QStringLiteral("three"));
  f.Text({{u"t", 1}});
  // Each picture of the run takes the next one's caption; the last gets an empty caption, and the
  // text item ends the run.
  EXPECT_TRUE(MoveCaptionsEarlier(f.book, 0));
  EXPECT_EQ(f.book.PictureItem(0)->caption, QStringLiteral("two"));
  EXPECT_EQ(f.book.PictureItem(1)->caption, QStringLiteral("three"));
  EXPECT_TRUE(f.book.PictureItem(2)->caption.isEmpty());
  EXPECT_FALSE(MoveCaptionsEarlier(f.book, 2));  // a run of one
}

TEST(Pictures, RotateTurnsCounterClockwise) {
  Fixture f;
  auto pic = f.Picture();
  pic->picture.setPixelColor(3, 0, Qt::blue);  // top-right corner
  ASSERT_TRUE(RotatePicture(f.book, 0));
  EXPECT_EQ(pic->picture.size(), QSize(2, 4));
  // The top-right pixel ends at the top left, so the turn is counter-clockwise and the 4 × 2 image
  // becomes 2 × 4.
  EXPECT_EQ(pic->picture.pixelColor(0, 0), QColor(Qt::blue));  // now top-left
  RotateAllPictures(f.book);
  RotateAllPictures(f.book);
  // Two turns of the whole book leave rotation at 180.
  EXPECT_EQ(f.book.rotation, 180);
}

TEST(Pictures, VideoAddressNeedsAnEmbeddedPlayerExtension) {
  Fixture f;
  FakePrompt prompt;
  prompt.input = QStringLiteral("http://v.example/clip.TXT");
  // An address without a video extension is refused; the check ignores case and the query string.
  EXPECT_FALSE(InsertVideoAddress(f.book, 0, prompt));
  prompt.input = QStringLiteral("http://v.example/clip.MP4?x=1");
  ASSERT_TRUE(InsertVideoAddress(f.book, -1, prompt));
  auto pic = f.book.PictureItem(0);
  ASSERT_TRUE(pic);
  // The new item is a picture item with videoFlag -1 and no image, taking one page.
  EXPECT_EQ(pic->videoFlag, -1);
  EXPECT_TRUE(pic->picture.isNull());
  EXPECT_EQ(f.book.pageCount, 1);
}

TEST(Pictures, CoverPreviewIsUndoneOnCancel) {
  QTemporaryDir dir;
  QImage a(3, 3, QImage::Format_RGB32), b(5, 5, QImage::Format_RGB32);
  a.fill(Qt::green);
  b.fill(Qt::blue);
  const QString pa = dir.filePath(QStringLiteral("a.png")), pb = dir.filePath(QStringLiteral("b.png"));
  ASSERT_TRUE(a.save(pa) && b.save(pb));
  Fixture f;
  f.book.cover = a;
  FakeChooser chooser;
  chooser.previews = {pb};
  int repaints = 0;
  // Previewing b repaints once and is undone when nothing is chosen, so the cover stays 3 × 3.
  EXPECT_FALSE(PickCover(f.book, chooser, [&] { ++repaints; }));
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(f.book.cover.size(), QSize(3, 3));
  chooser.chosen = {pb};
  EXPECT_TRUE(PickCover(f.book, chooser));
  EXPECT_EQ(f.book.cover.size(), QSize(5, 5));
  // Picking a cover sets currentPage to -1.
  EXPECT_EQ(f.book.currentPage, -1);

  bool newBook = false;
  chooser.chosen = {pa, pb};
  // The callback runs, and the album gets one picture item per chosen file, in order.
  ASSERT_TRUE(MakePhotoAlbum(f.book, chooser, [&] { newBook = true; }));
  EXPECT_TRUE(newBook);
  EXPECT_EQ(f.book.ItemCount(), 2);
  EXPECT_EQ(f.book.PictureItem(1)->picture.size(), QSize(5, 5));
}

TEST(DropAllText, LeavesPictures) {
  Fixture f;
  f.Text({{u"a", 1}});
  f.Picture();
  f.Text({{u"b", 1}});
  f.book.isEpub = true;
  DropAllText(f.book);
  EXPECT_EQ(f.book.ItemCount(), 1);
  EXPECT_EQ(f.book.pageCount, 1);
  // Only the picture remains: one page, counted as three lines, and isEpub is cleared.
  EXPECT_EQ(f.book.lineCounter, 3);
  EXPECT_FALSE(f.book.isEpub);
}

}  // namespace
}  // namespace pelko
