// Pixel probes on offscreen spreads at the places the reader fixes.
#include <gtest/gtest.h>

#include <QPainter>

#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "view/PageNavigator.h"
#include "view/PageRenderer.h"
#include "view/ReaderView.h"

namespace pelko {
namespace {

const QColor kPaper(240, 230, 200), kWall(10, 20, 30), kCover(30, 140, 60);

QImage Solid(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

bool Near(QColor a, QColor b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Share of the pixels of r that satisfy pred.
template <class P>
double Share(const QImage& img, QRect r, P pred) {
  r &= img.rect();
  if (r.isEmpty()) return 0;
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += pred(img.pixelColor(x, y)) ? 1 : 0;
  return double(n) / (r.width() * r.height());
}

bool Ink(QColor c) { return c.red() + c.green() + c.blue() < 3 * 150; }

// The bounding box of the pixels that are ink in a but not in b.
QRect InkOnlyIn(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (Ink(a.pixelColor(x, y)) && !Ink(b.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v.paper = Solid(800, 560, kPaper);
    v.wallpaperMode = 2;
    v.wallpaperColor = kWall;
    v.defaultCover = Solid(400, 560, kCover);
    v.readerFont = DefaultReaderFont();
    v.displayMode = 2;
    v.middleLineStyle = 0;
    measurer = std::make_shared<QtMeasurer>(v.readerFont);
  }

  void Layout(const QStringList& paragraphs, bool vertical = false, bool single = false) {
    OffscreenLayout layout;
    layout.screen = screen;
    layout.vertical = vertical;
    layout.single = single;
    LayoutParagraphs(book, paragraphs, v, layout, measurer);
    if (vertical) book.script = 0;
  }

  QImage Paint() {
    QImage img = MakePageBuffer(screen);
    QPainter p(&img);
    renderer.Paint(p, book, screen, v, out);
    return img;
  }

  QStringList Paragraphs(int n, int length = 60) {
    QStringList list;
    for (int i = 0; i < n; ++i) list << QString(length, QChar(0x4E00 + i * 7 % 500));
    return list;
  }

  // The paper's corner: the screen is 1000 x 700, the paper 800 x 560.
  static constexpr int s = 100, t = 70, W = 800, H = 560;
  QSize screen{1000, 700};
  ViewSettings v;
  ebook book;
  // Layout and drawing measure with the same font, as in the reader.
  std::shared_ptr<QtMeasurer> measurer;
  TPageRenderer renderer;
  PaintResult out;
};

TEST_F(RendererTest, PaperEdgesProgressAndNumbersOfATwoPageSpread) {
  Layout(Paragraphs(200));
  ASSERT_EQ(book.paperWidth, W);
  ASSERT_GT(book.pageCount, 4);
  book.currentPage = 0;
  const QImage img = Paint();
  EXPECT_EQ(out.paper, QRect(s, t, W, H));
  EXPECT_TRUE(Near(img.pixelColor(s + 5, t + 5), kPaper));
  EXPECT_TRUE(Near(img.pixelColor(s + W - 5, t + H / 2), kPaper));
  EXPECT_TRUE(Near(img.pixelColor(s - 40, t + H / 2), kWall));
  // Page 0 of many: no edges on the left, fifteen on the right, one pixel
  // each with a gap between them.
  EXPECT_TRUE(Near(img.pixelColor(s - 2, t + H / 2), kWall));
  for (int i = 0; i < 15; ++i) {
    EXPECT_TRUE(Near(img.pixelColor(s + W + 2 * (i + 1) - 1, t + H / 2), kPaper)) << i;
    EXPECT_TRUE(Near(img.pixelColor(s + W + 2 * (i + 1), t + H / 2), kWall)) << i;
  }
  // The progress bar over the paper's bottom, the marker at page 1 of n.
  EXPECT_EQ(out.progressBar, QRect(s, t + H - 6, W, 6));
  EXPECT_TRUE(Near(img.pixelColor(s + W - 20, t + H - 3), QColor(0, 250, 154)));
  const int x = 1 * W / book.pageCount + s;
  EXPECT_GT(Share(img, QRect(x - 5, t + H - 6, 10, 6), [](QColor c) { return Near(c, QColor(255, 105, 180)); }), 0.5);
  // Title and page numbers: ink where they are drawn, none just beside.
  EXPECT_GT(Share(img, QRect(s + 40, t + H - 45, 12, 16), Ink), 0.02);
  EXPECT_GT(Share(img, QRect(s + W - 50, t + H - 45, 12, 16), Ink), 0.02);
  EXPECT_EQ(Share(img, QRect(s + W - 90, t + H - 45, 30, 16), Ink), 0);
  EXPECT_EQ(out.paintedPages, 2);
}

TEST_F(RendererTest, EdgesFollowTheReadingPosition) {
  Layout(Paragraphs(200));
  const int shown = book.DisplayPageCount();
  book.currentPage = (shown / 2) & ~1;
  const QImage img = Paint();
  const int g = book.currentPage * 15 / shown;
  int left = 0, right = 0;
  for (int i = 0; i < 15; ++i) {
    left += Near(img.pixelColor(s - 2 * (i + 1), t + H / 2), kPaper) ? 1 : 0;
    right += Near(img.pixelColor(s + W + 2 * (i + 1) - 1, t + H / 2), kPaper) ? 1 : 0;
  }
  EXPECT_EQ(left, g);
  EXPECT_EQ(right, 15 - g);
}

TEST_F(RendererTest, MiddleLineStyles) {
  Layout(Paragraphs(50));
  v.middleLineStyle = 1;
  QImage img = Paint();
  EXPECT_TRUE(Ink(img.pixelColor(s + W / 2, t + H / 2)));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2, t + 10), kPaper));  // the solid line keeps 35 px off the edges

  v.middleLineStyle = 2;
  img = Paint();
  // The spine shadow: 39 % darker right beside the spine on both pages,
  // fading out over 50 pixels; the thin line runs the full height.
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 1, t + 5), DarkenColor(kPaper, 39)));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 + 1, t + 5), DarkenColor(kPaper, 39)));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 25, t + 5), DarkenColor(kPaper, 20)));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 55, t + 5), kPaper));
  EXPECT_TRUE(Ink(img.pixelColor(s + W / 2, t + 2)));
}

