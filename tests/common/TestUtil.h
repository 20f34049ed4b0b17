#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include "core/TextMeasurer.h"

namespace pelko::test {

// Writes bytes to a file in dir and returns its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// A path under the source tree's tests/ folder.
QString TestData(const QString& relative);

// Runs the event loop until `done` holds; false when `ms` passed first.
bool WaitFor(const std::function<bool()>& done, int ms = 30000);

// Deterministic widths: ASCII 8 px, everything else 16 px, lines 20 px high.
class FakeMeasurer : public TextMeasurer {
 public:
  int CharAdvance(char16_t c) override { return c < 0x80 ? 8 : 16; }
  int RunAdvance(QStringView t) override {
    int w = 0;
    for (QChar c : t) w += CharAdvance(c.unicode());
    return w;
  }
  int TextHeight(QStringView) override { return 20; }
  int CharHeight(char16_t) override { return 16; }
  int PointSize() const override { return 12; }
};

}  // namespace pelko::test
