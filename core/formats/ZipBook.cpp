#include "core/formats/ZipBook.h"

#include <QFileInfo>

#include <algorithm>

#include "core/TextDecoding.h"
#include "core/formats/ZipFile.h"

namespace pelko {

namespace {

// Everything a picture album may hold in memory at once.
constexpr qint64 kMaxAlbumBytes = qint64(1) << 30;

QString PictureFormat(const QString& lowerExt) {
  if (lowerExt == QLatin1String("jpg") || lowerExt == QLatin1String("jpeg")) return QStringLiteral("jpg");
  if (lowerExt == QLatin1String("png") || lowerExt == QLatin1String("gif")) return lowerExt;
  return {};
}

}  // namespace

int ComparePageNames(const QString& a, const QString& b) {
  if (a == b) return 0;
  const QString la = a.toLower(), lb = b.toLower();
  if (la == QLatin1String("cov001")) return -1;
  if (lb == QLatin1String("cov001")) return 1;
  if (la == QLatin1String("cov002")) return 1;
  if (lb == QLatin1String("cov002")) return -1;
  // Each prefix rule decides only between a name that has the prefix and one
  // that does not; two names of the same group fall through to the locale.
  for (const char* prefix : {"bok", "leg", "fow"}) {
    const bool pa = la.startsWith(QLatin1String(prefix)), pb = lb.startsWith(QLatin1String(prefix));
    if (pa != pb) return pa ? -1 : 1;
  }
  const int c = QString::localeAwareCompare(la, lb);
  return c != 0 ? c : QString::compare(a, b);
}

void SortPages(std::vector<ImportedPicture>& pictures) {
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const ImportedPicture& x, const ImportedPicture& y) { return ComparePageNames(x.name, y.name) < 0; });
}

bool IsWordCharacter(QChar ch) {
  const char16_t c = ch.unicode();
  return c == u'\'' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         (c >= 0xC0 && c <= 0xFF) || (c >= 0x300 && c <= 0x4FF);
}

QStringList NonBlankLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('\r')) continue;
    const QStringView line = QStringView(text).mid(start, i - start);
    if (!line.trimmed().isEmpty()) lines.append(line.toString());
    if (i < n && text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  return lines;
}

bool ArchiveToBook(const QString& path, ListSource& out, QString& error) {
  out = ListSource();
  TZipFile zip;
  if (!zip.Load(path)) {
    error = zip.ErrorString();
    return false;
  }
  int textFiles = 0;
  qint64 albumBytes = 0;
  for (int i = 0; i < zip.Count(); ++i) {
    const ZipEntry& entry = zip.Entry(i);
    if (entry.IsFolder()) continue;
    const QFileInfo info(entry.name);
    const QString ext = info.suffix().toLower();
    const QString format = PictureFormat(ext);
    if (format.isEmpty() && ext != QLatin1String("txt")) continue;
    // The directory's sizes are what inflation will produce: refuse an album
    // too large for memory before inflating any of it.
    if (!format.isEmpty() && albumBytes + qint64(entry.uncompressedSize) > kMaxAlbumBytes) {
      error = QStringLiteral("the pictures of this archive are too large");
      return false;
    }
    QByteArray bytes;
    if (!zip.Data(i, bytes, &error)) return false;
    const QString base = info.completeBaseName();
    if (!format.isEmpty()) {
      albumBytes += bytes.size();
      if (albumBytes > kMaxAlbumBytes) {
        error = QStringLiteral("the pictures of this archive are too large");
        return false;
      }
      out.pictures.push_back(ImportedPicture{bytes, format, base});
      continue;
    }
    const QStringList lines = NonBlankLines(DecodeBytes(bytes));
    if (lines.isEmpty()) continue;  // an empty text member is skipped
    if (textFiles > 0) out.paragraphs.append(QStringLiteral("<pelko_file_separator/>"));
    out.paragraphs.append(lines);
    if (textFiles == 0) {
      out.title = base;
      // Names like "001" say nothing: the first line is the better title.
      const bool allWord = !base.isEmpty() && std::all_of(base.begin(), base.end(), IsWordCharacter);
      const bool allLetters = std::all_of(base.begin(), base.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
      });
      if (allWord && !allLetters) out.title = lines.first().trimmed();
    }
    ++textFiles;
  }
  if (!out.pictures.empty()) SortPages(out.pictures);
  if (textFiles > 1 || !out.pictures.empty()) out.title = QFileInfo(path).completeBaseName();
  if (textFiles == 0 && out.pictures.empty()) {
    error = QStringLiteral("the archive holds no text or pictures");
    return false;
  }
  return true;
}

bool ReadZipBook(const QString& path, ListSource& out, QString& error) { return ArchiveToBook(path, out, error); }

}  // namespace pelko
