// Editing the lines of a text item, hit-testing and the caret.
#include <gtest/gtest.h>

#include <QPainter>

#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "view/PageRenderer.h"
#include "view/ReaderView.h"
#include "view/TextEditor.h"

namespace pelko {
namespace {

struct Line {
  QString text;
  qintptr flag;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(const TSegment& seg) {
  std::vector<Line> out;
  for (int i = 0; i < seg.Count(); ++i) out.push_back({seg.Get(i), seg.GetObject(i)});
  return out;
}

void Fill(TSegment& seg, std::initializer_list<Line> lines) {
  seg.Clear();
  for (const Line& l : lines) seg.AddObject(l.text, l.flag);
}

TEST(TextEdit, InsertSplitAndJoin) {
  TSegment seg;
  Fill(seg, {{"abcd", 1}, {"ef", 0}});
  EXPECT_EQ(TextEdit::Insert(seg, {0, 2}, "X"), (Caret{0, 3}));
  EXPECT_EQ(seg.Get(0), "abXcd");

  // Enter: the rest of the line becomes a new paragraph below.
  EXPECT_EQ(TextEdit::SplitLine(seg, {0, 3}), (Caret{1, 0}));
  EXPECT_EQ(Lines(seg), (std::vector<Line>{{"abX", 1}, {"cd", 1}, {"ef", 0}}));

  // Backspace at column 0 joins with the line above, caret at the old end.
  EXPECT_EQ(TextEdit::Backspace(seg, {1, 0}), (Caret{0, 3}));
  EXPECT_EQ(Lines(seg), (std::vector<Line>{{"abXcd", 1}, {"ef", 0}}));

  // Delete at the end of a line pulls the next line up.
  EXPECT_EQ(TextEdit::DeleteForward(seg, {0, 5}), (Caret{0, 5}));
  EXPECT_EQ(Lines(seg), (std::vector<Line>{{"abXcdef", 1}}));

  // Nothing before the first character, nothing after the last.
  EXPECT_FALSE(TextEdit::Backspace(seg, {0, 0}));
  EXPECT_FALSE(TextEdit::DeleteForward(seg, {0, 7}));
  EXPECT_EQ(Lines(seg), (std::vector<Line>{{"abXcdef", 1}}));
}

TEST(TextEdit, PastedLinesBecomeParagraphs) {
  TSegment seg;
  Fill(seg, {{"headtail", 1}});
  EXPECT_EQ(TextEdit::Insert(seg, {0, 4}, "1\r\n2\n3"), (Caret{2, 1}));
  EXPECT_EQ(Lines(seg), (std::vector<Line>{{"head1", 1}, {"2", 1}, {"3tail", 1}}));
}

TEST(TextEdit, DeleteRangeAcrossLines) {
  TSegment seg;
  Fill(seg, {{"0123", 1}, {"abcd", 0}, {"wxyz", 1}});
  EXPECT_EQ(TextEdit::DeleteRange(seg, {0, 2, 2, 1}), (Caret{0, 2}));
  EXPECT_EQ(Lines(seg), (std::vector<Line>{{"01xyz", 1}}));
  EXPECT_FALSE(TextEdit::DeleteRange(seg, {0, 3, 0, 3}));  // empty
}

TEST(TextEdit, InvalidCaretLeavesTheItemAsItWas) {
  TSegment seg;
  Fill(seg, {{"ab", 1}});
  const auto before = Lines(seg);
  EXPECT_FALSE(TextEdit::Insert(seg, {3, 0}, "x"));
  EXPECT_FALSE(TextEdit::SplitLine(seg, {0, 9}));
  EXPECT_FALSE(TextEdit::Backspace(seg, {-1, 0}));
  EXPECT_EQ(Lines(seg), before);
}

TEST(TextEdit, CaretMotion) {
  TSegment seg;
  Fill(seg, {{"ab", 1}, {"", 1}, {"cdef", 0}});
  EXPECT_EQ(TextEdit::Right(seg, {0, 2}), (Caret{1, 0}));
  EXPECT_EQ(TextEdit::Left(seg, {2, 0}), (Caret{1, 0}));
  EXPECT_EQ(TextEdit::Left(seg, {1, 0}), (Caret{0, 2}));
  EXPECT_EQ(TextEdit::LineEnd(seg, {2, 1}), (Caret{2, 4}));
  EXPECT_EQ(TextEdit::LineDown(seg, {0, 2}), (Caret{1, 0}));
  EXPECT_EQ(TextEdit::LineUp(seg, {0, 1}), (Caret{0, 1}));
  EXPECT_EQ(TextEdit::Right(seg, {2, 4}), (Caret{2, 4}));
}

// A hit on a drawn character gives its line and column; the caret placed
// there lies at that character's left edge (top edge in vertical writing).
TEST(HitTest, RoundTripsWithTheCaret) {
  for (bool vertical : {false, true}) {
    ViewSettings v;
    v.paper = QImage(800, 560, QImage::Format_RGB32);
    v.paper.fill(Qt::white);
    v.readerFont = DefaultReaderFont();
    auto m = std::make_shared<QtMeasurer>(v.readerFont);
    ebook book;
    OffscreenLayout layout;
    layout.screen = QSize(1000, 700);
    layout.vertical = vertical;
    QStringList paragraphs;
    for (int i = 0; i < 30; ++i) paragraphs << QString(50, QChar(0x4E00 + i));
    LayoutParagraphs(book, paragraphs, v, layout, m);
    book.script = 0;
    TPageRenderer r;
    PaintResult out;
    QImage img = MakePageBuffer(layout.screen);
    {
      QPainter p(&img);
      r.Paint(p, book, layout.screen, v, out);
    }
    book.currentTextItem = out.text[1].segment;
    const Caret caret{out.text[1].firstLine + 2, 3};
    const auto rect = CaretRect(book, out, r.Measurer(), caret);
    ASSERT_TRUE(rect) << vertical;
    const QPoint inside = vertical ? QPoint(rect->left() + 4 + book.linePitch / 2, rect->top() + 4)
                                   : QPoint(rect->left() + 4, rect->top() + book.linePitch / 2);
    const auto hit = HitTestText(book, out, r.Measurer(), inside);
    ASSERT_TRUE(hit) << vertical;
    EXPECT_EQ(hit->slot, 1) << vertical;
    EXPECT_EQ(hit->line, caret.line) << vertical;
    EXPECT_EQ(hit->column, caret.column) << vertical;
    // Nothing over the wallpaper.
    EXPECT_FALSE(HitTestText(book, out, r.Measurer(), QPoint(5, 5)));
  }
}

}  // namespace
}  // namespace pelko
