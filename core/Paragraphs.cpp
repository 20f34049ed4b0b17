/*
 * Works on a book's text items at the paragraph level. It rejoins hard-wrapped input into
 * paragraphs, breaks paragraphs into display lines through NextLine, joins lines back into
 * paragraphs, edits text in place, and runs the clean-up and picture commands. A text item holds
 * two parallel lists: strings, with one display line each, and objects, where a nonzero flag marks
 * the first line of a paragraph. The code here keeps the two lists in step. Edits run under the
 * item's lock and then move book.pageCount by the change in the item's pages, or recount it from
 * the items.
 */
#include "core/Paragraphs.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTransform>
#include <QUrl>

#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/LineBreak.h"
#include "resources/Resources.h"

namespace pelko {

namespace {

// With no translator set, the key itself is returned untranslated.
QString Tr(const TextTranslator& tr, const char* key) {
  const QString k = QString::fromUtf8(key);
  return tr ? tr(k) : k;
}

// Never less than 1, so padding to whole pages and dividing by lines per page stay defined even
// when linesPerPage is zero or negative.
int Lpp(const ebook& book) { return std::max(1, book.linesPerPage.load()); }

// Covers only U+4E00..U+9FD5; Reparagraph's glue uses it to drop the next line's leading spaces
// after an ideograph.
bool IsCjk(QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FD5; }

// East Asian wide characters: ideographs, kana, hangul, CJK punctuation and
// full-width forms.  Lines of such text join without a space.
bool IsWide(QChar qc) {
  const char16_t c = qc.unicode();
  // Includes the surrogate range, so either half of a pair outside the BMP counts as wide.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE6F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Hard-wrapped Latin text lost the space at each line end: "dog and" +
// "the" is "dog and the".  A word hyphenated across the lines stays joined.
bool NeedsJoinSpace(const QString& p, const QString& x) {
  if (p.isEmpty() || x.isEmpty()) return false;
  const QChar a = p.back(), b = x.front();
  if (IsWhiteSpace(a) || IsWhiteSpace(b) || IsWide(a) || IsWide(b)) return false;
  // "well-" + "known" stays "well-known", but "a -" + "b" gets a space because the dash follows a
  // space, not a letter.
  if (a == QLatin1Char('-') && p.size() >= 2 && p[p.size() - 2].isLetter()) return false;
  return true;
}

// Drops the one CR that CRLF line ends leave behind.
QString WithoutTrailingCr(const QString& s) { return s.endsWith(QLatin1Char('\r')) ? s.chopped(1) : s; }

QString WithoutLeadingSpace(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && IsWhiteSpace(s[i])) ++i;
  return s.mid(i);
}

// The paragraphs of the lines from..to (exclusive) and, for each, the index
// of its first line.
struct LineRange {
  QStringList paragraphs;
  QVector<int> firstLines;
};

// The line at `from` always opens a paragraph, even when its flag is 0, so the append at the else
// branch never meets an empty list.
LineRange ParagraphsOf(const TThreadStringList::Lists& l, int from, int to) {
  LineRange r;
  for (int i = from; i < to; ++i) {
    if (i == from || l.objects[i]) {
      r.paragraphs.append(l.strings.String(i));
      r.firstLines.append(i);
    } else {
      r.paragraphs.last() += l.strings[i];
    }
  }
  return r;
}

// Lines and flags of paragraphs broken for the book, padded to whole pages.
void BreakAll(ebook& book, const QStringList& paragraphs, QStringList& lines, QVector<qintptr>& flags, bool pad) {
  // Each paragraph's first broken line gets flag 1 and its other lines get 0.
  for (const QString& p : paragraphs) {
    const QStringList broken = BreakParagraph(book, p);
    for (qsizetype i = 0; i < broken.size(); ++i) {
      lines.append(broken[i]);
      flags.append(i == 0 ? 1 : 0);
    }
  }
  // With 30 lines per page and 65 lines, 25 empty lines are added for 90 in total. Each is flagged
  // 1, so it stays its own paragraph.
  if (pad) {
    const int l = Lpp(book);
    while (lines.size() % l) {
      lines.append(QString());
      flags.append(1);
    }
  }
}

// Page count as the clean-up commands recount it: the sum of the items'
// pages.  (The front pages are part of the first item's pages already.)
void RecountAfterCleanUp(ebook& book) {
  // Takes the page count from the items, sets lineCounter to whole pages, returns to the first
  // page and stops treating the book as EPUB.
  book.pageCount = book.TotalPages();
  book.lineCounter = book.pageCount * Lpp(book);
  book.currentPage = 0;
  book.isEpub = false;
}

QImage LoadPicture(const QString& path) {
  // A video is shown as the poster from the resources, or as a black 320x240 image when that
  // poster cannot be decoded.
  if (LowerExtension(path) == QLatin1String(".mp4")) {
    QImage poster;
    poster.loadFromData(ReadResource(QStringLiteral("videoposter.jpg")));
    if (poster.isNull()) {
      poster = QImage(320, 240, QImage::Format_RGB32);
      poster.fill(Qt::black);
    }
    return poster;
  }
  return QImage(path);
}

}  // namespace

// Tab through CR, space, no-break space and ideographic space.
bool IsWhiteSpace(QChar qc) {
  const char16_t c = qc.unicode();
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x3000;
}

// An empty view counts as blank.
bool IsBlank(QStringView s) {
  for (QChar c : s)
    if (!IsWhiteSpace(c)) return false;
  return true;
}

namespace {

// Turns an element of either line container into a QString, so JoinLines works with containers
// that yield QString or QStringView.
QString Own(const QString& s) { return s; }
QString Own(QStringView s) { return s.toString(); }

// Joins lines first..last inclusive after clamping both ends. Flags "ab"=1, "cd"=0, "ef"=1 give
// "abcd" and "ef". The first line always opens a paragraph, and lines past the end of flags join
// the one before. If first > last, the result is empty.
template <class Lines>
QStringList JoinLines(const Lines& lines, const QVector<qintptr>& flags, int first, int last) {
  QStringList out;
  first = std::max(first, 0);
  last = std::min<int>(last, int(lines.size()) - 1);
  for (int i = first; i <= last; ++i) {
    const bool starts = i == first || (i < flags.size() && flags[i]);
    if (starts) out.append(Own(lines[i]));
    else out.last() += lines[i];
  }
  return out;
}

}  // namespace

QStringList JoinParagraphs(const QStringList& lines, const QVector<qintptr>& flags, int first, int last) {
  return JoinLines(lines, flags, first, last);
}

QStringList JoinParagraphs(const LineStore& lines, const QVector<qintptr>& flags, int first, int last) {
  return JoinLines(lines, flags, first, last);
}

// Holds the item's lock while reading its lines and flags.
QStringList JoinParagraphs(TSegment& item, int first, int last) {
  auto l = item.Lock();
  return JoinParagraphs(l->strings, l->objects, first, last);
}

void DropTrailingEmpty(QStringList& paragraphs) {
  while (!paragraphs.isEmpty() && paragraphs.last().isEmpty()) paragraphs.removeLast();
}

// ---- re-paragraphing ------------------------------------------------------------

QStringList Reparagraph(const QStringList& input) {
  // Judges the layout from at most the first 512 lines.
  const qsizetype sampleSize = std::min<qsizetype>(input.size(), 512);
  if (sampleSize == 0) return input;
  qsizetype longest = 0, nLong = 0;
  // Counts lines by length for lengths 0..127; longer lines are counted only in nLong.
  qsizetype histogram[128] = {};
  bool noWideForms = true;
  for (qsizetype i = 0; i < sampleSize; ++i) {
    const QString line = WithoutTrailingCr(input[i]);
    const qsizetype b = line.size();
    longest = std::max(longest, b);
    if (b > 127) ++nLong;
    else ++histogram[b];
    for (QChar c : line)
      if (c.unicode() >= 0xF8F5) noWideForms = false;
  }
  // If more than 2% of sampled lines are longer than 127, the text already has paragraph-long
  // lines and is returned as is. For example, 11 of 512 is about 2.1%.
  if (double(nLong) / double(sampleSize) > 0.02) return input;
  // m becomes the most common length in 1..126, the shortest one on a tie; it stays 127 unless
  // some length beats histogram[127]. nText counts the long lines plus those of length 1..126.
  qsizetype m = 127;
  qsizetype nText = nLong;
  for (qsizetype len = 1; len <= 126; ++len) {
    if (histogram[len] > histogram[m]) m = len;
    nText += histogram[len];
  }
  if (longest >= 128 && 10 * nText > sampleSize) return input;

  // A line starts a list item when its second character is U+3001, its first is a digit or one of
  // the listed numerals, and the paragraph so far ends with one of the listed punctuation marks.
  auto isListStart = [&](const QString& p, const QString& x) {
    if (p.isEmpty() || x.size() <= 2 || x[1] != QChar(0x3001)) return false;
    const QChar c0 = x[0];
    const bool numbered = (c0 >= QLatin1Char('0') && c0 <= QLatin1Char('9')) || QStringView(u"一二三四五六七八九").contains(c0);
    return numbered && QStringView(u"：。？！").contains(p.back());
  };
  auto startsWithTwoSpaces = [](const QString& s) { return s.size() >= 2 && IsWhiteSpace(s[0]) && IsWhiteSpace(s[1]); };

  QStringList out;
  QString p;
  qsizetype previous = 0;
  auto push = [&](const QString& s) { out.append(s); };
  // After an ideograph the next line joins without its leading whitespace; otherwise a space is
  // added only where NeedsJoinSpace asks for one.
  auto glue = [&](const QString& x) {
    if (!p.isEmpty() && IsCjk(p.back())) return WithoutLeadingSpace(x);
    return NeedsJoinSpace(p, x) ? QLatin1Char(' ') + x : x;
  };
  const qsizetype n = input.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QString x = WithoutTrailingCr(input[i]);
    const qsizetype b = x.size();
    if (b == 0) {
      if (!p.isEmpty()) push(p);
      push(QString());
      p.clear();
      previous = 0;
      continue;
    }
    // With m = 40, a 38-char line may continue. A 25-char line after a 30-char line may continue
    // only when noWideForms holds. Any line of 43 or more may continue.
    const bool mayContinue = std::abs(b - m) <= 2 || (noWideForms && std::abs(b - previous) <= 20) || b - m >= 3;
    const bool hasNext = i + 1 < n;
    const QString next = hasNext ? WithoutTrailingCr(input[i + 1]) : QString();
    const bool listStart = isListStart(p, x);
    // A line joins only when a next line exists, has at least two characters and is not indented
    // by two whitespace characters, and the line does not start a list item.
    const bool joins = mayContinue && hasNext && next.size() >= 2 && !startsWithTwoSpaces(next) && !listStart;
    if (joins) {
      // A paragraph that starts unindented right after an emitted line longer than m is set off by
      // an empty paragraph.
      if (p.isEmpty() && !IsWhiteSpace(x[0]) && !out.isEmpty() && out.last().size() > m) push(QString());
      p += glue(x);
    } else if (!p.isEmpty()) {
      // A non-joining line closes the open paragraph as its last line when its length is 3 or more
      // away from m, or when the next line is short or indented. Otherwise the open paragraph is
      // emitted alone, and the line either opens a new paragraph, if near m, or stands alone.
      bool ends = std::abs(b - m) >= 3 || (hasNext && (next.size() < 2 || startsWithTwoSpaces(next)));
      if (listStart) ends = false;
      if (ends) {
        push(p + glue(x));
        p.clear();
      } else {
        push(p);
        p.clear();
        if (std::abs(b - m) <= 2) p = x;
        else push(x);
      }
    } else {
      if (std::abs(b - m) <= 2) p = x;
      else push(x);
    }
    previous = b;
  }
  // Flushes the paragraph still open at the end of the input.
  if (!p.isEmpty()) push(p);
  return out;
}