TEST_F(RendererTest, SelectionIsWhiteOnBlue) {
  Layout({QString(40, QChar(0x4E2D))});
  book.currentTextItem = book.TextItem(0);
  book.selection = {true, 0, 0, 2, 5, {}};
  const QImage img = Paint();
  const int cw = renderer.Measurer().CharAdvance(0x4E2D);
  const QRect box(book.leftTextX + 2 * cw, book.topY, 3 * cw, 16);
  auto blueOrWhite = [](QColor c) { return Near(c, QColor(0, 0, 255), 60) || Near(c, Qt::white, 12); };
  EXPECT_GT(Share(img, box, blueOrWhite), 0.9);
  EXPECT_GT(Share(img, box, [](QColor c) { return Near(c, QColor(0, 0, 255), 60); }), 0.3);
  EXPECT_EQ(Share(img, QRect(book.leftTextX, book.topY, 2 * cw, 16), blueOrWhite), 0);
}

TEST_F(RendererTest, VerticalPunctuationShiftsRightAndUp) {
  Layout({QStringLiteral("中中，中中")}, true);
  v.shiftPunctuation = false;
  const QImage plain = Paint();
  v.shiftPunctuation = true;
  const QImage shifted = Paint();
  const QRect before = InkOnlyIn(plain, shifted), after = InkOnlyIn(shifted, plain);
  ASSERT_FALSE(before.isEmpty());
  ASSERT_FALSE(after.isEmpty());
  EXPECT_EQ(after.left() - before.left(), 10);
  EXPECT_EQ(after.bottom() - before.bottom(), -5);
  // The first column stands at the right page's column origin.
  EXPECT_GT(Share(shifted, QRect(book.verticalRightX, book.topY, 24, 20), Ink), 0.02);
}

