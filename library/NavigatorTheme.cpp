/*
 * Maps a theme name to the navigator's background colour and icon index, and formats the version
 * text.
 */
#include "library/NavigatorTheme.h"

namespace pelko {

NavigatorTheme ThemeFor(const QString& name) {
  if (name == QLatin1String("spring")) return {QColor(240, 255, 255), 10};
  if (name == QLatin1String("summer")) return {QColor(255, 228, 225), 11};
  if (name == QLatin1String("autumn")) return {QColor(255, 255, 224), 12};
  if (name == QLatin1String("winter")) return {QColor(255, 250, 250), 13};
  bool ok = false;
  const qint64 v = name.trimmed().toLongLong(&ok);
  if (!ok || v < 0 || v > 0xFFFFFF) return {QColor(127, 255, 212), 22};
  // The value's low byte is red: 255 gives pure red and 16711680 (0xFF0000) gives pure blue.
  // Out-of-range or non-numeric text gives aquamarine.
  return {QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)), 22};
}

QString NavigatorVersionText() { return QStringLiteral("%1.%2").arg(1.37, 0, 'f', 2).arg(887); }

}  // namespace pelko
