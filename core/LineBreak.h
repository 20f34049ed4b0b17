#pragma once
#include <QString>

#include <memory>

namespace pelko {

class ebook;
class TextMeasurer;

// Makes `measurer` the book's measuring font for a run: it becomes the
// object every measurement goes through and the width cache is cleared,
// because cached widths belong to the previous font.
void SelectMeasuringFont(ebook& book, std::shared_ptr<TextMeasurer> measurer);
// Ends the run's hold on the measuring font.  The measurer stays usable: the
// download thread still breaks the paragraphs it appends.
void ReleaseMeasuring(ebook& book);

// Width of a line in the book's writing mode and script (its height in
// vertical writing), through the book's measurer and width cache.
int MeasureLine(ebook& book, QStringView text);

// Cuts the next display line off a paragraph, at most the book's line length
// (+1 pixel) long.  False when the whole paragraph fits (then `line` is the
// paragraph and `rest` is empty).  A returned line is never empty and never
// ends between the halves of a surrogate pair.
bool LineBreak(ebook& book, const QString& paragraph, QString& line, QString& rest);
// The same decision without copying: the length of the next line of `p`,
// with `cut` false when the whole of `p` stays one line (then p.size()).
qsizetype NextLine(ebook& book, QStringView p, bool& cut);

// Installs LineBreak as the book's line breaker (used by AppendParagraph).
void UseMeasuredLineBreaks(ebook& book);

// Marks that may not start a line (closing brackets and quotes among them).
bool IsNoLineStartMark(QChar c);
// Closing and opening brackets and quotes, horizontal and vertical forms:
// a closing one never starts a line, an opening one never ends a line.
bool IsClosingBracket(QChar c);
bool IsOpeningBracket(QChar c);
// Characters that belong to a word and are not split from their neighbours.
bool IsWordChar(QChar c);

}  // namespace pelko
