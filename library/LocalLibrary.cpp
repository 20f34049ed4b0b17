/*
 * Keeps the local side of the library: file entries and list rows for a book folder, the column
 * sort of those rows, the plain-text category and daily lists, and the recently read list with its
 * day-count timestamps. RowForBook writes size and time texts that CompareRows reads back through
 * SizeTextBytes when sorting. List files are read leniently and written through QSaveFile, so a
 * failed write leaves the old file in place. RecentList holds its entries in memory between Load
 * and Save.
 */
#include "library/LocalLibrary.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

#include "base/TextDecoding.h"
#include "core/BookOpener.h"
#include "core/FileTypes.h"
#include "library/SafeNames.h"
#include "web/Url.h"

namespace pelko {

// ---- books of a folder ------------------------------------------------------

QString BookKind(const QString& path) {
  // The checks run in order, so an extension that counts as more than one media kind takes the
  // first match; anything else falls to the opener's format name.
  if (IsPictureOrEmfExt(path)) return QStringLiteral("picture");
  if (IsAudioExt(path)) return QStringLiteral("audio");
  if (IsVideoExt(path) || IsPlaylistExt(path)) return QStringLiteral("video");
  if (IsHtmlExt(path) || IsFlashExt(path)) return QStringLiteral("html");
  return QString::fromLatin1(FormatByExtension(path).name);
}

static BookEntry EntryFrom(const QFileInfo& fi) {
  BookEntry e;
  e.name = fi.fileName();
  e.path = fi.absoluteFilePath();
  e.size = fi.size();
  e.time = fi.lastModified();
  e.kind = BookKind(e.name);
  return e;
}

std::vector<BookEntry> ListFolderBooks(const QString& folder) {
  std::vector<BookEntry> out;
  // Not recursive. Hidden and system files are included, and only names starting with a dot are
  // left out below.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    if (fi.fileName().startsWith(QLatin1Char('.'))) continue;  // dot files are not books
    out.push_back(EntryFrom(fi));
  }
  return out;
}

bool BookEntryFor(const QString& path, BookEntry& out) {
  const QFileInfo fi(path);
  if (!fi.isFile()) return false;
  out = EntryFrom(fi);
  return true;
}

// ---- list rows and sorting ----------------------------------------------------

ListRow RowForBook(const BookEntry& b) {
  ListRow r;
  r.caption = b.name;
  r.subItems = {b.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), b.path, FormatSize(b.size), b.kind};
  return r;
}

// Example: "1,536K" loses its comma and gives 1536 × 1024 = 1572864, and "1.5K" gives 1536. Text
// without a unit letter, a single character, signs, exponents or non-ASCII digits give -1. Values
// above 9e18 are refused, keeping the rounding inside qint64.
qint64 SizeTextBytes(const QString& text) {
  QString t = text.trimmed();
  t.remove(QLatin1Char(','));
  if (t.size() < 2) return -1;
  const QChar unit = t.back().toUpper();
  qint64 scale = 0;
  switch (unit.unicode()) {
    case 'B': scale = 1; break;
    case 'K': scale = 1024; break;
    case 'M': scale = qint64(1024) * 1024; break;
    case 'G': scale = qint64(1024) * 1024 * 1024; break;
    default: return -1;
  }
  const QString number = t.chopped(1);
  bool digit = false;
  for (QChar c : number) {
    if (c.isDigit() && c.unicode() < 128) digit = true;
    else if (c != QLatin1Char('.')) return -1;
  }
  if (!digit) return -1;
  bool ok = false;
  const double v = number.toDouble(&ok);  // QString::toDouble is C-locale
  if (!ok || !std::isfinite(v) || v * double(scale) > 9e18) return -1;
  return qint64(std::llround(v * double(scale)));
}

