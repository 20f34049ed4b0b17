/*
 * Finds and creates the per-user data folder. When $PELKO_HOME makes that folder private, it moves
 * this process's temporary and cache folders into it. When the desktop gives no runtime folder, it
 * sets one up. DataFolder reads the environment on each call, so a changed variable counts from
 * the next call.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

QString DataFolder() {
  QString dir = qEnvironmentVariable("PELKO_HOME");
  if (dir.isEmpty()) {
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty()) xdg = QDir::homePath() + QStringLiteral("/.local/share");
    dir = xdg + QStringLiteral("/pelko");
  }
  // A failed mkpath is ignored and the path is still returned. The trailing slash lets DataFile
  // simply append a name.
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
    // A variable is set only when its folder could be created. Otherwise the inherited value
    // stays.
    if (QDir().mkpath(dir)) qputenv(variable, QFile::encodeName(dir));
  }
}

void EnsureRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const QString dir = DataFolderIsPrivate() ? DataFolder() + QStringLiteral("runtime")
                                            : QDir::tempPath() + QStringLiteral("/pelko-runtime-%1").arg(getuid());
  const QByteArray path = QFile::encodeName(dir);
  // The result is ignored because the folder may already exist. The checks below decide. lstat
  // does not follow a symbolic link, so a link at this path fails the directory test and no
  // variable is set.
  mkdir(path.constData(), 0700);
  // Only a folder of our own that nobody else may enter will do.
  struct stat st {};
  if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return;
  if ((st.st_mode & 0777) != 0700 && chmod(path.constData(), 0700) != 0) return;
  qputenv("XDG_RUNTIME_DIR", path);
}

QString DataFile(const QString& name) { return DataFolder() + name; }

}  // namespace pelko
