#pragma once
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

#include "core/Container.h"

namespace pelko {

class ebook;
class TNameValueList;
class TMyPic;

// What a saved book holds and how it is read back, entry by entry: the
// "book" item stream, the "ini" per-book settings, the "net" web-book state,
// pictures, music and stored videos.  Nothing here asks the user anything;
// the session in BookIO does.

// ---- the "book" entry --------------------------------------------------------

// A video file that goes into the container as entry "$vw" + slot.
struct StoredVideo {
  int slot = 0;
  ContainerSource source;
};

// The item stream and its "bookie" token list.  Stored-video slots are
// assigned to video items whose source is an existing local file (their
// source becomes "$vw" + slot and the book's slot mask grows).
struct ItemStream {
  QByteArray bytes;
  QString bookie;
  QVector<StoredVideo> videos;
};
ItemStream BuildItemStream(ebook& book);

// The most display lines (and pages) a stored book may hold: far beyond any
// real book, low enough that page arithmetic never leaves int.
inline constexpr qint64 kMaxBookLines = qint64(1) << 23;
inline constexpr qint64 kMaxBookLinePositions = qint64(1) << 28;

// Rebuilds the items from a "book" entry.  Every count and length is checked
// against the data; false (and no items) for anything damaged.
bool ReadItemStream(ebook& book, const QByteArray& data, const QString& bookie, int linesPerPage);

// A picture record: GIF and PNG as their own bytes (their length comes from
// their own structure), anything else as an int32-counted JPEG, none as four
// zero bytes.
QByteArray PictureRecord(const TMyPic& pic);
// The byte length of a GIF or PNG file at the start of data, or -1.
qsizetype GifLength(QByteArrayView data);
qsizetype PngLength(QByteArrayView data);

// ---- the "net" entry ---------------------------------------------------------

QByteArray BuildNetEntry(ebook& book);
bool ReadNetEntry(ebook& book, const QByteArray& data);

// ---- passwords ---------------------------------------------------------------

// 32 upper-case hexadecimal digits of the MD5 of the text in the legacy code
// page, as every build stores it.
QString PasswordDigest(const QString& password);

// ---- the per-book settings ---------------------------------------------------

// Keys that a book's "ini" may carry into the working list.  Everything else
// (global keys such as "bookdir", paths, credentials) is never taken from a
// book file and never written into one.
bool IsPerBookKey(const QString& name);

// A per-book working setting as the book stands: a value, or nothing for a
// key the book must not carry.
using BookSetting = QPair<QString, std::optional<QString>>;

// What the book puts into the working settings before they are written as
// its "ini", in order.  settings supplies the values the reading view keeps
// there (font, spacing…) and the last backup number; margins equal to
// defaultMargin are not stored; an updated web book gets the next free
// backup number beside its file.
QVector<BookSetting> PerBookSettings(const ebook& book, const ItemStream& items, const TNameValueList& settings,
                                     int defaultMargin, bool updatedWebBook);

// The "ini" entry: the per-book keys of the working settings.
QByteArray BuildIniEntry(const TNameValueList& settings);

// Takes the book's own fields (author, language, margin, bookmarks, title,
// video slots…) out of a loaded "ini"; the keys left over are working
// settings.  True when the book's contents hold start pages (an imported
// book) rather than page counts.
bool TakeBookFields(ebook& book, TNameValueList& bookIni);

// A safe extension (".mp3") for a temporary file named after "MusicFile".
QString SafeMusicExtension(const QString& musicFile);

// True for a file name of a numbered backup: "(" n ")" right before ".plk".
bool IsNumberedBackupName(const QString& path);
// The path with "(" n ")" before the extension.
QString NumberedPath(const QString& path, int n);

// ---- the whole container -----------------------------------------------------

// The book's own pictures as they were read or chosen (empty: none).
struct BookPictures {
  QByteArray paper, wallpaper, cover;
};

// Every entry of a saved book: "book", "ini", the book's own paper,
// wallpaper, music and cover, "net" for a book with contents, then its
// stored videos.  Video slots not supplied from a file are copied unchanged
// from the container the book came from.  Never more than the container
// holds.
QVector<ContainerSource> BuildBookEntries(ebook& book, ItemStream items, const QByteArray& ini,
                                          const BookPictures& pictures);

}  // namespace pelko
