/*
 * Checks layout arithmetic. ComputeGeometry turns window, paper and margin settings into an
 * ebook's page and text rectangles. ComputeLinesPerPage turns that text area and a measurer's
 * sizes into line pitch, lines per page and line length. DetectScript picks the script, and
 * Mongolian forces vertical writing. Expected values are written as the arithmetic they come from.
 */
#include <gtest/gtest.h>

#include "core/Ebook.h"
#include "core/Geometry.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

TEST(ComputeGeometry, FitToWindowTwoPages) {
  ebook book;
  GeometryInput in;
  in.window = QSize(1024, 720);
  in.paperMode = 2;
  in.defaultMargin = 40;
  in.fontPointSize = 16;
  ComputeGeometry(book, in);
  EXPECT_EQ(book.paperWidth, 1024);
  // Each page is half of 1024 wide, less the 40 margin and 5 more.
  EXPECT_EQ(book.textWidth, 1024 / 2 - 40 - 5);
  EXPECT_EQ(book.textHeight, 720 - 88);
  EXPECT_EQ(book.leftTextX, 40);
  EXPECT_EQ(book.rightPageX, 512 + 25);
  EXPECT_EQ(book.verticalLeftX, 512 - 16 - 30);
  EXPECT_EQ(book.verticalRightX, 1024 - 40 - 16 - 10);
  EXPECT_EQ(book.topY, 44);
}

TEST(ComputeGeometry, ScaledPaperShrinksIntoTheWindowAndCentres) {
  ebook book;
  book.margin = 30;  // the book's own margin wins over the default
  GeometryInput in;
  in.window = QSize(800, 600);
  in.paperPicture = QSize(1000, 1000);
  in.scale = 1.2;
  in.singlePage = true;
  in.printing = true;
  ComputeGeometry(book, in);
  // The 1000 by 1000 picture shrinks to fit the 600-pixel window height. Centring it in 800 puts
  // it at x = 100, so the text starts at 100 + 30.
  EXPECT_EQ(book.paperWidth, 600);
  EXPECT_EQ(book.paperHeight, 600);
  EXPECT_EQ(book.textWidth, 600 - 60);
  EXPECT_EQ(book.textHeight, 600 - 456);  // round(380 × 1.2)
  EXPECT_EQ(book.leftTextX, 100 + 30);
  EXPECT_EQ(book.topY, 228);
}

class ZeroMeasurer : public test::FakeMeasurer {
 public:
  int TextHeight(QStringView) override { return 0; }
  int CharAdvance(char16_t) override { return 0; }
};

// Empty, tiny and negative windows with a measurer that returns 0 and negative spacing must still
// give sizes and counts of at least 1.
TEST(ComputeLinesPerPage, DegenerateSizesNeverDivideByZero) {
  for (const QSize window : {QSize(0, 0), QSize(1, 1), QSize(-5, 10)}) {
    for (int writingMode : {0, 1}) {
      ebook book;
      book.writingMode = writingMode;
      GeometryInput in;
      in.window = window;
      in.paperMode = 2;
      ComputeGeometry(book, in);
      EXPECT_GE(book.textWidth, 1);
      EXPECT_GE(book.textHeight, 1);
      ZeroMeasurer m;
      ComputeLinesPerPage(book, QString(), false, -50, -50, m);
      EXPECT_GE(book.linePitch, 1);
      EXPECT_GE(book.linesPerPage, 1);
      EXPECT_GE(book.lineLength, 1);
    }
  }
}

TEST(ComputeLinesPerPage, PitchFromTheFontAndSpacing) {
  ebook book;
  book.textWidth = 400;
  book.textHeight = 600;
  book.linesPerPage = 7;
  test::FakeMeasurer m;  // 20 px lines, CJK 16 px wide
  // Horizontal pitch is the 20-pixel line height plus spacing 5, giving 25; 600 / 25 = 24 lines,
  // each as long as the 400-pixel width.
  ComputeLinesPerPage(book, QStringLiteral("中文"), true, 5, 13, m);
  EXPECT_EQ(book.linePitch, 25);
  EXPECT_EQ(book.linesPerPage, 24);
  EXPECT_EQ(book.previousLinesPerPage, 7);
  EXPECT_EQ(book.lineLength, 400);
  // Mongolian forces vertical writing: columns as wide as the widest character.
  ComputeLinesPerPage(book, QStringLiteral("ᠮᠣᠩᠭᠣᠯ abc"), true, 5, 13, m);
  EXPECT_EQ(book.script, 3);
  EXPECT_EQ(book.writingMode, 1);
  // Vertical pitch is the 16-pixel character width plus spacing 13, giving 29, and each column
  // runs the 600-pixel text height.
  EXPECT_EQ(book.linePitch, 29);
  EXPECT_EQ(book.linesPerPage, 400 / 29);
  EXPECT_EQ(book.lineLength, 600);
}

TEST(DetectScript, Table) {
  const struct {
    const char16_t* text;
    int script;
  } cases[] = {
      {u"", 0},
      {u"plain English é", 0},
      {u"中文中文", 0},
      {u"བོད་ཡིག", 1},
      {u"देवनागरी", 2},
      {u"ᠮᠣᠩᠭᠣᠯ", 3},
      {u"中文中文中文ᠮ", 3},  // any Mongolian wins
      {u"العربية", 4},
      {u"བོ中文中", 0},        // CJK has the top count
      {u"བོད中文中", 1},      // a tie goes to the rarer script
      {u"བོདབོ中文中", 1},
  };
  // Script codes: 0 for Latin or CJK, 1 Tibetan, 2 Devanagari, 3 Mongolian, 4 Arabic.
  for (const auto& c : cases) EXPECT_EQ(DetectScript(QString::fromUtf16(c.text)), c.script) << QString::fromUtf16(c.text).toStdString();
}

}  // namespace
}  // namespace pelko