TEST_F(RendererTest, CornerQuotesAndRotatedBracketsInVerticalText) {
  EXPECT_EQ(TPageRenderer::VerticalForm(0x201C), 0x300E);
  EXPECT_EQ(TPageRenderer::VerticalForm(0x2019), 0x300D);
  EXPECT_TRUE(TPageRenderer::RotatedInVertical(0xFF08));
  EXPECT_TRUE(TPageRenderer::RotatedInVertical(0x3010));
  EXPECT_FALSE(TPageRenderer::RotatedInVertical(0x4E2D));
  // A rotated dash lies along the column: taller than wide.
  Layout({QStringLiteral("中——中")}, true);
  Paint();
  QImage upright = Paint();
  Layout({QStringLiteral("中一一中")}, true);
  const QImage flat = Paint();
  const QRect dash = InkOnlyIn(upright, flat);
  ASSERT_FALSE(dash.isEmpty());
  EXPECT_GT(dash.height(), dash.width());
}

TEST_F(RendererTest, FrontCoverLayoutAAndBackCoverLayoutB) {
  Layout(Paragraphs(20));
  book.currentPage = kFrontCover;
  QImage img = Paint();
  EXPECT_TRUE(out.cover);
  EXPECT_TRUE(Near(img.pixelColor(s + W * 3 / 4, t + H - 10), kCover));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 4, t + H / 2), kWall));  // no paper beside a cover
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 2, t + H / 2), kCover));   // edges to the left
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 16, t + H / 2), kCover));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 18, t + H / 2), kWall));
  EXPECT_TRUE(Near(img.pixelColor(s + W + 2, t + H / 2), kWall));
  EXPECT_TRUE(out.progressBar.isEmpty());

  book.currentPage = kBackCover;
  img = Paint();
  EXPECT_TRUE(Near(img.pixelColor(s + W * 3 / 4, t + H - 10), kCover));
  EXPECT_TRUE(Near(img.pixelColor(s + W + 1, t + H / 2), kCover));  // edges to the right
  EXPECT_TRUE(Near(img.pixelColor(s + W + 15, t + H / 2), kCover));
  EXPECT_TRUE(Near(img.pixelColor(s + W / 2 - 2, t + H / 2), kWall));

  // Right-to-left vertical books swap the layouts.
  book.writingMode = 1;
  book.currentPage = kFrontCover;
  img = Paint();
  EXPECT_TRUE(Near(img.pixelColor(s + W + 1, t + H / 2), kCover));
}

TEST_F(RendererTest, SimpleModeCutsTheWindowToThePaper) {
  Layout(Paragraphs(20));
  v.displayMode = 0;
  book.currentPage = 0;
  QImage img = Paint();
  EXPECT_EQ(out.windowShape.boundingRect().toRect(), QRect(s, t, W, H));
  EXPECT_TRUE(Near(img.pixelColor(s + 1, t + H / 2), QColor(128, 128, 128)));  // the outline
  book.currentPage = kFrontCover;
  Paint();
  EXPECT_EQ(out.windowShape.boundingRect().toRect().left(), s + W / 2);
}

TEST_F(RendererTest, SinglePagePictureFillsTheWindow) {
  book.Reset(true, true);
  Layout({});
  book.Reset(true, true);
  auto pic = std::make_shared<TMyPic>();
  pic->picture = Solid(200, 100, Qt::red);
  book.AppendItem(pic);
  book.singlePage = true;
  book.pageCount = 1;
  book.currentPage = 0;
  const QImage img = Paint();
  EXPECT_TRUE(Near(img.pixelColor(500, 350), Qt::red));
  EXPECT_TRUE(Near(img.pixelColor(s + 5, t + 5), kWall));  // no paper
  EXPECT_TRUE(out.progressBar.isEmpty());
  EXPECT_TRUE(out.firstIsPicture);

  // A picture larger than its cell is fitted and recorded for clicks.
  pic->picture = Solid(3000, 1000, Qt::red);
  Paint();
  ASSERT_EQ(out.pictureRects.size(), 1);
  EXPECT_EQ(out.pictureRects[0].width(), 1000);
}

