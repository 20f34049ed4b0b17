/*
 * Draws the reader's screen with a QPainter. Paint centres the paper on the screen and draws the
 * covers or the current page. In two-page mode it adds the facing page, then the title, page
 * numbers and progress bar. PrintBook draws one page onto a printed sheet. Text pages go through
 * DrawTextPage, DrawPageLine and DrawTextRun, which choose horizontal, vertical or Mongolian
 * drawing; pictures go through DrawPictureCell. The renderer caches the scaled paper, the
 * wallpaper pixmap and a QtMeasurer for the current font. PaintResult reports the areas drawn,
 * animated pictures, videos, each text page's line range and whether a page curl is running.
 */
#include "view/PageRenderer.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "base/Translate.h"
#include "core/Ebook.h"
#include "platform/QtMeasurer.h"

namespace pelko {

namespace {

constexpr char16_t kFirstCjk = 0x4E00, kLastCjk = 0x9FD5;

bool IsCjk(char16_t c) { return c >= kFirstCjk && c <= kLastCjk; }

// The title font: 16-pixel Song style.
QFont TitleFont() {
  // The family is looked up once per process, taking the first of these that is installed; when
  // none is, the default family stays and only the size is set.
  static const QString family = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* f : {"AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei"})
      if (families.contains(QString::fromUtf8(f))) return QString::fromUtf8(f);
    return QString();
  }();
  QFont f;
  if (!family.isEmpty()) f.setFamily(family);
  f.setPixelSize(16);
  return f;
}

// GDI writes text with (x, y) at the top-left of the cell; Qt at the
// baseline.
void TextAt(QPainter& p, qreal x, qreal y, const QString& s) {
  p.drawText(QPointF(x, y + QFontMetricsF(p.font()).ascent()), s);
}

// Vertical books run right to left, except script 3, whose columns DrawVerticalText lays out left
// to right.
bool RightToLeftVertical(const ebook& book) { return book.writingMode == 1 && book.script != 3; }

// The half-plane on one side of the line through m with normal n (the side
// n points to), as a big polygon for clipping.
QPolygonF HalfPlane(QPointF m, QPointF n) {
  // A zero normal has no side, so an empty polygon is returned and clipping against it leaves
  // nothing.
  const qreal len = std::hypot(n.x(), n.y());
  if (len == 0) return {};
  const QPointF u(n.x() / len, n.y() / len), d(-u.y(), u.x());
  constexpr qreal big = 1e5;
  // u points to the chosen side and d along the line. The corners reach 1e5 pixels out, far past
  // any page, so the polygon acts as the half-plane.
  return QPolygonF({m + d * big, m + d * big + u * big, m - d * big + u * big, m - d * big});
}

bool IsAnimatedPicture(const TMyPic& pic) {
  // Only GIF data is read. A picture counts as animated when the reader finds more than one frame.
  // The bytes are copied because QBuffer needs a non-const array.
  if (pic.encoded.isEmpty() || pic.format.compare(QLatin1String("gif"), Qt::CaseInsensitive) != 0) return false;
  QByteArray data = pic.encoded;
  QBuffer buf(&data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf, "gif");
  return reader.imageCount() > 1;
}

}  // namespace

// Rounds to the nearest step: DarkenChannel(200, 40) = 200 - (8000 + 50) / 100 = 120, and 255 at
// 15 percent gives 255 - 38 = 217.
int DarkenChannel(int v, int percent) { return v - (v * percent + 50) / 100; }

QColor DarkenColor(const QColor& c, int percent) {
  return QColor(DarkenChannel(c.red(), percent), DarkenChannel(c.green(), percent), DarkenChannel(c.blue(), percent));
}

QColor LightenColor(const QColor& c, int percent) {
  // Each channel moves the given percentage toward 255: 100 at 80 percent gives 100 + (155 * 80 +
  // 50) / 100 = 224.
  auto l = [percent](int v) { return v + ((255 - v) * percent + 50) / 100; };
  return QColor(l(c.red()), l(c.green()), l(c.blue()));
}

QImage MakePageBuffer(QSize size) {
  // expandedTo keeps the image at least 1 by 1, so an empty size still gives a paintable image.
  QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  // 96 dots per inch, as the screen the fonts are measured for.
  img.setDotsPerMeterX(3780);
  img.setDotsPerMeterY(3780);
  img.fill(Qt::white);
  return img;
}

TPageRenderer::TPageRenderer() : measurer_(std::make_unique<QtMeasurer>(font_)) {}
TPageRenderer::~TPageRenderer() = default;

void TPageRenderer::SetFont(const QFont& font) {
  // Paint and PrintBook call this on every draw, so the measurer is rebuilt only when the font
  // changes.
  if (font == font_ && measurer_) return;
  font_ = font;
  measurer_ = std::make_unique<QtMeasurer>(font_);
}

QtMeasurer& TPageRenderer::Measurer() { return *measurer_; }

// Maps the four characters 0x2018 to 0x201D one for one to 0x300C to 0x300F for vertical text; all
// others stay.
char16_t TPageRenderer::VerticalForm(char16_t c) {
  switch (c) {
    case 0x2018: return 0x300C;
    case 0x2019: return 0x300D;
    case 0x201C: return 0x300E;
    case 0x201D: return 0x300F;
    default: return c;
  }
}

// Characters for which this is true are drawn turned a quarter clockwise in vertical text. Besides
// the listed ones, they are 0x3008 to 0x3011 and 0x3014 to 0x3017.
bool TPageRenderer::RotatedInVertical(char16_t c) {
  switch (c) {
    case u'(': case u')': case u'-': case u'<': case u'>': case u'[': case u']':
    case 0x2014: case 0x2026: case 0xFF08: case 0xFF09: case 0xFF3B: case 0xFF3D: case 0xFF5B: case 0xFF5D:
      return true;
    default:
      return (c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x3017);
  }
}

