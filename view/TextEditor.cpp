/*
 * Edits the lines of a TSegment at a caret (line and column) and maps between screen points and
 * caret positions. Each edit checks the caret, builds the replacement lines with one flag per
 * line, and applies them through Replace under one lock. Edits return the new caret, or nullopt
 * when nothing was changed. Caret moves clamp instead of failing. HitTestText and CaretRect use
 * the last paint's page layout and the measurer's per-character advance, which is horizontal or
 * vertical by the book's writing mode.
 */
#include "view/TextEditor.h"

#include <QRect>
#include <QStringList>

#include <algorithm>

#include "core/Ebook.h"
#include "core/TextMeasurer.h"
#include "view/PageRenderer.h"

namespace pelko {

namespace TextEdit {

namespace {

// Replaces `count` lines from `first` by the given lines in one step.
void Replace(TSegment& seg, int first, int count, const QStringList& lines, const QVector<qintptr>& flags) {
  // Both vectors change under one lock so strings and objects keep one flag per line; `flags` must
  // hold at least as many entries as `lines`.
  auto locked = seg.Lock();
  locked->strings.replace(first, count, lines);
  locked->objects.remove(first, count);
  for (int i = 0; i < lines.size(); ++i) locked->objects.insert(first + i, flags[i]);
}

// A column equal to the line length is valid: the caret sits after the last character.
bool Valid(const TSegment& seg, Caret at) {
  return at.line >= 0 && at.line < seg.Count() && at.column >= 0 && at.column <= seg.Get(at.line).size();
}

}  // namespace

Caret Clamp(const TSegment& seg, Caret at) {
  const int n = seg.Count();
  if (n == 0) return {};
  at.line = std::clamp(at.line, 0, n - 1);
  at.column = std::clamp(at.column, 0, int(seg.Get(at.line).size()));
  return at;
}

// An empty segment first gets one empty line with flag 1. Inserting "X\nY" at column 2 of "abcd"
// gives "abX" and "Ycd", and the caret lands on the next line at column 1, after the Y.
std::optional<Caret> Insert(TSegment& seg, Caret at, const QString& text) {
  if (seg.Count() == 0) seg.AddObject(QString(), 1);
  if (!Valid(seg, at)) return std::nullopt;
  QString normalized = text;
  // CRLF is replaced first so it becomes one break, not two.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList parts = normalized.split(QLatin1Char('\n'));
  const QString line = seg.Get(at.line);
  const qintptr flag = seg.GetObject(at.line);
  QStringList lines;
  QVector<qintptr> flags;
  lines << line.left(at.column) + parts.first();
  // The first line keeps the flag of the line typed into.
  flags << flag;
  for (int i = 1; i < parts.size(); ++i) {
    lines << parts[i];
    flags << 1;  // every pasted line break starts a paragraph
  }
  const Caret after{at.line + int(parts.size()) - 1, int(lines.last().size())};
  lines.last() += line.mid(at.column);
  Replace(seg, at.line, 1, lines, flags);
  return after;
}

// At column 0 the line joins the previous one, which keeps its own flag, and the caret goes to the
// join point; at the very start nothing happens.
std::optional<Caret> Backspace(TSegment& seg, Caret at) {
  if (!Valid(seg, at)) return std::nullopt;
  const QString line = seg.Get(at.line);
  if (at.column > 0) {
    Replace(seg, at.line, 1, {line.left(at.column - 1) + line.mid(at.column)}, {seg.GetObject(at.line)});
    return Caret{at.line, at.column - 1};
  }
  if (at.line == 0) return std::nullopt;
  const QString prev = seg.Get(at.line - 1);
  Replace(seg, at.line - 1, 2, {prev + line}, {seg.GetObject(at.line - 1)});
  return Caret{at.line - 1, int(prev.size())};
}

// At the end of a line the next line is pulled up into this one and the caret stays put; at the
// end of the last line nothing happens.
std::optional<Caret> DeleteForward(TSegment& seg, Caret at) {
  if (!Valid(seg, at)) return std::nullopt;
  const QString line = seg.Get(at.line);
  if (at.column < line.size()) {
    Replace(seg, at.line, 1, {line.left(at.column) + line.mid(at.column + 1)}, {seg.GetObject(at.line)});
    return at;
  }
  if (at.line + 1 >= seg.Count()) return std::nullopt;
  Replace(seg, at.line, 2, {line + seg.Get(at.line + 1)}, {seg.GetObject(at.line)});
  return at;
}

// The text after the caret moves to a new line flagged 1, and the caret goes to its start.
std::optional<Caret> SplitLine(TSegment& seg, Caret at) {
  if (!Valid(seg, at)) return std::nullopt;
  const QString line = seg.Get(at.line);
  Replace(seg, at.line, 1, {line.left(at.column), line.mid(at.column)}, {seg.GetObject(at.line), 1});
  return Caret{at.line + 1, 0};
}

// Both ends are clamped and the end is exclusive. On "abcd","efg" with first (0,2) and last (1,1),
// the result is "abfg". Empty or reversed ranges change nothing.
std::optional<Caret> DeleteRange(TSegment& seg, TextRange r) {
  const Caret a = Clamp(seg, {r.firstLine, r.firstChar}), b = Clamp(seg, {r.lastLine, r.lastChar});
  if (seg.Count() == 0 || (b.line < a.line) || (a.line == b.line && b.column <= a.column)) return std::nullopt;
  const QString joined = seg.Get(a.line).left(a.column) + seg.Get(b.line).mid(b.column);
  Replace(seg, a.line, b.line - a.line + 1, {joined}, {seg.GetObject(a.line)});
  return a;
}

// Wraps to the start of the next line and stops at the end of the last line.
Caret Right(const TSegment& seg, Caret at) {
  at = Clamp(seg, at);
  if (at.column < seg.Get(at.line).size()) return {at.line, at.column + 1};
  if (at.line + 1 < seg.Count()) return {at.line + 1, 0};
  return at;
}

// Wraps to the end of the previous line and stops at the start of the first.
Caret Left(const TSegment& seg, Caret at) {
  at = Clamp(seg, at);
  if (at.column > 0) return {at.line, at.column - 1};
  if (at.line > 0) return {at.line - 1, int(seg.Get(at.line - 1).size())};
  return at;
}

Caret LineEnd(const TSegment& seg, Caret at) {
  at = Clamp(seg, at);
  return {at.line, int(seg.Get(at.line).size())};
}

Caret LineStart(Caret at) { return {at.line, 0}; }

// The column is kept and clamped to the target line's length; on the first line the caret stays
// there.
Caret LineUp(const TSegment& seg, Caret at) { return Clamp(seg, {at.line - 1, at.column}); }

Caret LineDown(const TSegment& seg, Caret at) { return Clamp(seg, {at.line + 1, at.column}); }

}  // namespace TextEdit

namespace {

// Decides which half of the paper holds slot 0 in two-page mode.
bool RightToLeft(const ebook& book) { return book.writingMode == 1 && book.script != 3; }

// The step along the line: a character's height in its vertical form in writing mode 1, its
// horizontal advance otherwise.
int Advance(const ebook& book, TextMeasurer& m, QChar c) {
  return book.writingMode == 1 ? m.CharHeight(TPageRenderer::VerticalForm(c.unicode())) : m.CharAdvance(c.unicode());
}

}  // namespace

// Returns none for a cover, for a point outside the paper, or for an empty slot. The row is the
// distance across lines divided by the pitch (at least 1). The column stops before the first
// character whose middle lies past the point: with advances of 10 and along = 14, the second
// character's middle is at 15, so the column is 1.
std::optional<TextHit> HitTestText(const ebook& book, const PaintResult& paint, TextMeasurer& m, QPoint at) {
  if (paint.cover || !paint.paper.contains(at)) return std::nullopt;
  int slot = 0;
  if (!book.singlePage) {
    const bool leftHalf = at.x() <= paint.paper.left() + paint.paper.width() / 2;
    slot = (leftHalf != RightToLeft(book)) ? 0 : 1;
  }
  const DrawnTextPage& page = paint.text[slot];
  if (!page.segment || page.page < 0) return std::nullopt;
  const int pitch = std::max(1, book.linePitch);
  int row, along;
  if (book.writingMode != 1) {
    if (at.y() < book.topY) return std::nullopt;
    row = (at.y() - book.topY) / pitch;
    along = at.x() - page.originX;
  } else if (book.script == 3) {
    row = (at.x() - page.originX) / pitch;
    if (at.x() < page.originX) return std::nullopt;
    along = at.y() - book.topY;
  } else {
    // In this mode row 0 ends at originX + pitch and rows count leftwards, so points right of it
    // miss.
    if (at.x() > page.originX + pitch) return std::nullopt;
    row = (page.originX + pitch - 1 - at.x()) / pitch;
    along = at.y() - book.topY;
  }
  const int line = page.firstLine + row;
  // Rows past the page's last line or the segment's end miss.
  if (row < 0 || line >= page.endLine || line >= page.segment->Count()) return std::nullopt;
  const QString text = page.segment->Get(line);
  int column = 0, pos = 0;
  while (column < text.size()) {
    const int w = Advance(book, m, text[column]);
    if (pos + w / 2 > along) break;
    pos += w;
    ++column;
  }
  return TextHit{page.page, slot, line, row, column};
}

// Only pages showing the book's current text item count. A page whose endLine equals its firstLine
// still accepts its first line, so a caret on an empty page gets a rectangle. Columns past the
// text are capped at its length. The result is 1 pixel wide and one pitch tall in horizontal text,
// or one pitch wide and 1 pixel tall, shifted 4 pixels left, in vertical text.
std::optional<QRect> CaretRect(const ebook& book, const PaintResult& paint, TextMeasurer& m, Caret caret) {
  for (const DrawnTextPage& page : paint.text) {
    if (!page.segment || page.segment != book.currentTextItem) continue;
    if (caret.line < page.firstLine || caret.line >= std::max(page.endLine, page.firstLine + 1)) continue;
    const int row = caret.line - page.firstLine;
    const QString text = page.segment->Get(caret.line);
    int along = 0;
    for (int i = 0; i < std::min<int>(caret.column, text.size()); ++i) along += Advance(book, m, text[i]);
    const int pitch = book.linePitch;
    if (book.writingMode != 1) return QRect(page.originX + along, book.topY + row * pitch, 1, pitch);
    const int x = book.script == 3 ? page.originX + row * pitch : page.originX - row * pitch;
    return QRect(x - 4, book.topY + along, pitch, 1);
  }
  return std::nullopt;
}

}  // namespace pelko
