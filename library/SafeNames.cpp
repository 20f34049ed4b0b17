#include "library/SafeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "base/TextDecoding.h"
#include "core/Ebook.h"
#include "web/Url.h"

namespace pelko {

QString SafeBaseName(const QString& name) {
  QString s = CleanFileName(name).trimmed();
  // Leading dots would hide the file or, alone, name a folder.
  while (s.startsWith(QLatin1Char('.'))) s.remove(0, 1);
  while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
  if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return {};
  // Keep the name within what file systems accept (255 bytes of UTF-8).
  while (s.toUtf8().size() > 240) s.chop(1);
  return s;
}

QString SafePathIn(const QString& folder, const QString& name) {
  const QString base = SafeBaseName(name);
  if (base.isEmpty() || folder.isEmpty()) return {};
  QString dir = folder;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + base;
}

QString UniquePathIn(const QString& folder, const QString& name) {
  const QString first = SafePathIn(folder, name);
  if (first.isEmpty() || !QFileInfo::exists(first)) return first;
  const QFileInfo fi(first);
  const QString stem = fi.completeBaseName();
  const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  for (int i = 2; i < 10000; ++i) {
    const QString p = fi.path() + QLatin1Char('/') + QStringLiteral("%1 (%2)%3").arg(stem).arg(i).arg(ext);
    if (!QFileInfo::exists(p)) return p;
  }
  return {};
}

QString DownloadFileName(const QString& address) {
  QString last = address;
  const qsizetype cut = last.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) last.truncate(cut);
  // The last part before decoding: an encoded "/" stays inside the name.
  const qsizetype slash = last.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) last = last.mid(slash + 1);
  // "%xx" only: a "+" in a path is a plus sign.
  const QByteArray bytes = QByteArray::fromPercentEncoding(last.toUtf8());
  const QString decoded = IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
  return SafeBaseName(decoded);
}

}  // namespace pelko