// These are moved right and up when shiftPunctuation is set.
bool TPageRenderer::ShiftedInVertical(char16_t c) {
  switch (c) {
    case 0x3001: case 0x3002: case 0xFF01: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F: return true;
    default: return false;
  }
}

// The advance is the height of the character's vertical form, so replaced characters are measured
// as they are drawn.
int TPageRenderer::VerticalAdvance(char16_t c) { return measurer_->CharHeight(VerticalForm(c)); }

int TPageRenderer::TextWidth(const QString& s) { return measurer_->RunAdvance(s); }

const QImage& TPageRenderer::ScaledPaper(const ViewSettings& v, int W, int H) {
  // The smooth scale is redone only when the paper image (its cacheKey) or the paper size changes,
  // not on each paint.
  const qint64 key = v.paper.cacheKey();
  if (key != scaledPaperKey_ || scaledPaperSize_ != QSize(W, H)) {
    scaledPaper_ = v.paper.isNull() ? QImage()
                                    : v.paper.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                          .convertToFormat(QImage::Format_RGB32);
    scaledPaperKey_ = key;
    scaledPaperSize_ = QSize(W, H);
  }
  return scaledPaper_;
}

void TPageRenderer::DrawWallpaper(QPainter& p, QSize screen, const ViewSettings& v) {
  // Mode 3 leaves the screen untouched and mode 2 fills it with the wallpaper colour. Any other
  // mode tiles the wallpaper picture, or fills with the colour when there is none.
  switch (v.wallpaperMode) {
    case 3: return;
    case 2: p.fillRect(QRect(QPoint(0, 0), screen), v.wallpaperColor); return;
    default:
      if (v.wallpaper.isNull()) p.fillRect(QRect(QPoint(0, 0), screen), v.wallpaperColor);
      else {
        // The pixmap is converted again only for a new image.
        if (v.wallpaper.cacheKey() != wallpaperKey_) {
          wallpaper_ = QPixmap::fromImage(v.wallpaper);
          wallpaperKey_ = v.wallpaper.cacheKey();
        }
        p.drawTiledPixmap(QRect(QPoint(0, 0), screen), wallpaper_);
      }
  }
}

QImage TPageRenderer::ComposeCover(const ebook& book, const ViewSettings& v) const {
  const QImage& own = book.cover;
  // A cover of more than 120000 pixels is used as it is; 400 by 300 is exactly 120000 and not
  // enough. A smaller one is centred on the default cover, or on a plain 480 by 640 page, and the
  // title is drawn over it.
  if (!own.isNull() && qint64(own.width()) * own.height() > 120000) return own;
  QImage img = v.defaultCover.isNull() ? QImage(480, 640, QImage::Format_RGB32) : v.defaultCover.copy();
  if (v.defaultCover.isNull()) img.fill(QColor(28, 52, 96));
  img = img.convertToFormat(QImage::Format_RGB32);
  QPainter p(&img);
  if (!own.isNull())
    p.drawImage(QPoint((img.width() - own.width()) / 2, (img.height() - own.height()) / 2), own);
  if (!v.tibetanSutra && !book.title.isEmpty()) {
    QFont f = v.readerFont;
    f.setBold(true);
    // The title type scales with the cover, never under 12: a 480-pixel-wide cover gives 40-pixel
    // type.
    f.setPixelSize(std::max(12, img.width() / 12));
    p.setFont(f);
    p.setPen(QColor(214, 176, 92));
    // The title box spans the middle 80 percent of the width, starts an eighth of the way down and
    // is a third of the height tall.
    const QRect box(img.width() / 10, img.height() / 8, img.width() * 8 / 10, img.height() / 3);
    p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, book.title);
  }
  return img;
}

void TPageRenderer::DrawCoverTitle(QPainter& p, ebook& book, const ViewSettings& v, const QString& title, int top,
                                   int left) {
  const QFont saved = p.font();
  // Vertical books get a translated marker above the title.
  if (book.writingMode == 1) TextAt(p, left + 50, top + 20, Translate("竖排本"));
  QFont f = saved;
  f.setPixelSize(std::max(1, v.coverTitleSize));
  f.setBold(true);
  p.setFont(f);
  int avail = book.textWidth;
  // In two-page mode the title gets half the text width, except for a sutra; it is further limited
  // to the clip width.
  if (!book.singlePage && !v.tibetanSutra) avail /= 2;
  if (p.hasClipping()) avail = std::min(avail, int(p.clipBoundingRect().width()));
  auto width = [&p](const QString& s) { return int(QFontMetricsF(p.font()).horizontalAdvance(s)); };
  if (width(title) + 70 <= avail) {
    TextAt(p, left + 50, top + 50, title);
  } else {
    auto word = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('.'); };
    // A long title is split near the middle. The cut moves right past letters, digits and dots so
    // no word is broken. For "Deep Space" the cut at 5 falls after a space, giving "Deep" and
    // "Space".
    int cut = title.size() / 2;
    while (cut < title.size() && cut > 0 && word(title[cut]) && word(title[cut - 1])) ++cut;
    QString first = title.left(cut), second = title.mid(cut);
    if (first.endsWith(QLatin1Char(' '))) first.chop(1);
    // The font shrinks by a tenth per turn until both lines fit; the second line is indented 100
    // and needs 120 free. The loop also ends when rounding keeps the size: 5 times 0.9 rounds back
    // to 5.
    for (;;) {
      if (width(first) + 70 <= avail && width(second) + 120 <= avail) break;
      const int size = int(std::lround(f.pixelSize() * 0.9));
      if (size == f.pixelSize() || size < 1) break;
      f.setPixelSize(size);
      p.setFont(f);
    }
    TextAt(p, left + 50, top + 50, first);
    TextAt(p, left + 100, top + 50 + QFontMetricsF(p.font()).height(), second);
  }
  // The caller's font is restored.
  p.setFont(saved);
}