static int CompareTexts(const QString& a, const QString& b) {
  // One collator per thread, built once with the default locale at first use, so a later change of
  // the default locale does not reach it.
  static thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  const int c = collator.compare(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareRows(const ListRow& a, const ListRow& b, int column) {
  if (column <= 0) return CompareTexts(a.caption, b.caption);
  // A row lacking the column sorts by its number of sub-items, so shorter rows come first when
  // ascending.
  if (a.subItems.size() < column || b.subItems.size() < column)
    return a.subItems.size() < b.subItems.size() ? -1 : (a.subItems.size() > b.subItems.size() ? 1 : 0);
  const QString& x = a.subItems[column - 1];
  const QString& y = b.subItems[column - 1];
  const qint64 sx = SizeTextBytes(x), sy = SizeTextBytes(y);
  // Numbers are used only when both texts are sizes: "900K" against "1.2M" compares as 921600 <
  // 1258291, while a size against plain text falls back to text order.
  if (sx >= 0 && sy >= 0) return sx < sy ? -1 : (sx > sy ? 1 : 0);
  return CompareTexts(x, y);
}

void ListSortState::Click(int column) {
  if (column == column_) {
    ascending_ = !ascending_;
  } else {
    column_ = column;
    ascending_ = true;
  }
}

void SortRows(std::vector<ListRow>& rows, const ListSortState& s) {
  if (s.Column() < 0) return;
  const int col = s.Column();
  const bool asc = s.Ascending();
  // Descending swaps the test instead of negating it, which keeps a strict ordering. stable_sort
  // leaves equal rows in their previous order, so an earlier sort acts as the tie-break.
  std::stable_sort(rows.begin(), rows.end(), [&](const ListRow& a, const ListRow& b) {
    const int c = CompareRows(a, b, col);
    return asc ? c < 0 : c > 0;
  });
}

// ---- categories and the daily list ---------------------------------------------

QStringList ReadListFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString text = DecodeBytes(f.readAll());
  // The BOM and both line-ending styles are removed so lines compare equal to paths; trailing
  // empty lines go, inner empty lines stay.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

bool WriteListFile(const QString& file, const QStringList& lines) {
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray bytes;
  // Every line, the last included, ends with CR LF. On a short write the temporary file is dropped
  // and the old one stays.
  for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

QStringList ReadCategory(const QString& setFile) {
  QStringList out;
  for (const QString& l : ReadListFile(setFile)) {
    const QString p = l.trimmed();
    if (!p.isEmpty() && QFileInfo(p).isFile()) out.append(p);
  }
  return out;
}

bool AddToCategory(const QString& setFile, const QString& bookPath) {
  QStringList lines = ReadListFile(setFile);
  // Exact, case-sensitive line match; an already listed book returns true without writing.
  if (lines.contains(bookPath)) return true;
  lines.append(bookPath);
  return WriteListFile(setFile, lines);
}

QString CreateCategoryFile(const QString& folder, const QString& name) {
  const QString base = SafeBaseName(name);
  if (base.isEmpty()) return {};
  const QString path = SafePathIn(folder, base + QStringLiteral(".set"));
  if (path.isEmpty()) return {};
  // An existing file is returned untouched; only a missing one is created empty.
  if (!QFileInfo::exists(path) && !WriteListFile(path, {})) return {};
  return path;
}

QString ResolveListFile(const QString& programFolder, const QString& name) {
  if (QDir::isAbsolutePath(name)) return name;
  return QDir(programFolder).filePath(name);
}

bool IsDailyBook(const QString& programFolder, const QString& path) {
  // Lines are compared as read, untrimmed, unlike in ReadCategory.
  return ReadListFile(QDir(programFolder).filePath(QStringLiteral("readeveryday.set"))).contains(path);
}

// ---- the recently read list -------------------------------------------------------

static const QDateTime& Epoch() {
  static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0));
  return e;
}

double DaysFromDateTime(const QDateTime& t) {
  // Local wall-clock time, as the list has always been written.
  const QDateTime local(t.toLocalTime().date(), t.toLocalTime().time());
  // Example: 1900-01-01 00:00 local gives 2.0, and noon on 1899-12-31 gives 1.5.
  return double(Epoch().msecsTo(local)) / 86400000.0;
}

QDateTime DateTimeFromDays(double days) {
  // NaN, infinities and values outside -700000 to 3000000 days map to the epoch, keeping days ×
  // 86400000 well inside qint64; milliseconds are rounded.
  if (!std::isfinite(days) || days < -700000 || days > 3000000) return Epoch();
  return Epoch().addMSecs(qint64(std::llround(days * 86400000.0)));
}

QString RecentList::FileIn(const QString& programFolder) {
  return QDir(programFolder).filePath(QStringLiteral("recentlyreadbooks.txt"));
}

RecentEntry RecentList::ParseLine(const QString& line) {
  RecentEntry e;
  const qsizetype second = line.lastIndexOf(QLatin1Char('|'));
  // Example: "C:/a|b.txt|12|40000.5" gives path "C:/a|b.txt", page 12 and time 40000.5. "x.txt|7"
  // has one bar and gives page 7 with the fallback time.
  const qsizetype first = second > 0 ? line.lastIndexOf(QLatin1Char('|'), second - 1) : -1;
  if (first < 0) {
    e.path = second >= 0 ? line.left(second) : line;
    if (second >= 0) {
      bool ok = false;
      const int page = line.mid(second + 1).trimmed().toInt(&ok);
      if (ok) e.page = page;
    }
    e.time = DaysFromDateTime(QDateTime(QDate(2009, 10, 14), QTime(0, 0)));
    return e;
  }
  e.path = line.left(first);
  bool ok = false;
  const int page = line.mid(first + 1, second - first - 1).trimmed().toInt(&ok);
  // A page that is not a number becomes -1. A time that fails in both decimal styles, or is not
  // finite, becomes the fallback date.
  e.page = ok ? page : -1;
  QString t = line.mid(second + 1).trimmed();
  double v = t.toDouble(&ok);
  if (!ok) v = t.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  e.time = ok && std::isfinite(v) ? v : DaysFromDateTime(QDateTime(QDate(2009, 10, 14), QTime(0, 0)));
  return e;
}

// Eight decimals of a day are about a millisecond (86400000 × 1e-8 ≈ 0.86 ms).
QString RecentList::FormatLine(const RecentEntry& e) {
  // QString::number is locale-independent: always a decimal point.
  return e.path + QLatin1Char('|') + QString::number(e.page) + QLatin1Char('|') + QString::number(e.time, 'f', 8);
}

bool RecentList::Load(const QString& file) {
  // Cleared first, so a file that cannot be opened leaves an empty list; the text is read as UTF-8
  // only, unlike in ReadListFile.
  entries_.clear();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QString text = QString::fromUtf8(f.readAll());
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  for (const QString& l : text.split(QLatin1Char('\n'))) {
    if (l.isEmpty()) break;  // the list ends at its first empty line
    entries_.push_back(ParseLine(l));
  }
  return true;
}

bool RecentList::Save(const QString& file) const {
  if (entries_.empty()) return true;
  QStringList lines;
  for (const RecentEntry& e : entries_) {
    // Writing stops at 20 lines or at the first entry with an empty path, dropping everything
    // after it; lines are joined without a trailing CR LF.
    if (int(lines.size()) == kMaxEntries || e.path.isEmpty()) break;
    lines.append(FormatLine(e));
  }
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = lines.join(QLatin1String("\r\n")).toUtf8();
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

void RecentList::Record(const QString& path, int page, double now) {
  // Only the first line for the path is moved. Page -3 keeps the stored page, or -1 for a new
  // book. Example: with 20 entries, a new book goes in at the top as the 21st and the resize drops
  // the oldest.
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const RecentEntry& e) { return e.path == path; });
  if (it != entries_.end()) {
    if (page == -3) page = it->page;
    entries_.erase(it);
  } else {
    if (int(entries_.size()) > kMaxEntries) entries_.pop_back();
    if (page == -3) page = -1;
  }
  entries_.insert(entries_.begin(), RecentEntry{path, page, now});
  if (int(entries_.size()) > kMaxEntries) entries_.resize(kMaxEntries);
}

bool RecentList::Remove(const QString& path) {
  // Removes every line for the path, not just the first.
  const auto n = std::erase_if(entries_, [&](const RecentEntry& e) { return e.path == path; });
  return n > 0;
}

int RecentList::PageOf(const QString& path) const {
  for (const RecentEntry& e : entries_)
    if (e.path == path) return e.page;
  return -1;
}

}  // namespace pelko
