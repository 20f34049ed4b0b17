#pragma once
#include <QSize>
#include <QString>

namespace pelko {

class ebook;
class TextMeasurer;

// What page geometry depends on besides the book.
struct GeometryInput {
  QSize window;              // client size
  QSize paperPicture;        // size of the paper picture
  double scale = 1.0;
  int paperMode = 0;         // 2 = fit to window
  int defaultMargin = 40;    // global margin, used when the book's is 0
  bool singlePage = false;
  bool printing = false;
  int fontPointSize = 16;
  int captionHeight = 0;     // when the window has a border
};

// Paper size, text area and drawing origins.
void ComputeGeometry(ebook& book, const GeometryInput& in);

// 0 Chinese/other, 1 Tibetan, 2 Devanagari, 3 Mongolian, 4 Arabic.
int DetectScript(const QString& sample);

// Line pitch and lines per page from a sample of the text; with detectScript
// the script is detected and stored (Mongolian forces vertical writing).
void ComputeLinesPerPage(ebook& book, QString sample, bool detectScript, int hspace, int vspace,
                         TextMeasurer& measurer);

}  // namespace pelko