void TPageRenderer::DrawCovers(QPainter& p, ebook& book, const ViewSettings& v, int s, int t, int W, int H,
                               PaintResult& out) {
  out.cover = true;
  // Page -1 is the front cover; the other cover page drawn here is the back.
  const bool front = book.currentPage == -1;
  const bool rtl = RightToLeftVertical(book);
  const bool sutra = v.tibetanSutra;
  QImage img = ComposeCover(book, v);
  // Only when ComposeCover returned the book's own picture, with the same cacheKey, is its
  // conversion checked.
  if (img.cacheKey() == book.cover.cacheKey() && !book.cover.isNull()) {
    // Drawing the book's own picture: a picture that cannot be converted is
    // not drawable; the composed default stands in and the book keeps its
    // picture (a later save must not lose it).
    QImage check = img.convertToFormat(QImage::Format_RGB32);
    if (check.isNull()) {
      out.coverReplaced = true;
      // The copy carries only the title, so ComposeCover builds the default cover with it while
      // book.cover stays as it is.
      ebook empty;
      empty.title = book.title;
      img = ComposeCover(empty, v);
    }
  }
  // layoutA holds for the front cover of a left-to-right book and the back cover of a
  // right-to-left one. It chooses the sutra cover size, where the title goes and which side gets
  // the page edges.
  const bool layoutA = front ? !rtl : rtl;
  const QRect rightHalf(s + W / 2, t, W - W / 2, H);
  // The back cover is drawn mirrored left to right.
  const QImage mirrored = front ? QImage() : img.mirrored(true, false);
  const QImage& drawn = front ? img : mirrored;
  QRect target = rightHalf;
  if (sutra && (front == layoutA)) target = QRect(s, t, W, H);  // sutra front (A) or back (B): whole paper
  p.drawImage(target, drawn);
  if (sutra && front && layoutA) DrawCoverTitle(p, book, v, book.title, t, s);
  if (drawn.isNull()) return;
  // 15 page edges, made of the column at the cover's inner or outer side.
  if (layoutA) {
    const int x0 = sutra ? s : s + W / 2;
    // col is the source column that lands at the spine: column 0 for a cover on the right half,
    // about the middle column for a whole-paper sutra cover. Each of the 15 edges repeats it one
    // pixel further left, one lower and shorter by i.
    const int col = target.width() > 0 ? (s + W / 2 - target.left()) * drawn.width() / target.width() : 0;
    const QRect src(std::clamp(col, 0, drawn.width() - 1), 0, 1, drawn.height());
    for (int i = 1; i <= 15; ++i) p.drawImage(QRect(x0 - i - 1, t + i, 1, H - i), drawn, src);
  } else {
    // Otherwise the edges repeat the image's last column to the right of the paper.
    const QRect src(drawn.width() - 1, 0, 1, drawn.height());
    for (int i = 1; i <= 15; ++i) p.drawImage(QRect(s + W + i, t + i, 1, H - i), drawn, src);
  }
}

void TPageRenderer::DrawPageEdges(QPainter& p, ebook& book, int s, int t, int W, int H, bool rtl) {
  const QImage& paper = scaledPaper_;
  // Edges need the scaled paper at exactly this size, which Paint draws first; otherwise nothing
  // is drawn.
  if (paper.isNull() || paper.size() != QSize(W, H) || H < 2) return;
  const int shown = std::max(1, book.DisplayPageCount());
  const int current = std::max(0, book.currentPage.load());
  // The 15 edges are split by reading progress. Page 100 of 400 gives g = 3: 3 edges on the left
  // and 12 on the right, swapped for right-to-left books.
  int g = int(qint64(current) * 15 / shown);
  g = std::clamp(g, 0, 15);
  const int left = rtl ? 15 - g : g;
  const int right = 15 - left;
  // Each edge is a one-pixel column cut from the paper's border, placed two pixels further out per
  // edge and one pixel lower every second edge.
  const QRect leftStrip(0, 1, std::min(3, W), H - 1);
  for (int i = 0; i < left; ++i)
    p.drawImage(QRect(s - 2 * (i + 1), t + (i + 1) / 2, 1, H - (i + 1) / 2), paper, leftStrip);
  const QRect rightStrip(std::max(0, W - 2), 1, 1, H - 1);
  for (int i = 0; i < right; ++i)
    p.drawImage(QRect(s + W + 2 * (i + 1) - 1, t + (i + 1) / 2, 1, H - (i + 1) / 2), paper, rightStrip);
}

void TPageRenderer::DrawSpineShadow(QPainter& p, int s, int t, int W, int H, bool firstPage) {
  // Black at the darkening percentage over the paper is the same as
  // DarkenColor on every pixel, without reading the device back: 40 % at
  // the spine, fading out over 50 pixels.
  const int spine = s + W / 2;
  // firstPage puts the 50-pixel strip left of the spine, otherwise right of it. The gradient runs
  // from clear at the outer end to alpha 102 at the spine.
  const QRect strip = firstPage ? QRect(spine - 49, t, 50, H) : QRect(spine + 1, t, 50, H);
  QLinearGradient g(firstPage ? spine - 50 : spine + 50, 0, spine, 0);
  g.setColorAt(0, QColor(0, 0, 0, 0));
  g.setColorAt(1, QColor(0, 0, 0, 102));
  p.fillRect(strip, g);
}

void TPageRenderer::DrawHorizontalText(QPainter& p, ebook& book, const ViewSettings&, int x, int y,
                                       const QString& text) {
  if (book.script == 4) {
    // Script 4 lines are right-aligned: they shift by the free space in the line less 10 pixels
    // and are drawn right to left. The direction is then reset so later text is unaffected.
    x += book.lineLength - TextWidth(text) - 10;
    p.setLayoutDirection(Qt::RightToLeft);
  }
  TextAt(p, x, y, text);
  if (book.script == 4) p.setLayoutDirection(Qt::LeftToRight);
}