// ---- breaking -------------------------------------------------------------------

QStringList BreakParagraph(ebook& book, const QString& paragraph) {
  // NextLine gives the length of the next display line and sets cut when the rest did not fit. A
  // paragraph that fits whole is returned as its only line without copying a substring.
  QStringList lines;
  qsizetype at = 0;
  for (;;) {
    const QStringView rest = QStringView(paragraph).mid(at);
    bool cut = false;
    const qsizetype len = NextLine(book, rest, cut);
    if (!cut) {
      lines.append(at == 0 ? paragraph : rest.toString());
      return lines;
    }
    lines.append(rest.left(len).toString());
    at += len;
  }
}

// A position outside 0..size appends. Because the lines are padded, the return value is an exact
// page count.
int BreakParagraphsInto(ebook& book, const QStringList& paragraphs, TSegment& item, int position) {
  QStringList lines;
  QVector<qintptr> flags;
  BreakAll(book, paragraphs, lines, flags, true);
  auto l = item.Lock();
  if (position < 0 || position > l->strings.size()) position = int(l->strings.size());
  l->strings.insert(position, lines);
  // Inserts zero flags first and then copies the real ones over them, so both lists grow by the
  // same count at the same place.
  l->objects.insert(position, flags.size(), 0);
  std::copy(flags.cbegin(), flags.cend(), l->objects.begin() + position);
  return int(lines.size()) / Lpp(book);
}

