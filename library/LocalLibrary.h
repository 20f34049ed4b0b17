#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace pelko {

// ---- books of a folder ------------------------------------------------------

struct BookEntry {
  QString name;   // file name with extension (the list's caption)
  QString path;   // full path
  qint64 size = 0;
  QDateTime time;  // the file's time, or the last reading
  QString kind;   // "epub", "text", "plk"… (the opener's format), or picture/audio/video/html
};

// Every file (not folder) of `folder`, in the order the file system gives.
std::vector<BookEntry> ListFolderBooks(const QString& folder);
// One entry for an existing file; false when it does not exist.
bool BookEntryFor(const QString& path, BookEntry& out);
// The kind column: media by extension, else the name of the format that
// would open the file.
QString BookKind(const QString& path);

// ---- list rows and sorting ----------------------------------------------------

// A row as the list shows it: the caption and its sub-item texts.
struct ListRow {
  QString caption;
  QStringList subItems;
};

// The local-book row: caption = name; sub-items: time "yyyy-MM-dd hh:mm:ss",
// full path, size ("1.25M"), kind.
ListRow RowForBook(const BookEntry& book);

// "12B", "1.5K", "3.00M", "2G" (commas allowed) -> bytes; -1 when the text
// is not a size.
qint64 SizeTextBytes(const QString& text);

// The list comparison of two rows on a column: captions case-insensitively
// in the user's locale for column 0; for column k > 0 sizes by their bytes,
// other texts case-insensitively, and rows lacking sub-item k by their
// sub-item counts.
int CompareRows(const ListRow& a, const ListRow& b, int column);

// Which column sorts and which way.  The first click on a column sorts it
// ascending, a second click on the same column reverses it.
class ListSortState {
 public:
  void Click(int column);
  int Column() const { return column_; }
  bool Ascending() const { return ascending_; }
  void Reset() { column_ = -1, ascending_ = true; }

 private:
  int column_ = -1;
  bool ascending_ = true;
};

// Stable sort of rows as the state says; unchanged while no column is chosen.
void SortRows(std::vector<ListRow>& rows, const ListSortState& state);

// ---- categories and the daily list ---------------------------------------------

// Paths listed in a category file (one a line) whose files still exist; a
// missing file gives none.
QStringList ReadCategory(const QString& setFile);
// All lines, existing or not.
QStringList ReadListFile(const QString& file);
// Writes lines atomically (UTF-8, CR LF).
bool WriteListFile(const QString& file, const QStringList& lines);
// Appends `bookPath` unless it is already a line; atomic.
bool AddToCategory(const QString& setFile, const QString& bookPath);
// A category file for a user's name inside `folder`: the name made safe,
// ".set" added, an empty file created when missing.  Empty when the name
// leaves nothing usable.
QString CreateCategoryFile(const QString& folder, const QString& name);
// A ".set" name resolved against the program folder when relative.
QString ResolveListFile(const QString& programFolder, const QString& name);
// True when readeveryday.set in the program folder holds the path as a line.
bool IsDailyBook(const QString& programFolder, const QString& path);

// ---- the recently read list -------------------------------------------------------

// Time as a day count from 1899-12-30 (local time), the list's time format.
double DaysFromDateTime(const QDateTime& t);
QDateTime DateTimeFromDays(double days);

struct RecentEntry {
  QString path;
  int page = -1;
  double time = 0;  // day count
};

// recentlyreadbooks.txt: "path|page|time" lines, newest first.
class RecentList {
 public:
  static constexpr int kMaxEntries = 20;
  static QString FileIn(const QString& programFolder);

  // Lines split at their last two "|" (a path may hold "|"); a line without
  // two reads as the path alone, page -1, 2009-10-14.  Times are read in
  // the C locale, or with a decimal comma as older lists wrote them.
  static RecentEntry ParseLine(const QString& line);
  static QString FormatLine(const RecentEntry& e);

  bool Load(const QString& file);
  // The first 20 entries, atomically; nothing when empty.
  bool Save(const QString& file) const;

  // The reader opened (page -3) or closed (its page) a book: its line moves
  // to the top with the given page, or with the stored one for -3; a book
  // not in the list enters with page -1 when opened.
  void Record(const QString& path, int page, double now);
  // The stored page of a book, or -1.
  int PageOf(const QString& path) const;
  // Drops the book's line; false when it had none.
  bool Remove(const QString& path);

  const std::vector<RecentEntry>& Entries() const { return entries_; }

 private:
  std::vector<RecentEntry> entries_;
};

}  // namespace pelko