void TPageRenderer::DrawVerticalText(QPainter& p, ebook& book, const ViewSettings& v, int x, int y,
                                     const QString& text) {
  const qreal ascent = QFontMetricsF(p.font()).ascent();
  if (book.script == 3) {
    // Mongolian columns: the font turned a quarter clockwise; ideographs upright.
    int i = 0;
    // Text is cut into runs of CJK and other characters. CJK characters are drawn upright one by
    // one, a line pitch to the left. Other runs are drawn as one turned string, and their width is
    // how far they advance down the column.
    while (i < text.size()) {
      const bool cjk = IsCjk(text[i].unicode());
      int j = i;
      while (j < text.size() && IsCjk(text[j].unicode()) == cjk) ++j;
      const QString run = text.mid(i, j - i);
      if (cjk) {
        for (QChar c : run) {
          p.drawText(QPointF(x - book.linePitch + 3, y + ascent), QString(c));
          y += VerticalAdvance(c.unicode());
        }
      } else {
        p.save();
        p.translate(x, y);
        p.rotate(90);
        p.drawText(QPointF(0, ascent), run);
        p.restore();
        y += TextWidth(run);
      }
      i = j;
    }
    return;
  }
  for (int i = 0; i < text.size(); ++i) {
    QString ch(text[i]);
    // A surrogate pair stays together as one character; only single UTF-16 characters are replaced
    // by their vertical form.
    if (text[i].isHighSurrogate() && i + 1 < text.size()) ch += text[++i];
    const char16_t c = VerticalForm(ch[0].unicode());
    if (ch.size() == 1) ch = QString(QChar(c));
    const int h = measurer_->CharHeight(c);
    if (RotatedInVertical(c)) {
      p.save();
      // Rotation is about the cell's top, shifted right by the cell height so the turned glyph
      // stays inside the column.
      p.translate(x + h, y);
      p.rotate(90);
      p.drawText(QPointF(0, ascent), ch);
      p.restore();
    } else if (v.shiftPunctuation && ShiftedInVertical(c)) {
      // Shifted punctuation goes 10 pixels right and 5 up.
      p.drawText(QPointF(x + 10, y - 5 + ascent), ch);
    } else {
      p.drawText(QPointF(x, y + ascent), ch);
    }
    // Every character, turned or not, advances by the height of its vertical form.
    y += h;
  }
}

void TPageRenderer::DrawTextRun(QPainter& p, ebook& book, const ViewSettings& v, int x, int y, QString text,
                                int page) {
  // Outside edit mode and selection, a single leading space is dropped; two leading spaces, an
  // indent, stay.
  if (!v.editMode && !book.selection.active && text.size() > 1 && text[0] == QLatin1Char(' ') &&
      text[1] != QLatin1Char(' '))
    text.remove(0, 1);
  if (v.displayConversion) text = v.displayConversion(text);
  const int k = book.contentsPages;
  // Contents pages are drawn in blue: pages 0 to k-1 of an EPUB, otherwise pages 1 to k, where k
  // is contentsPages.
  const bool contents = k > 0 && (book.isEpub ? page >= 0 && page < k : page >= 1 && page <= k);
  const QPen saved = p.pen();
  if (contents) p.setPen(QColor(0, 0, 255));
  if (book.writingMode == 1) DrawVerticalText(p, book, v, x, y, text);
  else DrawHorizontalText(p, book, v, x, y, text);
  if (contents) p.setPen(saved);
}

void TPageRenderer::DrawPageLine(QPainter& p, ebook& book, const ViewSettings& v, int x, int y, int lineIndex,
                                 const TSegment& seg, int page) {
  const QString line = seg.Get(lineIndex);
  const auto& sel = book.selection;
  // The selection applies only to lines of the selected segment from its first to its last
  // selected line.
  const bool inSel = sel.active && book.SelectionItem().get() == &seg && lineIndex >= sel.firstLine &&
                     lineIndex <= sel.lastLine;
  if (!inSel) {
    DrawTextRun(p, book, v, x, y, line, page);
    return;
  }
  const bool vertical = book.writingMode == 1;
  auto offset = [&](int chars) {
    int d = 0;
    for (int i = 0; i < std::min<int>(chars, line.size()); ++i)
      d += vertical ? VerticalAdvance(line[i].unicode()) : measurer_->CharAdvance(line[i].unicode());
    return d;
  };
  // from and to bound this line's selected characters. The first line starts at firstChar, the
  // last ends at lastChar, and middle lines are selected whole. Example: a 10-character first line
  // with firstChar 3, selection going on, gives 3 to 10.
  int from = 0, to = int(line.size());
  if (lineIndex == sel.firstLine) {
    from = std::clamp(sel.firstChar, 0, int(line.size()));
    if (sel.lastLine == sel.firstLine) to = std::clamp(sel.lastChar, from, int(line.size()));
  } else if (lineIndex == sel.lastLine) {
    to = std::clamp(sel.lastChar, 0, int(line.size()));
  }
  const QPen savedPen = p.pen();
  const bool middle = lineIndex != sel.firstLine && lineIndex != sel.lastLine;
  // First and last lines are drawn whole, then the selected part is painted over in white on blue.
  // A middle line is covered entirely, so only the highlight is drawn.
  if (!middle) DrawTextRun(p, book, v, x, y, line, page);
  if (to > from) {
    const QString part = line.mid(from, to - from);
    // The highlight starts at the summed advance of the characters before from: across for
    // horizontal text, down for vertical text.
    const int d = offset(from);
    const int px = vertical ? x : x + d, py = vertical ? y + d : y;
    int extent = 0;
    for (QChar c : part) extent += vertical ? VerticalAdvance(c.unicode()) : measurer_->CharAdvance(c.unicode());
    const QRect box = vertical ? QRect(px, py, book.linePitch, extent)
                               : QRect(px, py, extent, int(std::ceil(QFontMetricsF(p.font()).height())));
    p.fillRect(box, QColor(0, 0, 255));
    p.setPen(Qt::white);
    if (vertical) DrawVerticalText(p, book, v, px, py, part);
    else TextAt(p, px, py, part);
  }
  p.setPen(savedPen);
}

