#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/Geometry.h"
#include "core/formats/Importers.h"

namespace pelko {

class ebook;
class TSegment;
class TPageItem;

// The paragraph that starts each file of a list source on a new page.
inline constexpr QStringView kFileSeparator = u"<pelko_file_separator/>";

// Hands the page thread one paragraph after another.
class ParagraphFeeder {
 public:
  virtual ~ParagraphFeeder() = default;
  // False when the source is exhausted.
  virtual bool Next(QString& paragraph) = 0;
};

// What the page thread needs from a running web download.  The download
// thread owns the lists; the page thread lays out the title and contents
// pages from them and then lets the download thread append the chapters.
class DownloadSource {
 public:
  virtual ~DownloadSource() = default;
  virtual QString Title() const = 0;
  virtual QStringList HeaderLines() const = 0;    // title page text
  virtual QStringList ChapterTitles() const = 0;  // one per chapter
  // Called once, from the page thread, when the front pages are laid out.
  virtual void Resume() = 0;
};

// Breaks a source into display lines on a worker thread and appends them to
// the book while the UI thread shows the pages that already exist.
//
// Load-new mode reads a file (or a download) into an empty book.  Re-layout
// mode breaks the lines of a stored or complete book again after the
// geometry changed; a terminated re-layout puts the book back as it was.
class TPageThread {
 public:
  struct Options {
    bool loadNew = true;
    bool reformat = true;
    QString path;  // a file, or "http" for the book being downloaded

    // A source already read (a list from an archive or UMD reader, or any
    // other paragraph feeder): used instead of reading `path`.
    std::shared_ptr<ListSource> listSource;
    // In re-layout mode: the rest of a source whose first part is already
    // in the book; read on once the book's items are laid out again.
    std::shared_ptr<ParagraphFeeder> feeder;
    // For "http": the download that fills the book.
    std::shared_ptr<DownloadSource> download;
    QString bookFolder;  // where a downloaded book is saved
    // A paragraph holding just an address that names a picture is replaced
    // by that picture (the HTTP client's picture loader).
    std::function<QImage(const QString& address)> fetchPicture;
    std::function<bool(const QString& address)> namesPicture;  // default: picture extension
    // Per-book settings ("BookName", "URL", "DownDate").
    std::function<void(const QString& key, const QString& value)> setBookKey;
    std::function<QString(const QString& key)> bookKey;
    // The recently read list: record a book, and the page stored for it.
    std::function<void(const QString& path)> recordRecent;
    std::function<int(const QString& path)> storedPage;
    std::function<QString(const QString&)> translate;
    // The geometry before the caller recomputed it; a terminated re-layout
    // restores it together with the items.
    std::optional<PageGeometry> previousGeometry;
  };

  TPageThread(ebook& book, Options options);
  ~TPageThread();  // terminates and joins
  TPageThread(const TPageThread&) = delete;
  TPageThread& operator=(const TPageThread&) = delete;

  // Sets the book's paginating flag and starts the worker.
  void Start();
  void Terminate() { terminated_ = true; }
  void Wait();
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }

  // A new geometry while a book is still being read: the run stops where it
  // is, and TakeLeftoverFeeder() (after Wait) hands over the unread rest of
  // the source, so that the next run lays out the book's own items again
  // and goes on reading from there instead of reading the file anew.
  // Restartable() tells whether this run can be continued that way (a text
  // or list source; not an importer, an album or a download).
  bool Restartable() const { return restartable_; }
  void RequestRestart() {
    restart_ = true;
    terminated_ = true;
  }
  std::shared_ptr<ParagraphFeeder> TakeLeftoverFeeder() { return restart_ ? std::move(active_) : nullptr; }

  std::atomic<bool> succeeded{true};
  std::atomic<bool> epubParsed{false};
  // Called on the worker thread when the run ends (the UI posts a repaint).
  std::function<void()> onFinished;

 private:
  void Run();
  bool LoadNew();
  void Relayout();
  bool RelayoutWithContents(std::vector<std::shared_ptr<TPageItem>>& old);
  void RelayoutImportedContents(const std::vector<std::shared_ptr<TPageItem>>& old);
  void FillText(ParagraphFeeder& feeder, bool continuing = false);
  void FillAlbum(const ListSource& source);
  QString Tr(const char* key) const;

  ebook& book_;
  Options options_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> restart_{false};
  std::atomic<bool> restartable_{false};
  std::shared_ptr<ParagraphFeeder> active_;  // the source being read
};

// Runs one whole pagination on the calling thread's behalf (start, wait for
// the end): what pelko-cli and the tests use.  The book must already have
// its geometry and measuring font.
bool PaginateNow(ebook& book, TPageThread::Options options);

}  // namespace pelko