// Puts exactly one page of lines at the front of the item. Paragraphs that do not fit are cut off,
// and a short page is filled with empty flagged lines.
void FillPage(ebook& book, const QStringList& paragraphs, TSegment& item) {
  const int l = Lpp(book);
  QStringList lines;
  QVector<qintptr> flags;
  for (const QString& p : paragraphs) {
    if (lines.size() >= l) break;
    const QStringList broken = BreakParagraph(book, p);
    for (qsizetype i = 0; i < broken.size() && lines.size() < l; ++i) {
      lines.append(broken[i]);
      flags.append(i == 0 ? 1 : 0);
    }
  }
  while (lines.size() < l) {
    lines.append(QString());
    flags.append(1);
  }
  auto locked = item.Lock();
  locked->strings.insert(0, lines.mid(0, l));
  for (int i = 0; i < l; ++i) locked->objects.insert(i, flags[i]);
}

// Walks back to the flagged first line and forward to the next flagged line to find the whole
// paragraph holding lineIndex, then breaks it again. The inner block releases the lock before
// ReleaseMeasuring, which runs on every path.
void RebreakParagraph(ebook& book, TSegment& item, int lineIndex) {
  {
    auto l = item.Lock();
    const int n = int(l->strings.size());
    if (lineIndex < 0 || lineIndex >= n) {
      ReleaseMeasuring(book);
      return;
    }
    int start = lineIndex;
    while (start > 0 && !l->objects[start]) --start;
    int end = start + 1;
    while (end < n && !l->objects[end]) ++end;
    QString text;
    for (int i = start; i < end; ++i) text += l->strings[i];
    const QStringList lines = BreakParagraph(book, text);
    // Only when the line count changes are the flags rebuilt and pageCount moved by the item's
    // page change, measured before and after the replace. With the same count the old flags still
    // fit.
    if (lines.size() != end - start) {
      const int oldPages = book.ItemPages(item);
      l->strings.replace(start, end - start, lines);
      l->objects.remove(start, end - start);
      for (qsizetype i = 0; i < lines.size(); ++i) l->objects.insert(start + i, i == 0 ? 1 : 0);
      book.pageCount += book.ItemPages(item) - oldPages;
    } else {
      l->strings.replace(start, lines.size(), lines);
    }
  }
  ReleaseMeasuring(book);
}

