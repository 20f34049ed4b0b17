#pragma once
#include <QSize>
#include <QString>
#include <QStringList>

namespace pelko {

class ebook;
class TextMeasurer;

// What page geometry depends on besides the book.
struct GeometryInput {
  QSize window;              // client size of the reading area
  QSize paperPicture;        // size of the paper picture
  double scale = 1.0;
  int paperMode = 0;         // 2 = fit to window
  int defaultMargin = 40;    // global margin, used when the book's is 0
  bool singlePage = false;
  bool printing = false;
  int fontPointSize = 16;
  int captionHeight = 0;     // when the window has a border
};

// Paper size, text area and drawing origins.  Never leaves a size below 1,
// so a zero-sized window cannot lead to a division by zero later.
void ComputeGeometry(ebook& book, const GeometryInput& in);

// 0 Chinese/other, 1 Tibetan, 2 Devanagari, 3 Mongolian, 4 Arabic.
int DetectScript(const QString& sample);

// Line pitch and lines per page from a sample of the text; with detectScript
// the script is detected and stored (Mongolian forces vertical writing).
// The old lines per page is kept as the book's previous lines per page.
void ComputeLinesPerPage(ebook& book, QString sample, bool detectScript, int hspace, int vspace,
                         TextMeasurer& measurer);

// The sample that decides the script and the line pitch, at most 1,024
// characters: a stored book's first lines; for a download ("http") the first
// chapter titles; for EPUB/DOCX the importer's first text or the file name;
// otherwise the first lines of the file.
QString LayoutSample(const ebook& book, const QString& path, const QStringList& downloadChapters = {});

// The geometry fields of a book, saved so that a cancelled re-layout can put
// the book back exactly as it was.
struct PageGeometry {
  int paperWidth = 0, paperHeight = 0, margin = 0, textWidth = 0, textHeight = 0, verticalMargins = 88;
  int linePitch = 0, linesPerPage = 1, previousLinesPerPage = 1, lineLength = 0;
  int leftTextX = 0, rightPageX = 0, verticalLeftX = 0, verticalRightX = 0, topY = 0;
  int script = 0, writingMode = 0;
  int lineCounter = 0;

  static PageGeometry Of(const ebook& book);
  void ApplyTo(ebook& book) const;
};

}  // namespace pelko
