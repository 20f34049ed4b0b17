#pragma once
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace pelko {

class ebook;
class TSegment;
class TextMeasurer;
struct PaintResult;

// A position in a text item: line index and character index in that line.
struct Caret {
  int line = 0;
  int column = 0;
  bool operator==(const Caret&) const = default;
};

// A selection inside one text item, from (firstLine, firstChar) up to but
// not including (lastLine, lastChar).
struct TextRange {
  int firstLine = 0, firstChar = 0, lastLine = 0, lastChar = 0;
};

// Editing the lines of a text item.  Every operation computes the new lines
// first and replaces the old ones in one locked step, so a failure leaves
// the item as it was.  Each returns the caret after the edit, or nothing
// when the edit is not possible (the item is unchanged then).
namespace TextEdit {

std::optional<Caret> Insert(TSegment& seg, Caret at, const QString& text);
std::optional<Caret> Backspace(TSegment& seg, Caret at);
std::optional<Caret> DeleteForward(TSegment& seg, Caret at);
std::optional<Caret> SplitLine(TSegment& seg, Caret at);
std::optional<Caret> DeleteRange(TSegment& seg, TextRange range);

// Caret motion without editing.
Caret Right(const TSegment& seg, Caret at);
Caret Left(const TSegment& seg, Caret at);
Caret LineEnd(const TSegment& seg, Caret at);
Caret LineStart(Caret at);
Caret LineUp(const TSegment& seg, Caret at);
Caret LineDown(const TSegment& seg, Caret at);
// Clamps a caret to the item's lines.
Caret Clamp(const TSegment& seg, Caret at);

}  // namespace TextEdit

// The text line under a point of the last paint.
struct TextHit {
  int page = 0;      // 0-based page index
  int slot = 0;      // 0 first page of the spread, 1 second
  int line = 0;      // line index in the segment
  int row = 0;       // row (column in vertical writing) on the page
  int column = 0;    // character index
};

// False (nothing) over a cover, a picture page, a page past the end or with
// no text drawn there.
std::optional<TextHit> HitTestText(const ebook& book, const PaintResult& paint, TextMeasurer& measurer, QPoint at);

// The caret's rectangle: 0 wide and a pitch high in horizontal writing, a
// pitch wide and 1 high in vertical writing.
std::optional<QRect> CaretRect(const ebook& book, const PaintResult& paint, TextMeasurer& measurer, Caret caret);

}  // namespace pelko