void ReplaceSelection(ebook& book, TSegment& item, const QString& text, bool twoPageMode) {
  ebook::Selection s = book.selection;
  auto l = item.Lock();
  const int n = int(l->strings.size());
  // An empty item gets one empty flagged line, so the clamps below have a valid range.
  if (n == 0) {
    l->strings.append(QString());
    l->objects.append(1);
  }
  const int count = int(l->strings.size());
  s.firstLine = std::clamp(s.firstLine, 0, count - 1);
  s.lastLine = std::clamp(s.lastLine, 0, count - 1);
  // An inactive selection is a caret: an empty range at its first position.
  if (!s.active) s.lastLine = s.firstLine, s.lastChar = s.firstChar;
  // A selection made backwards is put in start-to-end order.
  if (std::make_pair(s.lastLine, s.lastChar) < std::make_pair(s.firstLine, s.firstChar)) {
    std::swap(s.firstLine, s.lastLine);
    std::swap(s.firstChar, s.lastChar);
  }
  s.firstChar = std::clamp(s.firstChar, 0, int(l->strings[s.firstLine].size()));
  s.lastChar = std::clamp(s.lastChar, 0, int(l->strings[s.lastLine].size()));

  // The edit covers whole paragraphs from the one holding the selection's start to the one holding
  // its end.
  int start = s.firstLine;
  while (start > 0 && !l->objects[start]) --start;
  int end = s.lastLine + 1;
  while (end < count && !l->objects[end]) ++end;

  // Character offsets of the selection inside the text of lines start..end.
  auto offsetInParagraph = [&](int line, int ch) {
    int para = line;
    while (para > start && !l->objects[para]) --para;
    int off = 0;
    for (int i = para; i < line; ++i) off += int(l->strings[i].size());
    return std::make_pair(para, off + ch);
  };
  const auto [paraA, offA] = offsetInParagraph(s.firstLine, s.firstChar);
  const auto [paraB, offB] = offsetInParagraph(s.lastLine, s.lastChar);
  auto paragraphText = [&](int para) {
    QString t;
    for (int i = para; i < end && (i == para || !l->objects[i]); ++i) t += l->strings[i];
    return t;
  };
  const QString before = paragraphText(paraA).left(offA);
  const QString after = paragraphText(paraB).mid(offB);

  QString inserted = text;
  // CRLF and lone CR become LF, and each LF becomes a paragraph break.
  inserted.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList replaced = (before + inserted).split(QLatin1Char('\n'));
  // The caret goes after the inserted text. Before "ab" plus text "x\ny" gives ["abx", "y"], so
  // the caret is in paragraph 1 at offset 1 before `after` is appended.
  const int caretParagraph = int(replaced.size()) - 1;
  const int caretOffset = int(replaced.last().size());
  replaced.last() += after;

  // Paragraphs of lines start..end: untouched ones before paraA and after
  // paraB keep their text but are re-broken with the rest.
  LineRange range = ParagraphsOf(*l, start, end);
  QStringList paragraphs;
  int firstReplaced = -1;
  for (qsizetype i = 0; i < range.paragraphs.size(); ++i) {
    const int first = range.firstLines[i];
    if (first < paraA || first > paraB) {
      paragraphs.append(range.paragraphs[i]);
    } else if (first == paraA) {
      firstReplaced = int(paragraphs.size());
      paragraphs.append(replaced);
    }
  }

  const int oldPages = book.ItemPages(item);
  QStringList lines;
  QVector<qintptr> flags;
  int caretLine = start, caretChar = 0;
  for (qsizetype i = 0; i < paragraphs.size(); ++i) {
    const QStringList broken = BreakParagraph(book, paragraphs[i]);
    if (i == firstReplaced + caretParagraph) {
      int left = caretOffset;
      int k = 0;
      while (k + 1 < broken.size() && left > broken[k].size()) left -= int(broken[k++].size());
      caretLine = start + int(lines.size()) + k;
      caretChar = left;
    }
    for (qsizetype k = 0; k < broken.size(); ++k) {
      lines.append(broken[k]);
      flags.append(k == 0 ? 1 : 0);
    }
  }
  l->strings.replace(start, end - start, lines);
  l->objects.remove(start, end - start);
  l->objects.insert(start, flags.size(), 0);
  std::copy(flags.cbegin(), flags.cend(), l->objects.begin() + start);
  const int gained = book.ItemPages(item) - oldPages;
  book.pageCount += gained;
  book.selection.firstLine = book.selection.lastLine = caretLine;
  book.selection.firstChar = book.selection.lastChar = caretChar;
  // The current page moves by the pages gained. In two-page mode an odd gain flips pageParity and
  // steps back one page, so a gain of 1 leaves the page number unchanged.
  if (gained != 0) {
    int page = book.currentPage + gained;
    if (twoPageMode && (gained % 2 != 0)) {
      book.pageParity = !book.pageParity;
      page -= 1;
    }
    book.currentPage = std::max(0, page);
  }
}

