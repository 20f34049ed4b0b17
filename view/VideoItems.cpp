/*
 * Turns a picture record's media name into something a player can open. Stored "$vw" videos and
 * EPUB members are read into bytes and written as numbered files in one temporary folder, which is
 * made when it is first needed. Other names are passed through unchanged. Results are cached in
 * files_ under the book key, a newline and the name, so a repeated Resolve returns the same file
 * and ForgetBook can find one book's entries by prefix.
 */
#include "view/VideoItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/Container.h"
#include "core/Ebook.h"
#include "core/formats/ZipFile.h"

namespace pelko {

// The dot must come after the last slash or backslash, so "a.b/c" has no extension;
// "clip/Movie.MP4" gives ".mp4", while "x.mp4?" or a nine-character suffix gives empty.
QString SafeMediaExtension(const QString& name) {
  const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < slash) return {};
  const QString ext = name.mid(dot + 1).toLower();
  if (ext.isEmpty() || ext.size() > 8) return {};
  for (QChar c : ext)
    if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return {};
  return QLatin1Char('.') + ext;
}

// Only the name's ending decides, case-insensitively: "A.FLV" maps to Vlc, and a name without
// .swf, .flv or .hlv, including an empty one, maps to Media.
VideoPlayerKind PlayerKindFor(const QString& name) {
  const QString lower = name.toLower();
  if (lower.endsWith(QLatin1String(".swf"))) return VideoPlayerKind::Flash;
  if (lower.endsWith(QLatin1String(".flv")) || lower.endsWith(QLatin1String(".hlv"))) return VideoPlayerKind::Vlc;
  return VideoPlayerKind::Media;
}

MediaFiles::MediaFiles() = default;
MediaFiles::~MediaFiles() = default;  // the temporary folder goes with its files

QString MediaFiles::BookKey(const ebook& book) {
  // The container is preferred over the book path, and the path is made absolute so two spellings
  // of one file give the same key.
  return QFileInfo(book.sourceContainer.isEmpty() ? book.path : book.sourceContainer).absoluteFilePath();
}

QString MediaFiles::Extract(const QByteArray& bytes, const QString& extension) {
  // The folder is created on the first extraction and dropped if invalid, so a later call tries
  // again.
  if (!folder_) {
    folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelko-media-XXXXXX"));
    if (!folder_->isValid()) {
      folder_.reset();
      return {};
    }
  }
  // made_ is advanced even if writing fails, so each attempt gets a fresh name: video0.mp4,
  // video1.mp4 and so on; NewOnly refuses to reuse an existing file.
  const QString path = folder_->filePath(QStringLiteral("video%1%2").arg(made_++).arg(extension));
  QFile out(path);
  // A short write or a failed flush counts as failure, like a failed open.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
    out.close();
    QFile::remove(path);  // a partial file would play nothing, or worse
    return {};
  }
  return path;
}

QString MediaFiles::Resolve(const ebook& book, const TMyPic& pic) {
  const QString name = pic.videoSource;
  if (name.isEmpty()) return {};
  // The newline separates book key from name; ForgetBook matches on the same prefix.
  const QString key = BookKey(book) + QLatin1Char('\n') + name;
  if (auto it = files_.constFind(key); it != files_.constEnd()) return *it;
  QString made;
  // Names starting "$vw" are read from the book's container and always written as ".mp4"; a
  // missing or empty entry gives nothing.
  if (name.startsWith(QLatin1String("$vw"))) {
    const QString container = book.sourceContainer.isEmpty() ? book.path : book.sourceContainer;
    const auto bytes = ReadEntry(container, name);
    if (!bytes || bytes->isEmpty()) return {};
    made = Extract(*bytes, QStringLiteral(".mp4"));
    if (made.isEmpty()) return {};
  } else if (!name.contains(QLatin1String("://")) && book.isEpub) {
    TZipFile zip;
    if (!zip.Load(book.path)) return {};
    const int index = zip.IndexOf(name);
    if (index < 0) return {};
    QByteArray bytes;
    if (!zip.Data(index, bytes)) return {};
    made = Extract(bytes, SafeMediaExtension(name));
    if (made.isEmpty()) return {};
  } else {
    // Addresses containing "://" and names in other books are returned as given and never cached.
    return name;
  }
  // Only successful extractions are cached, so a failed one is tried again on the next call.
  files_.insert(key, made);
  return made;
}

void MediaFiles::ForgetBook(const QString& bookKey) {
  const QString prefix = bookKey + QLatin1Char('\n');
  // Each matching file is removed from disk and from the map; erase returns the next iterator, so
  // no entry is skipped.
  for (auto it = files_.begin(); it != files_.end();) {
    if (it.key().startsWith(prefix)) {
      QFile::remove(it.value());
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace pelko
