#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>

#include <utility>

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

bool DataFolderIsPrivate() { return !qEnvironmentVariableIsEmpty("PELKO_HOME"); }

void KeepWritesInsidePrivateDataFolder() {
  if (!DataFolderIsPrivate()) return;
  const QString home = DataFolder();
  for (auto [variable, sub] : {std::pair{"TMPDIR", "tmp"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
    const QString dir = home + QLatin1String(sub);
    if (QDir().mkpath(dir)) qputenv(variable, QFile::encodeName(dir));
  }
}

QString DataFile(const QString& name) { return DataFolder() + name; }

}  // namespace pelko
