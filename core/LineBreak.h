#pragma once
#include <QString>

namespace pelko {

class ebook;

// Width of a line in the book's writing mode and script, through the book's
// measurer and its character width cache.
int MeasureLine(ebook& book, const QString& text);

// Cuts the next display line off a paragraph.  False when the whole
// paragraph fits (then `line` is the paragraph and `rest` is empty).
bool LineBreak(ebook& book, const QString& paragraph, QString& line, QString& rest);

// Installs LineBreak as the book's line breaker.
void UseMeasuredLineBreaks(ebook& book);

}  // namespace pelko