void TPageRenderer::DrawPictureCaption(QPainter& p, ebook& book, const ViewSettings& v, const QRect& cell,
                                       const TMyPic& pic) {
  if (pic.caption.isEmpty()) return;
  QRect r = pic.captionBox;
  // Caption boxes are scaled by 7 for printing, then placed relative to the cell.
  if (v.printing) r = QRect(r.left() * 7, r.top() * 7, r.width() * 7, r.height() * 7);
  r.translate(cell.topLeft());
  // A caption wider than the text width is narrowed to about the text width less 120 pixels; an
  // empty box draws nothing.
  if (r.width() > book.textWidth) r.setRight(r.left() + book.textWidth - 120);
  if (r.width() <= 0 || r.height() <= 0) return;
  const QPen saved = p.pen();
  // In single-page mode the caption is white on screen and black when printing.
  if (book.singlePage) p.setPen(v.printing ? QColor(Qt::black) : QColor(Qt::white));
  p.drawText(r, Qt::TextWordWrap, v.displayConversion ? v.displayConversion(pic.caption) : pic.caption);
  p.setPen(saved);
}

void TPageRenderer::DrawPictureCell(QPainter& p, ebook& book, const ViewSettings& v, const QRect& cell, TMyPic& pic,
                                    PaintResult& out, const std::shared_ptr<TMyPic>& shared) {
  QImage img = pic.picture;
  if (!img.isNull() && cell.width() > 0 && cell.height() > 0) {
    // A rotated picture is turned back by the book's rotation before it is fitted.
    if (book.rotation > 0) img = img.transformed(QTransform().rotate(-book.rotation));
    // r > 1 means the picture exceeds the cell, so it shrinks and keeps its shape: 1600 by 900 in
    // an 800 by 600 cell gives r = 2 and 800 by 450, centred. Smaller pictures keep their size,
    // except in unrotated printing, where they grow to the cell.
    const double r = std::max(double(img.width()) / cell.width(), double(img.height()) / cell.height());
    QSize size = img.size();
    if (r > 1) size = QSize(int(img.width() / r), int(img.height() / r));
    else if (v.printing && book.rotation == 0) size = img.size().scaled(cell.size(), Qt::KeepAspectRatio);
    const QRect target(cell.left() + (cell.width() - size.width()) / 2, cell.top() + (cell.height() - size.height()) / 2,
                       size.width(), size.height());
    // At most two animated pictures and two videos are reported per paint; only shrunk pictures go
    // into pictureRects.
    if (IsAnimatedPicture(pic) && out.animated.size() < 2) out.animated.append({target, shared});
    if (r > 1) out.pictureRects.append(target);
    p.drawImage(target, img);
  }
  if (pic.videoFlag != 0 && !pic.videoSource.isEmpty() && out.videos.size() < 2) out.videos.append({cell, shared});
  DrawPictureCaption(p, book, v, cell, pic);
}

void TPageRenderer::DrawTextPage(QPainter& p, ebook& book, const ViewSettings& v, int page, int itemIndex,
                                 int firstLine, bool firstOfSpread, int s, int t, int W, int H,
                                 DrawnTextPage& drawn) {
  auto seg = book.TextItem(itemIndex);
  if (!seg) return;
  const int L = std::max(1, book.linesPerPage.load());
  const int n = seg->Count();
  const int f = std::max(0, firstLine);
  const int e = std::min(f + L, n);
  const bool rtl = RightToLeftVertical(book);
  const bool mongolian = book.writingMode == 1 && book.script == 3;
  const bool single = book.singlePage;
  // complete is false only while paginating and the page is short of a full page; the paginating
  // marker is then drawn after the last line.
  drawn = DrawnTextPage{page, itemIndex, seg, f, std::max(f, e), 0, !(book.paginating && f + L != e)};
  // The first line is stored for the side it was drawn on, on the segment.
  if (firstOfSpread) seg->leftFirstLine = f;
  else seg->rightFirstLine = f;
  // The shadow goes on the side of the spine where this page lies.
  if (v.middleLineStyle == 2 && !single) DrawSpineShadow(p, s, t, W, H, firstOfSpread != rtl);

  int pageX;            // horizontal and Mongolian origin
  int columnX;          // right-to-left column origin
  // Vertical pages other than script 3 start at the right column and go left; horizontal and
  // script 3 pages use the page's left origin.
  if (book.writingMode == 1 && !mongolian) {
    pageX = columnX = (firstOfSpread || single) ? book.verticalRightX : book.verticalLeftX;
  } else {
    pageX = (firstOfSpread || single) ? book.leftTextX : book.rightPageX;
    columnX = (firstOfSpread || single) ? book.verticalRightX : book.verticalLeftX;
  }
  drawn.originX = pageX;
  const int pitch = book.linePitch;
  QPen rulePen(LightenColor(v.fontColor, 80), 1, v.interline == InterlineRule::Dotted ? Qt::DotLine : Qt::SolidLine);
  // position gives line k's origin. Horizontal lines go down by the pitch, script 3 columns go
  // right starting one pitch in, and other vertical columns go left from columnX.
  auto position = [&](int k) -> QPoint {
    if (book.writingMode != 1) return {pageX, book.topY + (k - f) * pitch};
    if (mongolian) return {(k - f + 1) * pitch + pageX, book.topY};
    return {columnX - (k - f) * pitch, book.topY};
  };
  for (int k = f; k < e; ++k) {
    const QPoint at = position(k);
    DrawPageLine(p, book, v, at.x(), at.y(), k, *seg, page);
    if (v.interline != InterlineRule::None) {
      const QPen saved = p.pen();
      p.setPen(rulePen);
      if (book.writingMode != 1) {
        // The rule lies 5 pixels above the next line's origin.
        const int y2 = position(k + 1).y() - 5;
        p.drawLine(pageX, y2, pageX + book.textWidth, y2);
      } else {
        // Mongolian rules follow the text columns, which run left to right.
        const int xr = mongolian ? at.x() + 5 : columnX - (k - f) * pitch - 5;
        p.drawLine(xr, book.topY, xr, t + H - 35);
      }
      p.setPen(saved);
    }
  }
  if (!drawn.complete) {
    const QPoint at = position(e);
    const QString text = Translate("    ......正在分页......");
    if (book.writingMode == 1) DrawVerticalText(p, book, v, at.x(), at.y(), text);
    else DrawHorizontalText(p, book, v, at.x(), at.y(), text);
  }
}

