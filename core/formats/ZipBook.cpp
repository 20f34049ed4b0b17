#include "core/formats/ZipBook.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

#include "base/TextDecoding.h"
#include "core/ImportBudget.h"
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

namespace {

// Compares a and b as people number pages: runs of digits by their value
// (2 before 10, 007 equal to 7), everything else case-insensitively by the
// user's locale.
int NaturalCompare(QStringView a, QStringView b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i].isDigit(), db = b[j].isDigit();
    qsizetype ei = i, ej = j;
    while (ei < a.size() && a[ei].isDigit() == da) ++ei;
    while (ej < b.size() && b[ej].isDigit() == db) ++ej;
    if (da && db) {
      qsizetype zi = i, zj = j;  // skip leading zeros
      while (zi + 1 < ei && a[zi].digitValue() == 0) ++zi;
      while (zj + 1 < ej && b[zj].digitValue() == 0) ++zj;
      if (ei - zi != ej - zj) return ei - zi < ej - zj ? -1 : 1;
      for (; zi < ei; ++zi, ++zj)
        if (a[zi].digitValue() != b[zj].digitValue()) return a[zi].digitValue() < b[zj].digitValue() ? -1 : 1;
    } else {
      const int c = QString::localeAwareCompare(a.mid(i, ei - i).toString().toLower(), b.mid(j, ej - j).toString().toLower());
      if (c != 0) return c;
    }
    i = ei;
    j = ej;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return 0;
}

// "ch1/sub/002" -> folders {"ch1", "sub"} and the name "002".
QStringView SplitFolders(QStringView path, QList<QStringView>& folders) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (path[i] != u'/' && path[i] != u'\\') continue;
    if (i > start) folders.append(path.mid(start, i - start));
    start = i + 1;
  }
  return path.mid(start);
}

}  // namespace

int ComparePageNames(const QString& a, const QString& b) {
  if (a == b) return 0;
  QList<QStringView> fa, fb;
  const QStringView na = SplitFolders(a, fa), nb = SplitFolders(b, fb);
  const QString la = na.toString().toLower(), lb = nb.toString().toLower();
  // The cover and front-matter rules come first, across folders.
  if (la == QLatin1String("cov001") && lb != la) return -1;
  if (lb == QLatin1String("cov001") && lb != la) return 1;
  if (la == QLatin1String("cov002") && lb != la) return 1;
  if (lb == QLatin1String("cov002") && lb != la) return -1;
  // Each prefix rule decides only between a name that has the prefix and one
  // that does not; two names of the same group fall through.
  for (const char* prefix : {"bok", "leg", "fow"}) {
    const bool pa = la.startsWith(QLatin1String(prefix)), pb = lb.startsWith(QLatin1String(prefix));
    if (pa != pb) return pa ? -1 : 1;
  }
  // Then folder by folder: all pages of ch1 before those of ch2, a folder's
  // own pages before those of its subfolders.
  for (qsizetype k = 0; k < std::min(fa.size(), fb.size()); ++k)
    if (const int c = NaturalCompare(fa[k], fb[k])) return c;
  if (fa.size() != fb.size()) return fa.size() < fb.size() ? -1 : 1;
  if (const int c = NaturalCompare(na, nb)) return c;
  return QString::compare(a, b);
}

void SortPages(std::vector<ImportedPicture>& pictures) {
  auto key = [](const ImportedPicture& p) -> const QString& { return p.path.isEmpty() ? p.name : p.path; };
  std::stable_sort(pictures.begin(), pictures.end(), [&](const ImportedPicture& x, const ImportedPicture& y) {
    return ComparePageNames(key(x), key(y)) < 0;
  });
}

// The member's path without its extension, folders kept: the sort key of a
// page.
QString PagePath(const QString& memberName) {
  QString path = memberName;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  // completeBaseName: everything up to the last dot of the file name.
  if (dot > slash + 1) path.truncate(dot);
  return path;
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
  // The text members share one budget, sized by the archive: a few
  // kilobytes of deflate data cannot hold a book of gigabytes.
  ImportBudget textBudget(QFileInfo(path).size());
  for (int i = 0; i < zip.Count(); ++i) {
    const ZipEntry& entry = zip.Entry(i);
    if (entry.IsFolder()) continue;
    const QFileInfo info(entry.name);
    const QString ext = info.suffix().toLower();
    const QString format = PictureFormat(ext);
    if (format.isEmpty() && ext != QLatin1String("txt")) continue;
    // The directory's sizes are what inflation will produce: refuse an album
    // too large for memory before inflating any of it.
    if (!format.isEmpty() && entry.uncompressedSize > quint64(kMaxAlbumBytes - albumBytes)) {
      error = QStringLiteral("the pictures of this archive are too large");
      return false;
    }
    if (format.isEmpty() && entry.uncompressedSize > quint64(textBudget.Left())) {
      error = QStringLiteral("the text of this archive is too large");
      return false;
    }
    QByteArray bytes;
    if (!zip.Data(i, bytes, &error)) return false;
    if (format.isEmpty()) textBudget.Take(bytes.size());
    const QString base = info.completeBaseName();
    if (!format.isEmpty()) {
      // A member named like a picture that no image reader recognises would
      // only become a blank page.
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      if (!QImageReader(&buffer).canRead()) continue;
      albumBytes += bytes.size();
      if (albumBytes > kMaxAlbumBytes) {
        error = QStringLiteral("the pictures of this archive are too large");
        return false;
      }
      out.pictures.push_back(ImportedPicture{bytes, format, base, PagePath(entry.name)});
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