// ---- clean-up commands ----------------------------------------------------------

int FrontLines(const ebook& book, bool titlePageFromMention) {
  const bool titlePage =
      !book.isEpub && (titlePageFromMention ? book.FrontMentionsSourceUrl() : !book.sourceUrl.isEmpty());
  return ((titlePage ? 1 : 0) + book.contentsPages) * Lpp(book);
}

// Only the first text item keeps its front lines; blank lines elsewhere are dropped without
// padding, and the pages are recounted afterwards.
void DeleteBlankLines(ebook& book) {
  const int front = FrontLines(book, false);
  bool first = true;
  for (const auto& it : book.Items()) {
    auto text = std::dynamic_pointer_cast<TSegment>(it);
    if (!text) continue;
    const int keep = first ? front : 0;
    first = false;
    auto l = text->Lock();
    // One pass that keeps the other lines: removing lines one by one would
    // move the rest of a long item each time.
    const qsizetype n = l->strings.size();
    const qsizetype from = std::min<qsizetype>(keep, n);
    LineStore lines = l->strings.mid(0, from);
    QVector<qintptr> flags = l->objects.mid(0, from);
    qintptr pending = 0;
    for (qsizetype i = from; i < n; ++i) {
      const qintptr flag = i < l->objects.size() ? l->objects[i] : 0;
      if (IsBlank(l->strings[i])) {
        // A blank first line of a paragraph passes its flag on, so that the
        // paragraph's next line does not join the paragraph before it.
        if (flag) pending = flag;
        continue;
      }
      lines.append(l->strings[i]);
      flags.append(flag ? flag : pending);
      pending = 0;
    }
    l->strings = std::move(lines);
    l->objects = std::move(flags);
    // An item left with no lines gets one empty flagged line.
    if (l->strings.isEmpty()) {
      l->strings.append(QString());
      l->objects.append(1);
    }
  }
  RecountAfterCleanUp(book);
}

