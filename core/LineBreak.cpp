#include "core/LineBreak.h"

#include "core/Ebook.h"
#include "core/TextMeasurer.h"

#include <vector>

namespace pelko {

void SelectMeasuringFont(ebook& book, std::shared_ptr<TextMeasurer> measurer) {
  book.measurerOwner = std::move(measurer);
  book.measurer = book.measurerOwner.get();
  std::fill(book.widthCache.begin(), book.widthCache.end(), 0);
  book.measuringActive = true;
}

void ReleaseMeasuring(ebook& book) { book.measuringActive = false; }

bool IsNoLineStartMark(QChar c) {
  static constexpr QStringView kMarks = u"。，？！：；、”.,?!:;﹐﹑﹗﹖﹕";
  return kMarks.contains(c) || IsClosingBracket(c);
}

bool IsClosingBracket(QChar qc) {
  // Horizontal forms, then the vertical presentation forms of the same.
  static constexpr QStringView kClosing = u"」』）》】〉〕〗〙〛”’)]｝}"
                                          u"﹂﹄︶︸︺︼︾﹀︘";
  return kClosing.contains(qc);
}

bool IsOpeningBracket(QChar qc) {
  static constexpr QStringView kOpening = u"「『（《【〈〔〖〘〚“‘([｛{"
                                          u"﹁﹃︵︷︹︻︽︿︗";
  return kOpening.contains(qc);
}

bool IsWordChar(QChar qc) {
  const char16_t c = qc.unicode();
  return c == u'\'' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0x00C0 && c <= 0x00FF) || (c >= 0x0300 && c <= 0x04FF);
}

namespace {

bool IsTibetan(char16_t c) { return c >= 0x0F00 && c <= 0x0FFF; }
bool IsMongolian(char16_t c) { return c >= 0x1800 && c <= 0x18AF; }
bool IsArabic(char16_t c) {
  return (c >= 0x0600 && c <= 0x06AF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// A stored width of 0 means "not measured yet"; a measured zero width is
// stored as -1 so that it is not measured again.
int CachedWidth(ebook& book, char16_t c) {
  int& slot = book.widthCache[c];
  if (slot == 0) {
    const int w = book.measurer->CharAdvance(c);
    slot = w == 0 ? -1 : w;
  }
  return slot < 0 ? 0 : slot;
}

char16_t VerticalForm(char16_t c) {
  // Quotes are drawn as corner brackets in vertical writing.
  switch (c) {
    case u'\u2018': return u'\u300C';
    case u'\u2019': return u'\u300D';
    case u'\u201C': return u'\u300E';
    case u'\u201D': return u'\u300F';
    default: return c;
  }
}

// Never cut between the halves of a surrogate pair.
bool SplitsPair(QStringView p, qsizetype at) {
  return at > 0 && at < p.size() && p[at - 1].isHighSurrogate() && p[at].isLowSurrogate();
}
qsizetype Grow(QStringView p, qsizetype g) {
  ++g;
  if (SplitsPair(p, g)) ++g;
  return std::min(g, p.size());
}
qsizetype Shrink(QStringView p, qsizetype g) {
  --g;
  if (SplitsPair(p, g)) --g;
  return std::max<qsizetype>(g, 0);
}

// Tibetan lines end after a tsheg or shad; Mongolian and Arabic lines after
// a space.  Returns the shortened length, 0 when no such place exists.
qsizetype ScriptCutBack(QStringView p, qsizetype len, int script) {
  if (len <= 0) return len;
  const char16_t last = p[len - 1].unicode();
  if (script == 1 && IsTibetan(last)) {
    for (qsizetype i = len; i > 0; --i)
      if (p[i - 1] == QChar(0x0F0B) || p[i - 1] == QChar(0x0F0D)) return i;
    return 0;
  }
  if ((script == 3 && IsMongolian(last)) || (script == 4 && IsArabic(last))) {
    for (qsizetype i = len; i > 0; --i)
      if (p[i - 1] == QLatin1Char(' ')) return i;
    return 0;
  }
  return len;
}

// The script rule, unless it would leave nothing.
qsizetype ApplyScriptRule(QStringView p, qsizetype len, int script) {
  const qsizetype cut = ScriptCutBack(p, len, script);
  return cut > 0 ? cut : len;
}

// A cut may not put a mark or closing bracket at the start of the next line,
// an opening bracket at the end of this one, or split a word.
bool BadCut(QStringView p, qsizetype at) {
  if (at <= 0 || at >= p.size()) return false;
  return IsNoLineStartMark(p[at]) || IsOpeningBracket(p[at - 1]) || (IsWordChar(p[at - 1]) && IsWordChar(p[at]));
}

}  // namespace

int MeasureLine(ebook& book, QStringView text) {
  if (!book.measurer) return int(text.size());
  TextMeasurer& m = *book.measurer;
  const bool horizontalMeasure = book.writingMode == 0 || (book.writingMode == 1 && book.script == 3);
  if (horizontalMeasure) {
    if (book.script != 0) return m.RunAdvance(text);
    // A tab's width depends on where it stands (the painter expands it to
    // the next tab stop), so a line holding one is measured whole.
    if (text.contains(u'\t')) return m.RunAdvance(text);
    int w = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        // Characters beyond the basic plane have no cache slot.
        w += m.RunAdvance(text.mid(i, 2));
        ++i;
      } else {
        w += CachedWidth(book, c.unicode());
      }
    }
    return w;
  }
  if (book.writingMode == 1) {
    int h = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) continue;
      h += m.CharHeight(VerticalForm(text[i].unicode()));
    }
    return h;
  }
  return 0;
}

