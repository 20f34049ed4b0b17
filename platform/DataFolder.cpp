#include "platform/DataFolder.h"

#include <QDir>

namespace pelko {

QString DataFolder() {
  QString dir = qEnvironmentVariable("PELKO_HOME");
  if (dir.isEmpty()) {
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty()) xdg = QDir::homePath() + QStringLiteral("/.local/share");
    dir = xdg + QStringLiteral("/pelko");
  }
  QDir().mkpath(dir);
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

QString DataFile(const QString& name) { return DataFolder() + name; }

}  // namespace pelko
