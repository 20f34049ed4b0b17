/*
 * Imports a folder's files into one category of one library. The category number is fixed first
 * because the copy folder books/<library>/<category> is built from it. Each file is then checked
 * against existing rows and copied, and only then is its row added. A failed row removes that copy
 * and stops the import, while books added before it stay.
 */
#include "server/Operator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "library/SafeNames.h"

namespace pelko::server {

ImportResult ImportFolder(LibraryStore& store, const QString& folder, int library, const QString& category,
                          int status) {
  ImportResult r;
  const QDir source(folder);
  if (!source.exists()) {
    r.error = QStringLiteral("no folder %1").arg(folder);
    return r;
  }
  // An empty category uses the folder's own name: "/srv/novels" gives "novels".
  const QString categoryName = category.isEmpty() ? source.dirName() : category;
  const int number = store.EnsureCategory(library, categoryName);
  // A negative number means the store failed.
  if (number < 0) {
    r.error = store.lastError();
    return r;
  }
  const QString relFolder = QStringLiteral("books/%1/%2").arg(library).arg(number);
  const QString target = store.dataFolder() + QLatin1Char('/') + relFolder;
  if (!QDir().mkpath(target)) {
    r.error = QStringLiteral("cannot create %1").arg(target);
    return r;
  }
  // Only regular files directly in the folder are taken, in name order, without symbolic links or
  // subfolders.
  for (const QFileInfo& fi : source.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
    const QString name = SafeBaseName(fi.fileName());
    // A name already listed in this category counts as skipped, not as an error.
    if (name.isEmpty() || store.FindBook(library, number, name)) {
      ++r.skipped;
      continue;
    }
    const QString dest = SafePathIn(target, name);
    // An earlier import may have left the file without its row; never replace it.
    if (dest.isEmpty() || QFileInfo::exists(dest) || !QFile::copy(fi.filePath(), dest)) {
      ++r.skipped;
      continue;
    }
    StoredBook b;
    b.library = library;
    b.category = number;
    b.name = name;
    b.author = QString();
    b.size = fi.size();
    // The date comes from the file's modification time, with a two-digit year.
    b.updated = fi.lastModified().toString(QStringLiteral("yy-MM-dd"));
    b.status = status;
    b.stored = relFolder + QLatin1Char('/') + name;
    if (!store.AddBook(b)) {
      // The copy is removed so that no file is left without its row.
      QFile::remove(dest);
      r.error = store.lastError();
      return r;
    }
    ++r.added;
  }
  return r;
}

}  // namespace pelko::server
