/*
 * Answers text measurements from one QFontMetricsF, rounding widths to whole pixels and giving
 * every text and character the font's line height, rounded up.
 */
#include "platform/QtMeasurer.h"

#include <QFontDatabase>
#include <QStringList>

#include <cmath>

namespace pelko {

QtMeasurer::QtMeasurer(const QFont& font)
    : font_(font), metrics_(font), height_(std::max(0, int(std::ceil(metrics_.height())))) {}

int QtMeasurer::CharAdvance(char16_t c) { return int(std::lround(metrics_.horizontalAdvance(QChar(c)))); }

int QtMeasurer::RunAdvance(QStringView text) {
  return int(std::lround(metrics_.horizontalAdvance(text.toString())));
}

int QtMeasurer::TextHeight(QStringView) { return height_; }

int QtMeasurer::CharHeight(char16_t) { return height_; }

QFont DefaultReaderFont() {
  const QStringList families = QFontDatabase::families();
  // The first of these families that is installed wins, in this order; otherwise the default font
  // at 16 points is used.
  for (const char* f : {"AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei", "Noto Serif CJK SC"}) {
    if (families.contains(QString::fromUtf8(f))) return QFont(QString::fromUtf8(f), 16);
  }
  QFont f;
  f.setPointSize(16);
  return f;
}

}  // namespace pelko
