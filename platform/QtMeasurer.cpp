#include "platform/QtMeasurer.h"

#include <cmath>

namespace pelko {

QtMeasurer::QtMeasurer(const QFont& font) : font_(font), metrics_(font) {}

int QtMeasurer::CharAdvance(char16_t c) {
  return int(std::lround(metrics_.horizontalAdvance(QChar(c))));
}

int QtMeasurer::RunAdvance(QStringView text) {
  return int(std::lround(metrics_.horizontalAdvance(text.toString())));
}

int QtMeasurer::TextHeight(QStringView) { return int(std::ceil(metrics_.height())); }

int QtMeasurer::CharHeight(char16_t c) {
  // A vertical cell is as tall as the glyph's box, at least the font height
  // for ideographs, which are square.
  const QRectF r = metrics_.boundingRect(QChar(c));
  return std::max(int(std::ceil(r.height())), int(std::lround(metrics_.horizontalAdvance(QChar(c)))));
}

}  // namespace pelko
