/*
 * Checks LineBreak and MeasureLine against FakeMeasurer widths (ASCII 8 px, other characters 16
 * px) and a few measurers derived from it. A table of single paragraphs fixes the first line and
 * the return value for each rule: marks that may not start or end a line, whole words, surrogate
 * pairs, and the Tibetan, Mongolian and Arabic cut-back points. Randomised rounds then break whole
 * paragraphs by feeding the remainder back in, and check that nothing is lost, that lines fit and
 * that brackets never dangle. Other tests cover the per-character width cache, vertical quote
 * forms and the chars-per-line guess LineBreak leaves in the book.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "platform/QtMeasurer.h"
#include "tests/common/TestUtil.h"

// Lets gtest print QString values as quoted UTF-8 in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pelko {
namespace {

using test::FakeMeasurer;

// Counts the width requests, so that the cache can be seen working.
class CountingMeasurer : public FakeMeasurer {
 public:
  // Each request that reaches the measurer bumps calls, so a width served from the cache shows up
  // as a missing increment.
  int CharAdvance(char16_t c) override {
    ++calls;
    return FakeMeasurer::CharAdvance(c);
  }
  int calls = 0;
};

// Corner brackets are tall, everything else short: shows which form of a
// quote vertical writing measured.
class VerticalMeasurer : public FakeMeasurer {
 public:
  // Returns 30 for the four corner brackets and 5 for everything else, so a total tells which
  // glyphs were measured: two brackets around one other character give 65.
  int CharHeight(char16_t c) override { return QStringView(u"「」『』").contains(QChar(c)) ? 30 : 5; }
};

struct BookWith {
  explicit BookWith(int width, int script = 0, int writingMode = 0) {
    SelectMeasuringFont(book, std::make_shared<FakeMeasurer>());
    book.lineLength = width;
    book.script = script;
    book.writingMode = writingMode;
  }
  ebook book;
};

// One row of kCases: cut is the expected return of LineBreak and line the expected first line;
// rest must hold the remainder of paragraph.
struct BreakCase {
  const char* name;
  int width;
  int script;
  const char16_t* paragraph;
  bool cut;
  const char16_t* line;  // expected first line
};

// FakeMeasurer: ASCII 8 px, everything else 16 px.
const BreakCase kCases[] = {
    {"narrower paragraph stays whole", 80, 0, u"中文中文", false, u"中文中文"},
    {"exactly as wide as the line is cut", 80, 0, u"中文中文中", true, u"中文中文"},
    {"one pixel over still fits", 63, 0, u"中文中文中", true, u"中文中文"},
    {"comma never starts a line", 64, 0, u"一二三四，五", true, u"一二三"},
    {"closing quote never starts a line", 64, 0, u"一二三四”五", true, u"一二三"},
    {"closing bracket moves down with its neighbour", 64, 0, u"一二三四」五", true, u"一二三"},
    {"closing parenthesis never starts a line", 64, 0, u"一二三四）五", true, u"一二三"},
    {"full stop and bracket move together", 64, 0, u"一二三。」五", true, u"一二"},
    {"opening bracket never ends a line", 64, 0, u"一二三「四五", true, u"一二三"},
    {"opening book title mark never ends a line", 64, 0, u"一二三《四五", true, u"一二三"},
    {"vertical closing form never starts a line", 64, 0, u"一二三四﹂五", true, u"一二三"},
    {"vertical opening form never ends a line", 64, 0, u"一二三﹁四五", true, u"一二三"},
    {"a line of marks only is cut anywhere", 50, 0, u"，，，，，，", true, u"，，，"},
    {"English words stay whole", 64, 0, u"hello world", true, u"hello "},
    {"word wider than the line is split", 40, 0, u"abcdefghijkl", true, u"abcd"},
    {"digits stay with letters", 48, 0, u"ab 12345x", true, u"ab "},
    {"CJK breaks between any characters", 48, 0, u"中文中文", true, u"中文中"},
    {"character wider than the line alone", 10, 0, u"中文", true, u"中"},
    {"single too-wide character is not cut", 10, 0, u"中", false, u"中"},
    {"surrogate pair kept together", 30, 0, u"中\U00020000中", true, u"中"},
    {"surrogate pair alone on a line", 40, 0, u"\U00020000\U00020000", true, u"\U00020000"},
    {"Tibetan cut back to the tsheg", 120, 1, u"ཀཀ་ཀཀ་ཀཀཀ", true, u"ཀཀ་ཀཀ་"},
    {"Tibetan without tsheg keeps the best fit", 64, 1, u"ཀཀཀཀཀཀཀཀ", true, u"ཀཀཀཀ"},
    {"Mongolian cut back to the space", 64, 3, u"ᠠᠠ ᠠᠠᠠᠠ", true, u"ᠠᠠ "},
    {"Arabic cut back to the space", 64, 4, u"بب بببب", true, u"بب "},
    {"Latin text in a Tibetan book is not cut back", 40, 1, u"abc defgh", true, u"abc "},
};

class LineBreakTable : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakTable, FirstLine) {
  const BreakCase& c = GetParam();
  for (int guess : {1, 3, 50}) {  // the result must not depend on the guess
    BookWith b(c.width, c.script);
    b.book.charsPerLineGuess = guess;
    const QString p = QString::fromUtf16(c.paragraph);
    QString line, rest;
    EXPECT_EQ(LineBreak(b.book, p, line, rest), c.cut) << "guess " << guess;
    EXPECT_EQ(line, QString::fromUtf16(c.line)) << "guess " << guess;
    // Wherever the cut falls, line and rest together must give back the paragraph unchanged.
    EXPECT_EQ(line + rest, p);
  }
}

// Test names may only hold letters, digits and underscores, so every other character of the row's
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, LineBreakTable, ::testing::ValuesIn(kCases), [](const auto& info) {
  QString n = QString::fromLatin1(info.param.name);
  for (QChar& ch : n)
    if (!ch.isLetterOrNumber()) ch = QLatin1Char('_');
  return n.toStdString();
});

// Breaks random mixes of CJK, Latin, punctuation, a surrogate pair and Tibetan at widths 1 to 119,
// with script and writing mode each 0 or 1.
TEST(LineBreak, RandomParagraphsBreakIntoNonEmptyLinesThatFit) {
  const char16_t* pieces[] = {u"中", u"a", u"b", u" ", u"，", u"。", u"\U00020000", u"'", u"9", u"ཀ", u"་"};
  // Fixed seed: every run tries the same 400 paragraphs, so a failure can be reproduced.
  QRandomGenerator rng(42);
  for (int round = 0; round < 400; ++round) {
    BookWith b(int(rng.bounded(1, 120)), int(rng.bounded(0, 2)), int(rng.bounded(0, 2)));
    QString p;
    const int n = int(rng.bounded(0, 60));
    for (int i = 0; i < n; ++i) p += QString::fromUtf16(pieces[rng.bounded(int(std::size(pieces)))]);
    QString rest = p, line, out;
    QStringList lines;
    int guard = 0;
    // rest is both source and remainder; the loop ends when LineBreak reports no cut, and line
    // then holds the final piece.
    while (LineBreak(b.book, rest, line, rest)) {
      ASSERT_FALSE(line.isEmpty()) << p.toStdString();
      // A line ending on a high surrogate would split a pair across two lines.
      ASSERT_FALSE(line.back().isHighSurrogate()) << p.toStdString();
      ASSERT_LT(++guard, 1000) << "no progress on " << p.toStdString();
      // A line longer than one character fits the width (+1).
      if (line.size() > 2 || (line.size() == 2 && !line[0].isHighSurrogate())) {
        ASSERT_LE(MeasureLine(b.book, line), b.book.lineLength + 1) << p.toStdString();
      }
      out += line;
    }
    // The last, uncut piece; joined to the cut lines it must equal p.
    out += line;
    ASSERT_EQ(out, p);
  }
}

// Text indented with tabs (man pages, program listings): the painter expands
// each tab to the next stop, so a line must fit as it is painted.
TEST(LineBreak, TabbedLinesFitAsThePainterDrawsThem) {
  ebook book;
  // A real Qt measurer with the reader font, so RunAdvance gives the width the painted line takes
  // with its tabs expanded.
  auto measurer = std::make_shared<QtMeasurer>(DefaultReaderFont());
  SelectMeasuringFont(book, measurer);
  book.lineLength = 340;
  QString p = QStringLiteral("\t\t");
  // Two leading tabs, then twelve copies of a CJK phrase each followed by a tab: far wider than
  // 340 px, so several cuts are needed.
  for (int i = 0; i < 12; ++i) p += QStringLiteral("不要忽略以点号开始的条目\t");
  QString rest = p, line;
  int lines = 0;
  while (LineBreak(book, rest, line, rest)) {
    EXPECT_LE(measurer->RunAdvance(line), book.lineLength + 1) << line.toStdString();
    ASSERT_LT(++lines, 200);
  }
  EXPECT_LE(measurer->RunAdvance(line), book.lineLength + 1);
  EXPECT_GT(lines, 3);
}

TEST(MeasureLine, CachesEachCharacterOnceAndClearsOnNewFont) {
  ebook book;
  auto m = std::make_shared<CountingMeasurer>();
  SelectMeasuringFont(book, m);
  // 3 × 16 + 8 = 56 px; the second string, 16 + 8 + 16 = 40 px, uses only characters already seen.
  EXPECT_EQ(MeasureLine(book, u"中中中a"), 56);
  EXPECT_EQ(MeasureLine(book, u"中a中"), 40);
  // Only two distinct characters occur in both strings, so the cache answered the other five
  // requests.
  EXPECT_EQ(m->calls, 2);
  auto fresh = std::make_shared<CountingMeasurer>();
  // A new measuring font drops the cached widths: the fresh measurer is asked again for a
  // character the old one already measured.
  SelectMeasuringFont(book, fresh);
  MeasureLine(book, u"中");
  EXPECT_EQ(fresh->calls, 1);
}

TEST(MeasureLine, ModesAndScripts) {
  ebook book;
  SelectMeasuringFont(book, std::make_shared<VerticalMeasurer>());
  // Vertical writing measures quotes as the corner brackets drawn for them.
  book.writingMode = 1;
  // Both quote styles are measured as corner brackets in vertical mode: 30 + 5 + 30 = 65.
  EXPECT_EQ(MeasureLine(book, u"‘a’"), 65);
  EXPECT_EQ(MeasureLine(book, u"“a”"), 65);
  EXPECT_EQ(MeasureLine(book, u"「a」"), 65);
  // Mongolian columns are measured along the rotated font, as horizontal text.
  book.script = 3;
  // Measured as horizontal advances: 16 for the Mongolian letter and 8 each for the space and the
  // a, 32 in all.
  EXPECT_EQ(MeasureLine(book, u"ᠠ a"), 32);
  book.writingMode = 2;
  EXPECT_EQ(MeasureLine(book, u"abc"), 0);
}

// Columns follow the same bracket rules as lines.
TEST(LineBreak, VerticalColumnsKeepBracketsWithTheirNeighbours) {
  // Each paragraph would fill a 64 px column with four characters; the cut moves back one place so
  // the bracket stays with its neighbour.
  struct Case {
    const char16_t* paragraph;
    const char16_t* column;
  } cases[] = {
      {u"一二三四」五六", u"一二三"},
      {u"一二三「四五六", u"一二三"},
      {u"一二三四﹄五六", u"一二三"},
      {u"一二三﹃四五六", u"一二三"},
  };
  for (const Case& c : cases) {
    BookWith b(64, 0, 1);
    QString line, rest;
    ASSERT_TRUE(LineBreak(b.book, QString::fromUtf16(c.paragraph), line, rest));
    EXPECT_EQ(line, QString::fromUtf16(c.column));
  }
}

// Breaking whole paragraphs: no line starts with a closing bracket or ends
// with an opening one when another cut exists.
TEST(LineBreak, BracketsNeverDangleInRandomChineseText) {
  const char16_t* pieces[] = {u"中", u"文", u"，", u"。", u"「", u"」", u"（", u"）", u"《", u"》", u"“", u"”"};
  QRandomGenerator rng(11);
  for (int round = 0; round < 300; ++round) {
    // Widths from 64 to 399 px: at least four CJK characters per line.
    BookWith b(int(rng.bounded(64, 400)));
    QString p;
    for (int i = 0, n = int(rng.bounded(0, 120)); i < n; ++i) {
      p += u'字';  // one ordinary character next to every mark: a cut always exists
      p += QString::fromUtf16(pieces[rng.bounded(int(std::size(pieces)))]);
    }
    QString rest = p, line;
    bool first = true;
    while (LineBreak(b.book, rest, line, rest)) {
      ASSERT_FALSE(IsOpeningBracket(line.back())) << p.toStdString() << " line " << line.toStdString();
      // The first line starts the paragraph, so only lines beginning after a cut are checked for a
      // leading closing mark.
      if (!first) {
        ASSERT_FALSE(IsClosingBracket(line.front())) << p.toStdString() << " line " << line.toStdString();
      }
      first = false;
    }
    // The leftover piece also begins after a cut, unless no cut happened or it is empty.
    if (!first && !line.isEmpty()) {
      ASSERT_FALSE(IsClosingBracket(line.front())) << p.toStdString() << " line " << line.toStdString();
    }
  }
}

TEST(LineBreak, GuessFollowsTheLastLine) {
  BookWith b(80);
  QString line, rest;
  ASSERT_TRUE(LineBreak(b.book, QStringLiteral("中文中文中文中文"), line, rest));
  // The row "exactly as wide as the line is cut" shows five characters (80 px) do not fit, so the
  // line holds four and the guess becomes 5.
  EXPECT_EQ(b.book.charsPerLineGuess, int(line.size()) + 1);
}

}  // namespace
}  // namespace pelko
