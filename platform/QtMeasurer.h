#pragma once
#include <QFont>
#include <QFontMetricsF>

#include "core/TextMeasurer.h"

namespace pelko {

// Measures with Qt's font engine; the painter must draw with the same QFont.
// One instance is used by one thread at a time (the page thread during a
// run, the UI thread otherwise).
class QtMeasurer : public TextMeasurer {
 public:
  explicit QtMeasurer(const QFont& font);
  int CharAdvance(char16_t c) override;
  int RunAdvance(QStringView text) override;
  int TextHeight(QStringView text) override;
  // Every cell of a vertical column is one line of the font high, the way
  // the reader advances from character to character when it draws columns.
  int CharHeight(char16_t c) override;
  int PointSize() const override { return font_.pointSize() > 0 ? font_.pointSize() : font_.pixelSize(); }
  const QFont& Font() const { return font_; }

 private:
  QFont font_;
  QFontMetricsF metrics_;
  int height_;
};

// The reader's font when the settings name none: a Song-style CJK face at
// 16 points, or the best CJK face installed.
QFont DefaultReaderFont();

}  // namespace pelko
