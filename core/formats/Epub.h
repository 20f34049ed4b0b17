#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "core/formats/DecodeBudget.h"
#include "core/formats/ZipFile.h"

namespace pelko {

class ebook;

// What ParseEpub reads from a book's package, contents and spine.
struct epub_info {
  std::unique_ptr<TZipFile> archive;
  QString packagePath;     // the OPF member
  QString packageText;     // the OPF document, decoded
  QString navigationPath;  // the NCX member, when there is one
  QString navigationText;  // the NCX document, decoded
  QString version;         // the package's "version"
  // Metadata; a second value of the same field is joined with "; ".
  QString contributor, creator, date, description, language, publisher, subject, title, author, producer;
  QStringList contents;  // "label<|>path[#fragment]" in navigation order
  QStringList spine;     // document paths in reading order
  QStringList manifest;  // item paths, style sheets excluded
  QHash<QString, QString> mediaTypes;  // path -> media type
  QHash<QString, int> entries;         // member name -> entry number
  QString ownContentsDocument;         // the book's own contents page (not shown twice)
  QString navDocument;                 // the EPUB 3 navigation document

  // The bytes of a member, or nothing when it is absent or unreadable.
  bool Read(const QString& path, QByteArray& out) const;
  // A member decoded as text; only members of text media types (or, when
  // the manifest does not say, with text extensions) are ever decoded.
  QString Text(const QString& path) const;
};

// Fonts taken from one book at most, and the largest font taken.
inline constexpr int kMaxEpubFonts = 4;
inline constexpr qint64 kMaxEpubFontBytes = qint64(16) << 20;
// Pictures smaller than this many pixels (spacers, bullets) are dropped.
inline constexpr qint64 kMinEpubPictureArea = 16384;

// Reads the package (and its NCX or EPUB 3 navigation document).  False for
// a file that is not a ZIP, has no package or no manifest.
bool ParseEpub(const QString& path, epub_info& info);
// Appends the book's contents page, documents, pictures and videos to an
// empty book; `parsed` is called once the first items exist.  False, with
// the reason in `error`, when stopped or when no document gives any text or
// picture (a book that would open as blank pages).
// Each picture is decoded once however often it is shown; past the limits
// on decoded text and pictures the import stops with the reason.
bool BuildEpubBook(ebook& book, epub_info& info, const std::atomic<bool>& terminated,
                   const std::function<void()>& parsed, QString* error = nullptr, const ImportLimits& limits = {});
// The font members a book may bring (".otf", ".ttf"), within the count and
// size caps, in name order.
QStringList EpubFontMembers(const TZipFile& zip);
// Their bytes, for the reader to register on its own thread.
QList<QByteArray> ReadEpubFonts(const QString& path);

}  // namespace pelko
