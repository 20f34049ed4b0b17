#pragma once
#include <QFont>
#include <QFontMetricsF>

#include "core/TextMeasurer.h"

namespace pelko {

// Measures with Qt's font engine; the painter must draw with the same QFont.
class QtMeasurer : public TextMeasurer {
 public:
  explicit QtMeasurer(const QFont& font);
  int CharAdvance(char16_t c) override;
  int RunAdvance(QStringView text) override;
  int TextHeight(QStringView text) override;
  int CharHeight(char16_t c) override;
  int PointSize() const override { return font_.pointSize() > 0 ? font_.pointSize() : font_.pixelSize(); }
  const QFont& Font() const { return font_; }

 private:
  QFont font_;
  QFontMetricsF metrics_;
};

}  // namespace pelko
