/*
 * Derives a book's page layout from the window size, the paper picture and font metrics, and
 * stores it in the book's geometry fields. ComputeGeometry sets the paper size, the text area and
 * the drawing origins. ComputeLinesPerPage then measures a text sample, as returned by
 * LayoutSample, to set the line pitch and linesPerPage; it can first pick the script and switch to
 * vertical writing. PageGeometry copies the same fields out of a book and back, so a layout can be
 * captured and later restored.
 */
#include "core/Geometry.h"

#include <QFileInfo>

#include <cmath>

#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/LineStream.h"
#include "core/TextMeasurer.h"
#include "core/formats/Importers.h"

namespace pelko {

void ComputeGeometry(ebook& book, const GeometryInput& in) {
  const int ww = std::max(1, in.window.width()), wh = std::max(1, in.window.height());
  int pw, ph;
  // Paper mode 2, or no paper picture, makes the paper fill the window; otherwise the picture's
  // size is scaled.
  if (in.paperMode == 2 || in.paperPicture.isEmpty()) {
    pw = ww;
    ph = wh;
  } else {
    pw = int(std::lround(in.paperPicture.width() * in.scale));
    ph = int(std::lround(in.paperPicture.height() * in.scale));
  }
  // Paper larger than the window shrinks by the larger overflow ratio, keeping its shape: a
  // 1600x900 paper in an 800x600 window gives f = 2 and 800x450.
  if (pw > ww || ph > wh) {
    const double f = std::max(double(ph) / wh, double(pw) / ww);
    pw = int(std::lround(pw / f));
    ph = int(std::lround(ph / f));
  }
  pw = std::max(1, pw);
  ph = std::max(1, ph);
  book.paperWidth = pw;
  book.paperHeight = ph;
  // A book margin of 0 falls back to in.defaultMargin.
  const int margin = book.margin > 0 ? book.margin : in.defaultMargin;
  // With paper 1000 wide and margin 40, single-page text is 920 wide; a page of a spread is
  // 1000/2-40-5 = 455.
  book.textWidth = std::max(1, in.singlePage ? pw - 2 * margin : pw / 2 - margin - 5);
  book.verticalMargins = in.printing ? 380 : 88;
  book.textHeight = std::max(1, ph - int(std::lround(book.verticalMargins * in.scale)));
  // The paper is centered horizontally; left is its left edge in window coordinates.
  const int left = (ww - pw) / 2;
  book.leftTextX = left + margin;
  book.rightPageX = left + pw / 2 + 25;
  book.verticalLeftX = left + pw / 2 - in.fontPointSize - 30;
  book.verticalRightX = left + pw - margin - in.fontPointSize - 10;
  book.topY = int(std::lround(book.verticalMargins * in.scale / 2)) + (wh - ph) / 2 + in.captionHeight / 2;
}

int DetectScript(const QString& s) {
  int tibetan = 0, devanagari = 0, mongolian = 0, arabic = 0, cjk = 0;
  for (QChar ch : s) {
    const char16_t c = ch.unicode();
    // Code units up to U+00FE are skipped, and only the Tibetan, Devanagari, Mongolian, Arabic and
    // CJK ranges are counted.
    if (c <= 0xFE) continue;
    if (c >= 0x0F00 && c <= 0x0FFF) ++tibetan;
    else if ((c >= 0x0900 && c <= 0x097F) || (c >= 0xA8E0 && c <= 0xA8FF)) ++devanagari;
    else if (c >= 0x1800 && c <= 0x18AF) ++mongolian;
    else if ((c >= 0x0600 && c <= 0x06AF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) ++arabic;
    else if ((c >= 0x4E00 && c <= 0x9FD5) || (c >= 0x3400 && c <= 0x4DBF)) ++cjk;
  }
  const int top = std::max({tibetan, devanagari, mongolian, arabic, cjk});
  if (top == 0) return 0;
  // Any Mongolian character picks Mongolian (3), even when another script is more frequent.
  // Otherwise ties go to Arabic, then Tibetan, then Devanagari; CJK or no counted characters give
  // 0.
  if (mongolian > 0) return 3;
  if (top == arabic) return 4;
  if (top == tibetan) return 1;
  if (top == devanagari) return 2;
  return 0;
}

void ComputeLinesPerPage(ebook& book, QString sample, bool detectScript, int hspace, int vspace,
                         TextMeasurer& measurer) {
  sample.truncate(1024);
  if (sample.isEmpty()) sample = QStringLiteral("A");
  if (detectScript) {
    book.script = DetectScript(sample);
    // Mongolian switches the book to vertical writing.
    if (book.script == 3) book.writingMode = 1;
  }
  // A zero font height or a negative extra spacing must not give a zero or
  // negative pitch: lines per page divides by it.
  if (book.writingMode == 1) {
    int widest = 0;
    for (QChar c : sample) widest = std::max(widest, measurer.CharAdvance(c.unicode()));
    book.linePitch = std::max(1, widest + vspace);
  } else {
    book.linePitch = std::max(1, measurer.TextHeight(sample) + hspace);
  }
  book.previousLinesPerPage = book.linesPerPage;
  // Vertical lines stack across the text width, horizontal lines down the height: textHeight 600
  // and pitch 25 give 24 lines per page.
  const int extent = book.writingMode == 1 ? book.textWidth : book.textHeight;
  book.linesPerPage = std::max(1, extent / book.linePitch);
  book.lineLength = std::max(1, book.writingMode == 1 ? book.textHeight : book.textWidth);
}

QString LayoutSample(const ebook& book, const QString& path, const QStringList& downloadChapters) {
  constexpr qsizetype kMax = 1024;
  QString sample;
  // A stored book samples its text items up to kMax characters. "http" joins up to 8 download
  // chapters. Other paths use the format's sample function or the file's first lines.
  if (book.stored && book.ItemCount() > 0) {
    for (const auto& item : book.Items()) {
      auto text = std::dynamic_pointer_cast<TSegment>(item);
      if (!text) continue;
      const int n = text->Count();
      for (int i = 0; i < n && sample.size() < kMax; ++i) sample += text->Get(i);
      if (sample.size() >= kMax) break;
    }
  } else if (path == QLatin1String("http")) {
    for (qsizetype i = 0; i < downloadChapters.size() && i < 8; ++i) sample += downloadChapters[i];
  } else {
    const FormatHandler& format = FormatOfFile(path);
    if (format.sample) {
      sample = format.sample(path);
      // An empty format sample falls back to the file's name, so the measurement still has text.
      if (sample.isEmpty()) sample = QFileInfo(path).fileName();
    } else {
      TLineStream stream(path, true);
      QString line;
      while (sample.size() < kMax && stream.IsOpen() && stream.ReadLine(line)) sample += line;
    }
  }
  return sample.left(kMax);
}

// Atomic fields are read once by value into plain ints.
PageGeometry PageGeometry::Of(const ebook& b) {
  PageGeometry g;
  g.paperWidth = b.paperWidth;
  g.paperHeight = b.paperHeight;
  g.margin = b.margin;
  g.textWidth = b.textWidth;
  g.textHeight = b.textHeight;
  g.verticalMargins = b.verticalMargins;
  g.linePitch = b.linePitch;
  g.linesPerPage = b.linesPerPage;
  g.previousLinesPerPage = b.previousLinesPerPage;
  g.lineLength = b.lineLength;
  g.leftTextX = b.leftTextX;
  g.rightPageX = b.rightPageX;
  g.verticalLeftX = b.verticalLeftX;
  g.verticalRightX = b.verticalRightX;
  g.topY = b.topY;
  g.script = b.script;
  g.writingMode = b.writingMode;
  g.lineCounter = b.lineCounter;
  return g;
}

// Writes back exactly the fields Of reads, including lineCounter.
void PageGeometry::ApplyTo(ebook& b) const {
  b.paperWidth = paperWidth;
  b.paperHeight = paperHeight;
  b.margin = margin;
  b.textWidth = textWidth;
  b.textHeight = textHeight;
  b.verticalMargins = verticalMargins;
  b.linePitch = linePitch;
  b.linesPerPage = linesPerPage;
  b.previousLinesPerPage = previousLinesPerPage;
  b.lineLength = lineLength;
  b.leftTextX = leftTextX;
  b.rightPageX = rightPageX;
  b.verticalLeftX = verticalLeftX;
  b.verticalRightX = verticalRightX;
  b.topY = topY;
  b.script = script;
  b.writingMode = writingMode;
  b.lineCounter = lineCounter;
}

}  // namespace pelko