void TPageRenderer::RunCurl(QPainter& p, int s, int t, int W, int H, PageCurl& curl, PaintResult& out) {
  auto* buffer = dynamic_cast<QImage*>(p.device());
  // Curling reads back the painted image. A painter not on a QImage, or paper under 12 pixels,
  // ends the animation by setting counter to 7.
  if (!buffer || W < 12 || H < 12) {
    curl.counter = 7;
    return;
  }
  const int half = W / 2;
  // counter above 5 means no turn is running; the spread just painted is stored as the one a later
  // turn starts from.
  if (curl.counter > 5) {
    curl.left = buffer->copy(s, t, half, H);
    curl.right = buffer->copy(s + half, t, half, H);
    return;
  }
  // Without a stored spread of this size there is nothing to turn from: the turn ends and this
  // spread is stored.
  if (curl.left.size() != QSize(half, H) || curl.right.size() != QSize(half, H)) {
    curl.counter = 7;  // no spread before this one: nothing to turn away from
    curl.left = buffer->copy(s, t, half, H);
    curl.right = buffer->copy(s + half, t, half, H);
    return;
  }
  curl.counter += 1;
  out.curlRunning = true;
  // The lifted corner P lies on an ellipse centred at the bottom of the spine. Its semi-axes are
  // half the paper width across and a sixth of the paper width up.
  const double a = half, b = W / 6.0;
  const QPointF O(s + half, t + H), K(s + W, t + H);
  QPointF P;
  std::uniform_int_distribution<int> random25(0, 24);
  for (int tries = 0;; ++tries) {
    // Its angle grows 30 degrees per step, plus up to 24 degrees of jitter: counter 1 after the
    // increment gives 5 to 29 degrees.
    const double theta = (random25(curl.random) + curl.counter * 30 - 25) * M_PI / 180.0;
    const double r = 1.0 / std::sqrt(std::pow(std::cos(theta), 2) / (a * a) + std::pow(std::sin(theta), 2) / (b * b));
    P = QPointF(std::lround(std::cos(theta) * r) + s + half, t + H - std::lround(std::sin(theta) * r));
    const QPointF d = P - O;
    // The search ends once P is within distance a of the spine's bottom, or after 51 tries.
    if (d.x() * d.x() + d.y() * d.y() < a * a || tries > 50) break;
  }
  // The fold is the perpendicular bisector of P and the corner K.
  const QPointF M = (P + K) / 2, n = K - P;
  // A P equal to the corner gives no fold line, so the frame stays as painted.
  if (n.isNull()) return;
  const QPolygonF rightHalf(QRectF(s + half, t, W - half, H));
  // turned is the part of the right page beyond the fold on the corner's side; old is the part
  // still lying flat.
  const QPolygonF turned = rightHalf.intersected(HalfPlane(M, n));
  const QPolygonF old = rightHalf.intersected(HalfPlane(M, -n));
  // Back of the turning page: the new left page, mirrored at the spine and
  // reflected at the fold.
  const double len = std::hypot(n.x(), n.y());
  const double dx = -n.y() / len, dy = n.x() / len;
  // reflect is the reflection across the fold line through M with direction (dx, dy). mirror flips
  // about the spine at s + half. back applies mirror first, then reflect.
  const double m11 = dx * dx - dy * dy, m12 = 2 * dx * dy, m22 = dy * dy - dx * dx;
  const QTransform reflect(m11, m12, m12, m22, M.x() - (m11 * M.x() + m12 * M.y()),
                           M.y() - (m12 * M.x() + m22 * M.y()));
  const QTransform mirror(-1, 0, 0, 1, 2.0 * (s + half), 0);
  const QTransform back = mirror * reflect;
  qreal leftmost = s + W;
  for (const QPointF& q : turned) leftmost = std::min(leftmost, q.x());
  // The flap is cut from the newly painted left page, only as wide as the turned part reaches in
  // from the outer edge: at least 1 pixel and at most half the paper.
  const int stripWidth = std::clamp(int(std::ceil(s + W - leftmost)), 1, half);
  const QImage flap = buffer->copy(s, t, stripWidth, H);
  const QPolygonF flapRegion = reflect.map(turned).intersected(QPolygonF(QRectF(s, t, W, H)));

  // The old left page covers the new one. The old right page is drawn only where it lies flat, so
  // the new right page shows through the lifted part. The mirrored, reflected new page fills the
  // flap, which then gets a faint shade and outline.
  p.save();
  p.drawImage(QPoint(s, t), curl.left);
  QPainterPath oldPath;
  oldPath.addPolygon(old);
  p.setClipPath(oldPath);
  p.drawImage(QPoint(s + half, t), curl.right);
  QPainterPath flapPath;
  flapPath.addPolygon(flapRegion);
  p.setClipPath(flapPath);
  p.setTransform(back, true);
  p.drawImage(QPoint(s, t), flap);
  p.setTransform(QTransform());
  p.fillPath(flapPath, QColor(0, 0, 0, 28));
  p.setClipping(false);
  p.setPen(QPen(QColor(0, 0, 0, 90), 1));
  p.drawPolygon(flapRegion);
  p.restore();
}