namespace {

// Widths of the prefixes of the paragraph being broken, by code-unit length;
// reused from line to line so that breaking allocates nothing.
thread_local std::vector<int> t_prefix;

// Measures that are plain sums over the characters (the common script in
// horizontal writing, and vertical columns) are found by one walk over the
// line; shaped scripts measure whole runs and take the search below.
bool AdditiveMeasure(const ebook& book) {
  if (!book.measurer) return false;
  if (book.writingMode == 0) return book.script == 0;
  return book.writingMode == 1 && book.script != 3;
}

// Fills t_prefix[0..k] up to the first prefix wider than limit (or the whole
// paragraph) and returns k; -1 when a character on the way cannot be summed.  Surrogate pairs are measured as one character;
// the low half's slot repeats the width before the pair.
qsizetype MeasurePrefixes(ebook& book, QStringView p, int limit) {
  TextMeasurer& m = *book.measurer;
  const bool horizontal = book.writingMode == 0;
  const qsizetype n = p.size();
  if (qsizetype(t_prefix.size()) < n + 2) t_prefix.resize(size_t(n) + 2);
  int* w = t_prefix.data();
  const char16_t* s = p.utf16();
  int* cache = book.widthCache.data();
  w[0] = 0;
  int sum = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = s[i];
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
      sum += horizontal ? m.RunAdvance(p.mid(i, 2)) : m.CharHeight(c);
      w[i + 1] = w[i];
      w[i + 2] = sum;
      i += 2;
    } else {
      if (horizontal) {
        // A tab's width depends on where it stands (the painter expands it
        // to the next tab stop): such lines are measured as whole runs.
        if (c == u'\t') return -1;
        int slot = cache[c];
        if (slot == 0) {
          const int measured = m.CharAdvance(c);
          slot = cache[c] = measured == 0 ? -1 : measured;
        }
        sum += slot < 0 ? 0 : slot;
      } else {
        sum += m.CharHeight(VerticalForm(c));
      }
      w[++i] = sum;
    }
    if (sum > limit) break;
  }
  return i;
}

}  // namespace

