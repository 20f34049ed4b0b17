#pragma once
#include <QHash>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace pelko {

class ebook;
class TMyPic;

// The extension a media file made from a book's name may have: 1 to 8
// ASCII letters and digits, lower-cased, with the dot; empty otherwise (a
// name from a book never chooses a path or an odd suffix).
QString SafeMediaExtension(const QString& name);

// The local files made for a book's videos: videos stored in the book's
// container ("$vwN") and EPUB members are extracted once per run into a
// private temporary folder, removed with this object (at exit at the
// latest).  Files are kept per book and name, so a second book's "$vw0"
// is never the first book's.
class MediaFiles {
 public:
  MediaFiles();
  ~MediaFiles();
  MediaFiles(const MediaFiles&) = delete;
  MediaFiles& operator=(const MediaFiles&) = delete;

  // ResolveMediaFile: the local path or address a player opens for the
  // picture record's media name; empty when nothing can play.
  QString Resolve(const ebook& book, const TMyPic& picture);
  // Drops the files made for one book (it was closed).
  void ForgetBook(const QString& bookKey);
  int Count() const { return int(files_.size()); }
  static QString BookKey(const ebook& book);

 private:
  QString Extract(const QByteArray& bytes, const QString& extension);
  std::unique_ptr<QTemporaryDir> folder_;
  QHash<QString, QString> files_;  // book key + "\n" + name → file
  int made_ = 0;
};

// Which of the reader's players of one kind shows a video: at most two
// per kind (one per page of a spread), taken in paint order and reused.
class VideoSlots {
 public:
  static constexpr int kPerKind = 2;
  // Before each paint.
  void BeginPaint() { used_ = 0; }
  // The slot for the next video of this paint, or -1 when both are taken.
  int Take() { return used_ < kPerKind ? used_++ : -1; }

 private:
  int used_ = 0;
};

// The kind of player a media name needs.
enum class VideoPlayerKind { Flash, Vlc, Media };
VideoPlayerKind PlayerKindFor(const QString& mediaName);

}  // namespace pelko