// Paragraphs after the front lines are trimmed of control, space, no-break and ideographic space
// and given four leading spaces. "  Hello " becomes "    Hello". Blank paragraphs, and those with
// exactly four leading spaces, are left as they are.
void AutoIndent(ebook& book) {
  const int front = FrontLines(book, true);
  const int lpp = Lpp(book);
  bool first = true;
  for (const auto& it : book.Items()) {
    auto text = std::dynamic_pointer_cast<TSegment>(it);
    if (!text) continue;
    const int keep = first ? front : 0;
    first = false;
    auto l = text->Lock();
    const int n = int(l->strings.size());
    if (n <= keep) continue;
    QStringList paragraphs = JoinParagraphs(l->strings, l->objects, keep, n - 1);
    for (QString& p : paragraphs) {
      if (IsBlank(p)) continue;
      qsizetype spaces = 0;
      while (spaces < p.size() && p[spaces] == QLatin1Char(' ')) ++spaces;
      if (spaces == 4) continue;
      qsizetype a = 0, b = p.size();
      auto trimmable = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x3000 || c.unicode() == 0xA0; };
      while (a < b && trimmable(p[a])) ++a;
      while (b > a && trimmable(p[b - 1])) --b;
      p = QStringLiteral("    ") + p.mid(a, b - a);
    }
    QStringList lines;
    QVector<qintptr> flags;
    BreakAll(book, paragraphs, lines, flags, false);
    // Pads so that front lines plus new lines fill whole pages.
    while ((keep + lines.size()) % lpp) {
      lines.append(QString());
      flags.append(1);
    }
    l->strings.resize(keep);
    l->objects.resize(keep);
    l->strings.append(lines);
    l->objects.append(flags);
  }
  RecountAfterCleanUp(book);
}

