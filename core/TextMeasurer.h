#pragma once
#include <QStringView>

namespace pelko {

// Everything pagination, drawing and hit-testing ask of a font.  The Qt
// implementation lives in platform/; tests use a deterministic fake.
// Measuring and drawing must be done with the same font settings.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Advance width of one UTF-16 code unit, in pixels.
  virtual int CharAdvance(char16_t c) = 0;
  // Advance width of a shaped run (scripts where shaping matters).
  virtual int RunAdvance(QStringView text) = 0;
  // Height of a line of this text.
  virtual int TextHeight(QStringView text) = 0;
  // Height of a single character cell in vertical writing.
  virtual int CharHeight(char16_t c) = 0;
  // The font's point size (drawing origins depend on it).
  virtual int PointSize() const = 0;
};

}  // namespace pelko
