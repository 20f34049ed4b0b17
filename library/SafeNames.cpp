#include "library/SafeNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "base/TextDecoding.h"
#include "core/Ebook.h"
#include "web/Url.h"

namespace pelko {

namespace {

// Most file systems take 255 bytes of UTF-8 for a name; room is left for
// " (2)" and the like.
constexpr qsizetype kMaxNameBytes = 240;

// The length of the longest start of `s` that is at most `maxBytes` long in
// UTF-8 and does not split a surrogate pair.
qsizetype Utf8PrefixLength(QStringView s, qsizetype maxBytes) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < s.size();) {
    const char32_t u = s[i].unicode();
    const bool pair = QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate();
    const qsizetype n = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
    if (bytes + n > maxBytes) return i;
    bytes += n;
    i += pair ? 2 : 1;
  }
  return s.size();
}

}  // namespace

QString SafeBaseName(const QString& name) {
  const QString clean = CleanFileName(name);
  QStringView s(clean);
  s = s.trimmed();
  // Leading dots would hide the file or, alone, name a folder; trailing dots
  // and blanks are dropped by some file systems.
  while (s.startsWith(QLatin1Char('.'))) s = s.mid(1);
  while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
  // Keep the name within what file systems accept.
  s.truncate(Utf8PrefixLength(s, kMaxNameBytes));
  if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return {};
  return s.toString();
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
    // Put together, not formatted: a "%1" in the name stays text.
    const QString p = fi.path() + QLatin1Char('/') + stem + QStringLiteral(" (") + QString::number(i) +
                      QLatin1Char(')') + ext;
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