void TPageRenderer::Paint(QPainter& p, ebook& book, QSize screen, const ViewSettings& v, PaintResult& out,
                          PageCurl* curl) {
  // out is reset first, so every field describes only this paint.
  out = PaintResult();
  SetFont(v.readerFont);
  const int W = book.paperWidth, H = book.paperHeight;
  // The paper is centred on the screen; s and t are negative when the paper is larger than the
  // screen.
  const int s = (screen.width() - W) / 2, t = (screen.height() - H) / 2;
  out.paper = QRect(s, t, W, H);
  book.leftIsPicture = book.rightIsPicture = false;

  QFont font = v.readerFont;
  font.setStyleStrategy(v.antiAliased ? QFont::PreferAntialias : QFont::NoAntialias);
  p.setRenderHint(QPainter::TextAntialiasing, v.antiAliased);
  p.setFont(font);
  p.setPen(v.fontColor);
  p.setBrush(Qt::NoBrush);

  if (v.printing) {
    TextAt(p, 200, 100, Translate("打印将重新排版，页数可能会改变，请耐心等待") + QStringLiteral("..."));
    return;
  }
  const bool coverPage = book.currentPage == -1 || book.currentPage == -2;
  // displayMode 0 gives the window the paper's shape, with rounded corners and only the right half
  // for a cover, instead of drawing the wallpaper.
  if (v.displayMode == 0) {
    const QRect shape = coverPage ? QRect(s + W / 2, t, W - W / 2, H) : QRect(s, t, W, H);
    out.windowShape.addRoundedRect(shape, 20, 10);
  } else {
    DrawWallpaper(p, screen, v);
  }
  if (v.paintSuspended || W <= 0 || H <= 0) return;
  const int shown = book.DisplayPageCount();
  // A current page greater than the shown count falls back to page 0.
  if (book.currentPage > 0 && book.currentPage > shown) book.currentPage = 0;
  if (coverPage) {
    DrawCovers(p, book, v, s, t, W, H, out);
    return;
  }
  const bool single = book.singlePage;
  const bool rtl = RightToLeftVertical(book);

  int index = book.PageToItem(book.currentPage);
  // A picture alone on a single page fills the screen, so no paper is drawn under it.
  const bool singlePicture = single && index >= 0 && book.Item(index) && book.Item(index)->IsPicture();
  if (!singlePicture && v.paperMode != 2) {
    const QImage& paper = ScaledPaper(v, W, H);
    if (!paper.isNull()) p.drawImage(QPoint(s, t), paper);
    else p.fillRect(QRect(s, t, W, H), QColor(0xf5, 0xf0, 0xe1));
  }
  if (v.displayMode != 0) {
    if (!singlePicture && v.paperMode != 2) DrawPageEdges(p, book, s, t, W, H, rtl);
  } else {
    p.setPen(QColor(128, 128, 128));
    p.drawRect(QRect(s + 1, t + 1, W - 2, H - 2));
    p.setPen(v.fontColor);
  }

  out.paintedPages = 0;
  // A page with no item moves to the last page, or to its spread's first page in two-page mode:
  // total 9 gives 8.
  if (index < 0) {
    const int total = book.TotalPages();
    // pageCount is set from the total only once pagination is over.
    if (!book.paginating) book.pageCount = total;
    if (total == 0) return;
    int current = total - 1;
    if (!single && current % 2 == 1) current -= 1;
    book.currentPage = current;
    index = book.PageToItem(current);
    if (index < 0) return;
  }
  const int L = std::max(1, book.linesPerPage.load());
  const int current = book.currentPage;

  // First page.
  out.paintedPages = 1;
  auto item = book.Item(index);
  out.firstIsPicture = item->IsPicture();
  book.leftIsPicture = out.firstIsPicture;
  if (auto seg = book.TextItem(index)) book.currentTextItem = seg;
  if (auto pic = book.PictureItem(index)) {
    QRect cell;
    if (single) cell = QRect(QPoint(0, 0), screen);
    else if (rtl) cell = QRect(s + W / 2, t, W - W / 2, H);
    else cell = QRect(s, t, W / 2, H);
    DrawPictureCell(p, book, v, cell, *pic, out, pic);
  } else {
    DrawTextPage(p, book, v, current, index, (current - book.PagesBefore(index)) * L, true, s, t, W, H, out.text[0]);
  }

  if (!single) {
    const int second = current + 1;
    // The facing page is drawn only when it is among the shown pages. A text facing page also
    // needs the first page to be a picture or a complete text page.
    const int index2 = second < shown ? book.PageToItem(second) : -1;
    if (index2 >= 0) {
      if (auto pic = book.PictureItem(index2)) {
        out.paintedPages = 2;
        out.secondIsPicture = true;
        book.rightIsPicture = true;
        const QRect cell = rtl ? QRect(s, t, W / 2, H) : QRect(s + W / 2, t, W - W / 2, H);
        DrawPictureCell(p, book, v, cell, *pic, out, pic);
      } else if (out.firstIsPicture || out.text[0].complete) {
        out.paintedPages = 2;
        // Each page starts at its own place in its segment; within one
        // segment that is where the first page ended.
        const int first2 = (second - book.PagesBefore(index2)) * L;
        DrawTextPage(p, book, v, second, index2, first2, false, s, t, W, H, out.text[1]);
      }
    }
    if (!out.firstIsPicture && !out.secondIsPicture) {
      if (v.middleLineStyle == 1) {
        p.setPen(QPen(v.fontColor, 2));
        const int m = int(std::lround(35 * v.paperScale));
        p.drawLine(s + W / 2, t + m, s + W / 2, t + H - m);
      } else if (v.middleLineStyle == 2) {
        p.setPen(QPen(v.fontColor, 1));
        p.drawLine(s + W / 2, t, s + W / 2, t + H);
      }
      p.setPen(v.fontColor);
    }
    // The curl runs only in two-page mode and only when no animated picture is on the spread.
    if (curl && v.pageAnimation && out.animated.isEmpty()) RunCurl(p, s, t, W, H, *curl, out);
  }

  const bool pictureAlone = single && out.firstIsPicture;
  QFont title = TitleFont();
  title.setStyleStrategy(font.styleStrategy());
  p.setFont(title);
  if (!pictureAlone) TextAt(p, s + 40, t + 15, v.displayConversion ? v.displayConversion(book.title) : book.title);
  p.setPen(v.proxyIndicator ? QColor(Qt::red) : v.fontColor);
  auto number = [](int page) { return QString::number(page + 1); };
  // Right-to-left spreads number the left page current + 1 and the right page current.
  if (rtl) {
    if (single || out.paintedPages < 2) {
      TextAt(p, s + 40, t + H - 25, number(current));
    } else {
      TextAt(p, s + 40, t + H - 25, number(current + 1));
      TextAt(p, s + W - 50, t + H - 25, number(current));
    }
  } else {
    // displayMode 2 lifts the numbers to 45 pixels above the paper's bottom; other modes use 25.
    const int d = v.displayMode == 2 ? 45 : 25;
    TextAt(p, s + 40, t + H - d, number(current));
    if (!single && out.paintedPages == 2) TextAt(p, s + W - 50, t + H - d, number(current + 1));
  }
  p.setPen(v.fontColor);

  if (!v.statusText.isEmpty()) TextAt(p, screen.width() / 2, t + H - 25, v.statusText);
  const int total = book.pageCount;
  if (total > 0 && !pictureAlone) {
    out.progressBar = QRect(s, t + H - 6, W, 6);
    p.fillRect(out.progressBar, QColor(0, 250, 154));
    // The marker shows reading progress: current 50 of 200 on 800-pixel paper gives x = s + 204
    // and "25%".
    const int x = int(qint64(current + 1) * W / total) + s;
    p.fillRect(QRect(x - 5, t + H - 6, 10, 6), QColor(255, 105, 180));
    QFont small = title;
    small.setPointSize(10);
    p.setFont(small);
    TextAt(p, x - 5, t + H - 14,
           QString::number(qint64(current + 1) * 100 / total) + QLatin1Char('%'));
  }
  if (v.mongolianMarker) TextAt(p, s, t + H - 24, QStringLiteral("M"));
  // The reader font is restored for the caller.
  p.setFont(font);
}

