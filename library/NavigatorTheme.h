#pragma once
#include <QColor>
#include <QString>

namespace pelko {

struct NavigatorTheme {
  QColor colour;
  int iconIndex = 22;
};

// "spring", "summer", "autumn", "winter", or a decimal colour (red in the
// low byte) chosen by "selfcolor"; any other text gives aquamarine.
NavigatorTheme ThemeFor(const QString& name);

// The version text of status panel 0: "1.37.887".
QString NavigatorVersionText();

}  // namespace pelko
