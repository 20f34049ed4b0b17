#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <random>

class QPainter;

namespace pelko {

class ebook;
class TMyPic;
class TSegment;
class QtMeasurer;

// Interline rules drawn between lines (columns).
enum class InterlineRule { None = 0, Dotted = 1, Solid = 2 };

// Everything the reader window decides about how a spread looks.  The book
// supplies the rest (pages, geometry, position, selection).
struct ViewSettings {
  int displayMode = 2;          // 0 simple (window cut to the paper), 1 full screen, 2 window
  double paperScale = 1.0;
  int paperMode = 0;            // 0 default paper, 1 chosen picture, 2 none
  int wallpaperMode = 0;        // 0 default, 1 chosen picture, 2 colour, 3 none
  QColor wallpaperColor{188, 143, 143};
  QImage paper, wallpaper, defaultCover;
  int middleLineStyle = 1;      // 0 none, 1 solid, 2 thin line with shadow
  InterlineRule interline = InterlineRule::None;
  bool antiAliased = true;
  bool pageAnimation = false;
  bool shiftPunctuation = true; // vertical Chinese: seven marks drawn 10 px right, 5 px up
  // Converts a drawn line for display (traditional characters); identity when empty.
  std::function<QString(const QString&)> displayConversion;
  QString statusText;
  bool proxyIndicator = false;  // page numbers in red
  bool mongolianMarker = false; // "M" in the bottom-left corner
  bool printing = false;
  int coverTitleSize = 48;
  QFont readerFont;
  QColor fontColor{Qt::black};
  bool editMode = false;
  bool paintSuspended = false;  // a clicked picture is being opened
  bool windowHasBorder = false;
  bool tibetanSutra = false;    // the book's category is the Tibetan scripture one
};

// A text page as drawn, for hit-testing and the caret.
struct DrawnTextPage {
  int page = -3;
  int itemIndex = -1;
  std::shared_ptr<TSegment> segment;
  int firstLine = 0;
  int endLine = 0;     // one past the last line drawn
  int originX = 0;     // x of the first line (horizontal) or first column (vertical)
  bool complete = true;
};

// What a paint leaves behind for input handling and the window.
struct PaintResult {
  QRect paper;                  // (s, t, W, H)
  QRect progressBar;            // empty when no bar was drawn
  QVector<QRect> pictureRects;  // where scaled pictures were drawn
  struct Animated {
    QRect rect;
    std::shared_ptr<TMyPic> picture;
  };
  QVector<Animated> animated;   // animated pictures to place over the page
  int paintedPages = 0;         // 0..2
  bool cover = false;
  bool firstIsPicture = false, secondIsPicture = false;
  DrawnTextPage text[2];        // first and second page of the spread
  QPainterPath windowShape;     // display mode 0: the window's outline
  bool curlRunning = false;     // the curl animation wants another frame
  bool coverReplaced = false;   // the book's cover could not be drawn
};

// The page-curl animation state: a frame counter and snapshots of the
// spread shown before the turn.
struct PageCurl {
  int counter = 7;  // 0 just started, 1..6 frames, above 5 idle
  QImage left, right;
  std::mt19937 random{12345};
};

int DarkenChannel(int v, int percent);
QColor DarkenColor(const QColor& c, int percent);
QColor LightenColor(const QColor& c, int percent);

// Paints a spread of the book onto any painter: the window's page buffer,
// an offscreen image or a printer.  One instance per window; it caches the
// scaled paper and the measurer of the reading font.
class TPageRenderer {
 public:
  TPageRenderer();
  ~TPageRenderer();
  TPageRenderer(const TPageRenderer&) = delete;
  TPageRenderer& operator=(const TPageRenderer&) = delete;

  // screen: the area the paper is centred in (the buffer's size).  The curl
  // works only when the painter paints on a QImage.
  void Paint(QPainter& p, ebook& book, QSize screen, const ViewSettings& v, PaintResult& out,
             PageCurl* curl = nullptr);

  // Draws the current page for a printer: one page filling `area` (the
  // printable area), no paper, wallpaper, spread or curl.  `unit` converts
  // the printed page's fixed offsets, given for 600 dots per inch, to the
  // device (resolution / 600).
  void PrintBook(QPainter& p, ebook& book, QSize area, const ViewSettings& v, PaintResult& out, double unit);

  void DrawWallpaper(QPainter& p, QSize screen, const ViewSettings& v);
  // Draws one display line of the current spread, selection included.
  void DrawPageLine(QPainter& p, ebook& book, const ViewSettings& v, int x, int y, int lineIndex,
                    const TSegment& seg, int page);
  void DrawTextRun(QPainter& p, ebook& book, const ViewSettings& v, int x, int y, QString text, int page);
  void DrawHorizontalText(QPainter& p, ebook& book, const ViewSettings& v, int x, int y, const QString& text);
  void DrawVerticalText(QPainter& p, ebook& book, const ViewSettings& v, int x, int y, const QString& text);
  void DrawCoverTitle(QPainter& p, ebook& book, const ViewSettings& v, const QString& title, int top, int left);
  void DrawPictureCell(QPainter& p, ebook& book, const ViewSettings& v, const QRect& cell, TMyPic& pic,
                       PaintResult& out, const std::shared_ptr<TMyPic>& shared);
  void DrawPictureCaption(QPainter& p, ebook& book, const ViewSettings& v, const QRect& cell, const TMyPic& pic);

  // The cover as drawn: the book's own big cover, or the default one with the
  // book's small cover and the title lettered on it.
  QImage ComposeCover(const ebook& book, const ViewSettings& v) const;

  // The vertical advance of one character (after the quote substitution).
  int VerticalAdvance(char16_t c);
  int TextWidth(const QString& s);
  QtMeasurer& Measurer();
  // Sets the reading font; the measurer follows it.
  void SetFont(const QFont& font);

  // Characters substituted in vertical writing, rotated and shifted marks.
  static char16_t VerticalForm(char16_t c);
  static bool RotatedInVertical(char16_t c);
  static bool ShiftedInVertical(char16_t c);

 private:
  void DrawCovers(QPainter& p, ebook& book, const ViewSettings& v, int s, int t, int W, int H, PaintResult& out);
  void DrawPageEdges(QPainter& p, ebook& book, int s, int t, int W, int H, bool rtl);
  void DrawTextPage(QPainter& p, ebook& book, const ViewSettings& v, int page, int itemIndex, int firstLine,
                    bool firstOfSpread, int s, int t, int W, int H, DrawnTextPage& drawn);
  void DrawSpineShadow(QPainter& p, int s, int t, int W, int H, bool firstPage);
  void RunCurl(QPainter& p, int s, int t, int W, int H, PageCurl& curl, PaintResult& out);
  const QImage& ScaledPaper(const ViewSettings& v, int W, int H);

  QFont font_;
  std::unique_ptr<QtMeasurer> measurer_;
  QImage scaledPaper_;
  qint64 scaledPaperKey_ = 0;
  QSize scaledPaperSize_;
  QPixmap wallpaper_;
  qint64 wallpaperKey_ = 0;
};

// A page buffer with the screen's resolution, so that fonts given in points
// draw at the size they are measured at.
QImage MakePageBuffer(QSize size);

}  // namespace pelko
