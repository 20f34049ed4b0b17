#include "core/LineBreak.h"

#include "core/Ebook.h"
#include "core/TextMeasurer.h"

namespace pelko {

int MeasureLine(ebook& book, const QString& text) {
  if (!book.measurer) return int(text.size());
  TextMeasurer& m = *book.measurer;
  if (book.writingMode == 0 || (book.writingMode == 1 && book.script == 3)) {
    if (book.script != 0) return m.RunAdvance(text);
    int w = 0;
    for (QChar ch : text) {
      int& cached = book.widthCache[ch.unicode()];
      if (cached == 0) cached = std::max(1, m.CharAdvance(ch.unicode()));
      w += cached;
    }
    return w;
  }
  if (book.writingMode == 1) {
    int h = 0;
    for (QChar ch : text) {
      char16_t c = ch.unicode();
      // Quotes are drawn as corner brackets in vertical writing.
      if (c == u'\u2018') c = u'\u300C';
      else if (c == u'\u2019') c = u'\u300D';
      else if (c == u'\u201C') c = u'\u300E';
      else if (c == u'\u201D') c = u'\u300F';
      h += m.CharHeight(c);
    }
    return h;
  }
  return 0;
}

bool LineBreak(ebook& book, const QString& p, QString& line, QString& rest) {
  const int W = book.lineLength;
  const qsizetype n = p.size();
  qsizetype g = std::clamp<qsizetype>(book.charsPerLineGuess, 1, std::max<qsizetype>(1, n));
  qsizetype best = 0;
  for (;;) {
    const int w = MeasureLine(book, p.left(g));
    if (w - W > 1) {
      if (best > 0 || g <= 1) break;
      --g;
    } else {
      if (g >= n) {
        if (w < W) {
          line = p;
          rest.clear();
          return false;
        }
        best = n;
        break;
      }
      best = g;
      ++g;
    }
  }
  if (best == 0) best = 1;
  if (best >= n) best = n - 1 > 0 ? n - 1 : n;
  line = p.left(best);
  rest = p.mid(best);
  book.charsPerLineGuess = int(best) + 1;
  return !rest.isEmpty() || line.size() < n;
}

void UseMeasuredLineBreaks(ebook& book) {
  book.lineBreaker = [&book](const QString& p, QString& line, QString& rest) {
    return LineBreak(book, p, line, rest);
  };
}

}  // namespace pelko