// In a book that has pages, this works only on a picture page, or on both pages of the spread in
// two-page mode. The new item goes after the current page, or at page 0 in an empty book, and
// holds one empty flagged line counted as one page.
bool InsertTextItem(ebook& book, bool twoPageMode) {
  int page = 0;
  if (book.pageCount > 0 && book.ItemCount() > 0) {
    const int current = book.currentPage;
    auto isPicture = [&](int pg) {
      const int idx = book.PageToItem(pg);
      return idx >= 0 && book.PictureItem(idx) != nullptr;
    };
    if (!isPicture(current) || (twoPageMode && !isPicture(current + 1))) return false;
    page = current + 1;
  }
  auto item = std::make_shared<TSegment>();
  item->AddObject(QString(), 1);
  const int index = book.PageToItem(page);
  // A page that maps to no item puts the new item at the end.
  if (index < 0) book.AppendItem(item);
  else book.InsertItem(index, item);
  if (page == book.currentPage) book.pageParity = true;
  if (book.pageCount == 0) book.currentTextItem = item;
  ++book.pageCount;
  return true;
}

// Asks for confirmation first; returns false when declined or when the page is not on a text item.
bool DeleteTextItem(ebook& book, int page, UserPrompt& prompt, const TextTranslator& tr) {
  if (!prompt.Ask(Tr(tr, "真的要删除吗？不能恢复哦！"))) return false;
  const int index = book.PageToItem(page);
  if (index < 0 || !book.TextItem(index)) return false;
  auto removed = book.DeleteItem(index, true);
  if (book.currentTextItem == removed) book.currentTextItem.reset();
  return true;
}

// Each preview shows the picture as the cover at once, with currentPage -1. A cancel puts back the
// old cover and page only if something was previewed. A choice other than the last preview is
// loaded again.
bool PickCover(ebook& book, PictureChooser& chooser, const std::function<void()>& repaint) {
  const QImage previous = book.cover;
  const int previousPage = book.currentPage;
  QString previewed;
  auto preview = [&](const QString& path) {
    if (!QFileInfo(path).isFile()) return;
    const QImage img = LoadPicture(path);
    if (img.isNull()) return;
    book.cover = img;
    book.currentPage = -1;
    previewed = path;
    if (repaint) repaint();
  };
  const QStringList chosen = chooser.ChoosePictures(false, preview);
  if (chosen.isEmpty()) {
    if (!previewed.isEmpty()) {
      book.cover = previous;
      book.currentPage = previousPage;
    }
    return false;
  }
  if (previewed != chosen.first()) {
    const QImage img = LoadPicture(chosen.first());
    if (img.isNull()) {
      book.cover = previous;
      return false;
    }
    book.cover = img;
  }
  book.currentPage = -1;
  return true;
}

// A negative page means the cover.
bool InsertPictureOrVideo(ebook& book, int page, PictureChooser& chooser) {
  const QStringList chosen = chooser.ChoosePictures(false, {});
  if (chosen.isEmpty()) return false;
  if (page < 0) {
    const QImage img = LoadPicture(chosen.first());
    if (img.isNull()) return false;
    book.cover = img;
    book.currentPage = -1;
    return true;
  }
  return book.InsertPictureFile(page, chosen.first());
}

// Accepts an address only when its URL path, or the whole text when there is no path, has an
// embedded-player extension; a negative page inserts at page 0.
bool InsertVideoAddress(ebook& book, int page, UserPrompt& prompt, const TextTranslator& tr) {
  const auto address = prompt.Input(Tr(tr, "插入"), Tr(tr, "网址"), QString());
  if (!address || address->trimmed().isEmpty()) return false;
  const QString a = address->trimmed();
  const QString urlPath = QUrl(a).path();
  if (!IsEmbeddedPlayerExt(LowerExtension(urlPath.isEmpty() ? a : urlPath))) return false;
  auto pic = std::make_shared<TMyPic>();
  pic->ParseVideoSource(a);
  book.InsertPicture(page < 0 ? 0 : page, std::move(pic));
  return true;
}