TEST_F(RendererTest, SecondPageAfterAPictureStartsAtLineZero) {
  Layout(Paragraphs(3));
  auto pic = std::make_shared<TMyPic>();
  pic->picture = Solid(100, 100, Qt::red);
  book.InsertPicture(0, pic);
  book.pageCount = book.TotalPages();
  book.currentPage = 0;
  Paint();
  EXPECT_TRUE(out.firstIsPicture);
  EXPECT_EQ(out.paintedPages, 2);
  EXPECT_EQ(out.text[1].firstLine, 0);
}

TEST_F(RendererTest, PaginatingPageShowsPlaceholderAndNoSecondPage) {
  Layout({QString(10, QChar(0x4E2D))});
  book.paginating = true;
  book.lineCounter = 1;
  book.currentPage = 0;
  const QImage img = Paint();
  EXPECT_FALSE(out.text[0].complete);
  EXPECT_EQ(out.paintedPages, 1);
  // The placeholder is on the row after the last line.
  EXPECT_GT(Share(img, QRect(book.leftTextX, book.topY + book.linePitch, 300, book.linePitch), Ink), 0.01);
  book.paginating = false;
}

TEST_F(RendererTest, ContentsPagesAreBlue) {
  Layout(Paragraphs(60));
  book.contentsPages = 1;  // page 1, after the title page
  book.currentPage = 0;
  const QImage img = Paint();
  auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
  EXPECT_EQ(Share(img, QRect(s, t + 80, W / 2 - 5, H - 160), blue), 0);
  EXPECT_GT(Share(img, QRect(s + W / 2 + 5, t + 80, W / 2 - 10, H - 160), blue), 0.01);
}

TEST_F(RendererTest, BookWithoutPagesPaintsBackgroundOnly) {
  book.Reset(true, true);
  Layout({});
  book.Reset(true, true);
  book.currentPage = 5;
  const QImage img = Paint();
  EXPECT_EQ(out.paintedPages, 0);
  EXPECT_TRUE(out.progressBar.isEmpty());
  EXPECT_TRUE(Near(img.pixelColor(s + 5, t + 5), kPaper));
}

TEST_F(RendererTest, PageBeyondTheBookFallsBack) {
  Layout(Paragraphs(40));
  const int shown = book.DisplayPageCount();
  book.currentPage = shown + 3;
  Paint();
  EXPECT_EQ(book.currentPage, 0);
}

TEST_F(RendererTest, PageCurlShowsTheOldSpreadForSixFrames) {
  Layout(Paragraphs(200));
  v.pageAnimation = true;
  PageCurl curl;
  auto paint = [&] {
    QImage img = MakePageBuffer(screen);
    QPainter p(&img);
    renderer.Paint(p, book, screen, v, out, &curl);
    return img;
  };
  book.currentPage = 0;
  const QImage before = paint();  // idle: keeps the spread for the next turn
  EXPECT_FALSE(out.curlRunning);
  ASSERT_EQ(curl.left.size(), QSize(W / 2, H));
  book.currentPage = 2;
  curl.counter = 0;  // what the next-page command does
  const QRect oldText(s + 40, t + 60, 300, 200);
  for (int frame = 1; frame <= 6; ++frame) {
    const QImage img = paint();
    EXPECT_TRUE(out.curlRunning) << frame;
    EXPECT_EQ(curl.counter, frame);
    // Until the turning page comes over, the left half still shows the
    // page turned away from.
    if (frame <= 3) {
      EXPECT_EQ(img.copy(oldText), before.copy(oldText)) << frame;
    }
  }
  const QImage after = paint();
  EXPECT_FALSE(out.curlRunning);
  EXPECT_NE(after.copy(oldText), before.copy(oldText));
}

TEST(Colours, DarkenAndLighten) {
  EXPECT_EQ(DarkenColor(QColor(200, 100, 0), 40), QColor(120, 60, 0));
  EXPECT_EQ(LightenColor(QColor(0, 55, 255), 80), QColor(204, 215, 255));
}

}  // namespace
}  // namespace pelko