qsizetype NextLine(ebook& book, QStringView p, bool& cut) {
  const int W = book.lineLength;
  const qsizetype n = p.size();
  const int script = book.script;
  cut = false;
  if (n == 0) return 0;
  auto cutAt = [&](qsizetype len, int guess) {
    book.charsPerLineGuess = guess;
    cut = true;
    return len;
  };

  // 1. The longest prefix at most W + 1 wide, and g: the first candidate
  //    past it (or the whole paragraph when everything fits).
  qsizetype best = 0, g = 0;
  bool wholeFits = false;
  int wholeWidth = 0;
  const qsizetype k = AdditiveMeasure(book) ? MeasurePrefixes(book, p, W + 1) : -1;
  const int* w = nullptr;
  if (k >= 0) {
    w = t_prefix.data();
    if (k >= n && w[n] - W <= 1) {
      wholeFits = true;
      wholeWidth = w[n];
      g = n;
      // The prefix one character shorter is what the search remembers.
      best = Shrink(p, n);
    } else {
      g = k;
      best = Shrink(p, k);
      if (best == 0) g = k;  // even the first character is too wide
    }
  } else {
    // Shaped runs are not sums: search from the guess, one character at a
    // time, measuring each candidate whole.
    g = std::clamp<qsizetype>(book.charsPerLineGuess, 1, n);
    if (SplitsPair(p, g)) ++g;
    for (;;) {
      const int width = MeasureLine(book, p.left(g));
      if (width - W > 1) {
        if (best > 0) break;
        const qsizetype smaller = Shrink(p, g);
        if (smaller == 0) break;  // even the first character is too wide
        g = smaller;
      } else {
        if (g >= n) {
          wholeFits = true;
          wholeWidth = width;
          break;
        }
        best = g;
        g = Grow(p, g);
      }
    }
  }
  auto width = [&](qsizetype len) { return w ? w[len] : MeasureLine(book, p.left(len)); };

  // 2. The paragraph stays whole when it is narrower than the line.
  if (wholeFits && wholeWidth < W) return n;

  // 3. Cut after the best fit when that cut is allowed.
  if (best > 0 && best < n && !BadCut(p, best)) {
    const qsizetype len = ApplyScriptRule(p, best, script);
    return cutAt(len, int(best) + 1);
  }

  // 4. Shorten the candidate until it is narrower than the line, keeping
  //    marks and closing brackets off the next line's start, opening
  //    brackets off this line's end, and words whole.
  auto shorten = [&](bool keepRules) -> qsizetype {
    qsizetype c = g;
    for (;;) {
      c = Shrink(p, c);
      if (c <= 0) return 0;
      c = ApplyScriptRule(p, c, script);
      if (keepRules && script != 1)
        while (c > 0 && BadCut(p, c)) c = Shrink(p, c);
      if (c <= 0) return 0;
      if (width(c) < W) return c;
    }
  };
  qsizetype len = shorten(true);
  if (len == 0) len = shorten(false);  // a forced cut
  if (len == 0) len = Grow(p, 0);      // one character wider than the line
  if (len >= n) {
    // The whole paragraph is exactly as wide as the line (or one character):
    // it still must not come back as a cut with an empty rest unless it is a
    // single character.
    if (n == Grow(p, 0)) return n;
    len = Shrink(p, n);
  }
  return cutAt(len, int(len) + 1);
}

bool LineBreak(ebook& book, const QString& paragraph, QString& line, QString& rest) {
  const QString p = paragraph;  // shared, not copied: `line` or `rest` may be the paragraph
  bool cut = false;
  const qsizetype len = NextLine(book, p, cut);
  if (!cut) {
    line = p;
    rest.clear();
    return false;
  }
  line = p.left(len);
  rest = p.mid(len);
  return true;
}

void UseMeasuredLineBreaks(ebook& book) {
  book.lineBreaker = [&book](const QString& p, QString& line, QString& rest) {
    return LineBreak(book, p, line, rest);
  };
}

}  // namespace pelko