// If the deleted picture was the last page, the view steps back; in two-page mode page 4 goes to
// 2. Otherwise, text items on both sides are merged into the earlier one, flag by flag, and
// pageCount moves by the merge's page change.
bool DeletePicture(ebook& book, int page, bool twoPageMode, bool downloadRunning) {
  const int index = book.PageToItem(page);
  if (index < 0 || !book.PictureItem(index)) return false;
  book.DeleteItem(index, true);
  if (page >= book.TotalPages()) {
    // The last page went: step back to the spread before it.
    if (downloadRunning) book.lineCounter -= Lpp(book);
    int p = page - 1;
    if (twoPageMode && page % 2 == 0) --p;
    book.currentPage = std::max(0, p);
    return true;
  }
  auto later = book.TextItem(index);
  auto earlier = index > 0 ? book.TextItem(index - 1) : nullptr;
  if (later && earlier) {
    const int pagesBefore = book.ItemPages(*earlier) + book.ItemPages(*later);
    {
      const LineStore lines = later->Lines();
      auto l = earlier->Lock();
      l->strings.append(lines);
      for (int i = 0; i < lines.size(); ++i) l->objects.append(later->GetObject(i));
    }
    book.DeleteItem(index, false);
    book.pageCount += book.ItemPages(*earlier) - pagesBefore;
    book.currentTextItem = earlier;
  }
  return true;
}

// Each picture goes at the next page so the chosen order is kept, and only successful inserts
// advance the page.
bool MakePhotoAlbum(ebook& book, PictureChooser& chooser, const std::function<void()>& startNewBook) {
  const QStringList chosen = chooser.ChoosePictures(true, {});
  if (chosen.isEmpty()) return false;
  if (startNewBook) startNewBook();
  int page = 0;
  for (const QString& f : chosen)
    if (book.InsertPictureFile(page, f)) ++page;
  return page > 0;
}

// Stored encoded bytes are written again to match the turned image, with GIF as PNG and JPEG at
// quality 90. If saving fails, the old bytes and format stay.
bool RotatePicture(ebook& book, int page) {
  const int index = book.PageToItem(page);
  auto pic = index >= 0 ? book.PictureItem(index) : nullptr;
  if (!pic || pic->picture.isNull()) return false;
  // On screen a negative angle turns counter-clockwise; the image grows to
  // hold the turned picture and keeps its alpha channel.
  pic->picture = pic->picture.transformed(QTransform().rotate(-90));
  if (!pic->encoded.isEmpty()) {
    QString format = pic->format.isEmpty() ? QStringLiteral("jpg") : pic->format;
    if (format == QLatin1String("gif")) format = QStringLiteral("png");  // Qt cannot write GIF
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (pic->picture.save(&buf, format.toLatin1().constData(), format == QLatin1String("jpg") ? 90 : -1)) {
      pic->encoded = bytes;
      pic->format = format;
    }
  }
  return true;
}

// Steps through 0, 90, 180 and 270.
void RotateAllPictures(ebook& book) { book.rotation = (book.rotation + 90) % 360; }

// Over the run of picture items starting at this page, each picture takes the next one's caption
// and caption box, and the last caption is cleared. At least two pictures are needed.
bool MoveCaptionsEarlier(ebook& book, int page) {
  const int index = book.PageToItem(page);
  if (index < 0 || !book.PictureItem(index)) return false;
  std::vector<std::shared_ptr<TMyPic>> run;
  // Stops at the first index that holds no picture item.
  for (int i = index; auto pic = book.PictureItem(i); ++i) run.push_back(pic);
  if (run.size() < 2) return false;
  for (size_t i = 0; i + 1 < run.size(); ++i) {
    run[i]->caption = run[i + 1]->caption;
    run[i]->captionBox = run[i + 1]->captionBox;
  }
  run.back()->caption.clear();
  return true;
}

// Only shows a message; captions are not changed.
void MoveCaptionsLater(UserPrompt& prompt) { prompt.Message(QStringLiteral("not implemented yet.")); }

// Deletes from the end so that the indices still to visit stay valid. Afterwards each remaining
// item counts as one page.
void DropAllText(ebook& book) {
  for (int i = book.ItemCount() - 1; i >= 0; --i)
    if (book.TextItem(i)) book.DeleteItem(i, false);
  book.currentTextItem.reset();
  book.selection = ebook::Selection();
  book.pageCount = book.ItemCount();
  book.lineCounter = book.pageCount * Lpp(book);
  book.currentPage = 0;
  book.isEpub = false;
}

}  // namespace pelko
