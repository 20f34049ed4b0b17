#include "core/Geometry.h"

#include <cmath>

#include "core/Ebook.h"
#include "core/TextMeasurer.h"

namespace pelko {

void ComputeGeometry(ebook& book, const GeometryInput& in) {
  const int ww = std::max(1, in.window.width()), wh = std::max(1, in.window.height());
  int pw, ph;
  if (in.paperMode == 2 || in.paperPicture.isEmpty()) {
    pw = ww;
    ph = wh;
  } else {
    pw = int(in.paperPicture.width() * in.scale);
    ph = int(in.paperPicture.height() * in.scale);
  }
  if (pw > ww || ph > wh) {
    const double f = std::max(double(ph) / wh, double(pw) / ww);
    pw = int(pw / f);
    ph = int(ph / f);
  }
  pw = std::max(1, pw);
  ph = std::max(1, ph);
  book.paperWidth = pw;
  book.paperHeight = ph;
  const int margin = book.margin > 0 ? book.margin : in.defaultMargin;
  book.textWidth = std::max(1, in.singlePage ? pw - 2 * margin : pw / 2 - margin - 5);
  book.verticalMargins = in.printing ? 380 : 88;
  const int vm = int(std::lround(book.verticalMargins * in.scale));
  book.textHeight = std::max(1, ph - vm);
  const int left = (ww - pw) / 2;
  book.leftTextX = left + margin;
  book.rightPageX = left + pw / 2 + 25;
  book.verticalLeftX = left + pw / 2 - in.fontPointSize - 30;
  book.verticalRightX = left + pw - margin - in.fontPointSize - 10;
  book.topY = vm / 2 + (wh - ph) / 2 + in.captionHeight / 2;
}

int DetectScript(const QString& s) {
  int tibetan = 0, devanagari = 0, mongolian = 0, arabic = 0, cjk = 0;
  for (QChar ch : s) {
    const char16_t c = ch.unicode();
    if (c <= 0xFE) continue;
    if (c >= 0x0F00 && c <= 0x0FFF) ++tibetan;
    else if ((c >= 0x0900 && c <= 0x097F) || (c >= 0xA8E0 && c <= 0xA8FF)) ++devanagari;
    else if (c >= 0x1800 && c <= 0x18AF) ++mongolian;
    else if ((c >= 0x0600 && c <= 0x06AF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) ++arabic;
    else if ((c >= 0x4E00 && c <= 0x9FD5) || (c >= 0x3400 && c <= 0x4DBF)) ++cjk;
  }
  const int top = std::max({tibetan, devanagari, mongolian, arabic, cjk});
  if (top == 0) return 0;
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
    if (book.script == 3) book.writingMode = 1;
  }
  if (book.writingMode == 1) {
    int widest = 0;
    for (QChar c : sample) widest = std::max(widest, measurer.CharAdvance(c.unicode()));
    book.linePitch = std::max(1, widest + vspace);
  } else {
    book.linePitch = std::max(1, measurer.TextHeight(sample) + hspace);
  }
  book.previousLinesPerPage = book.linesPerPage;
  const int extent = book.writingMode == 1 ? book.textWidth : book.textHeight;
  book.linesPerPage = std::max(1, extent / book.linePitch);
  book.lineLength = book.writingMode == 1 ? book.textHeight : book.textWidth;
}

}  // namespace pelko