void TPageRenderer::PrintBook(QPainter& p, ebook& book, QSize area, const ViewSettings& v, PaintResult& out,
                              double unit) {
  out = PaintResult();
  SetFont(v.readerFont);
  // The sheet is drawn from its corner with one page only: no covers, facing page, edges or curl.
  const int W = area.width(), H = area.height(), s = 0, t = 0;
  out.paper = QRect(s, t, W, H);
  QFont font = v.readerFont;
  font.setStyleStrategy(v.antiAliased ? QFont::PreferAntialias : QFont::NoAntialias);
  p.setFont(font);
  p.setPen(v.fontColor);
  p.setBrush(Qt::NoBrush);
  const int current = book.currentPage;
  const int index = book.PageToItem(current);
  if (index < 0 || W <= 0 || H <= 0) return;
  const int L = std::max(1, book.linesPerPage.load());
  out.paintedPages = 1;
  if (auto pic = book.PictureItem(index)) {
    out.firstIsPicture = true;
    DrawPictureCell(p, book, v, QRect(s, t, W, H), *pic, out, pic);
  } else {
    book.currentTextItem = book.TextItem(index);
    DrawTextPage(p, book, v, current, index, (current - book.PagesBefore(index)) * L, true, s, t, W, H, out.text[0]);
  }
  // u scales offsets by unit: with unit 7, u(15) is 105.
  auto u = [unit](int n) { return int(std::lround(n * unit)); };
  const bool pictureAlone = out.firstIsPicture;
  QFont title = TitleFont();
  title.setStyleStrategy(font.styleStrategy());
  p.setFont(title);
  const qreal numberHeight = QFontMetricsF(title).height();
  if (!pictureAlone)
    TextAt(p, s + book.textWidth / 2 - u(400), t + u(15),
           v.displayConversion ? v.displayConversion(book.title) : book.title);
  p.setPen(v.proxyIndicator ? QColor(Qt::red) : v.fontColor);
  const QString number = QString::number(current + 1);
  if (RightToLeftVertical(book)) {
    TextAt(p, s + 40, t + H - 25, number);
  } else {
    // The number stays on the sheet even where the offset is smaller than
    // the number is high.
    const int d = std::max(u(v.displayMode == 2 ? 45 : 225), int(std::ceil(numberHeight)) + 8);
    // With unit 7, u(225) puts the number 1575 pixels above the bottom, unless the number's height
    // plus 8 is larger.
    TextAt(p, s + W - u(240), t + H - d, number);
  }
  p.setPen(v.fontColor);
  const int total = book.pageCount;
  if (total > 0 && !pictureAlone) {
    out.progressBar = QRect(s, t + H - 6, W, 6);
    p.fillRect(out.progressBar, QColor(0, 250, 154));
    const int x = int(qint64(current + 1) * W / total) + s;
    p.fillRect(QRect(x - 5, t + H - 6, 10, 6), QColor(255, 105, 180));
  }
  p.setFont(font);
}

}  // namespace pelko
