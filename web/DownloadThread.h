#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/PageThread.h"
#include "web/ChapterText.h"
#include "web/HttpClient.h"

namespace pelko {

class ebook;

// "title<|>address" -> its two parts (title trimmed).
QPair<QString, QString> SplitChapterLine(const QString& line);

// Cleans a chapter's lines the way they are appended: blank runs collapsed,
// blank tail dropped, the blank lines under a title line removed.
QStringList CleanChapterLines(QStringList lines);

// Marks the lines a chapter shares with the chapter before it (the site's
// header below the title, and its footer): true = repeated, not appended.
QList<bool> RepeatedLines(const QStringList& lines, const QStringList& previous);

// Fetches the chapters of a web book one by one and appends their text to
// the book while the reader shows what is already there.
//
// The thread is created idle; the page thread calls Resume() once the title
// and contents pages are laid out (or the caller does, for an update that
// appends to a laid-out book).  Items are appended through the book's
// locked item list; counters are atomics.  The contents (page counts per
// chapter) are kept here under a lock and written into the book only by
// Finish(), which runs on the thread that joins the worker — the UI thread
// or the command line — never on the worker itself.
class TDownloadThread : public DownloadSource {
 public:
  struct Options {
    QString startAddress;  // the index page; sent as referer
    QString title;         // the book title
    QStringList headerLines;
    QStringList chapters;  // "title<|>address" in reading order
    int startIndex = 0;    // the first chapter to fetch (an update's resume point)
    int attempts = 5;      // fetches per chapter before it is skipped
    // Fetches and decodes a page; the callback returns false to abort the
    // transfer.  None: the HTTP client (http and https only).
    std::function<std::optional<FetchedPage>(const QString& address, const QString& referer,
                                             const ProgressCallback& progress)>
        fetch;
    // Called on the worker after each chapter (current index, count, fetched).
    std::function<void(int index, int count)> progress;
    std::function<void()> onFinished;  // on the worker when the run ends
    std::function<QString(const char*)> translate;
    // Chapter pictures are fetched (http and https only) and appended as
    // pages; without this the book keeps text only.
    bool pictures = false;
    // Blog entries already read from their space page, by address: the
    // chapters are these entries and nothing is fetched for them.
    QHash<QString, QList<ChapterLine>> blogEntries;
    // A page's background sound (http/https); called on the worker.
    std::function<void(const QString& address)> sound;
    // The height of the screen: GIF slices no taller are not stacked.
    int screenHeight = 600;
    // The process may grow this much over the memory baseline before a
    // download of single pages or pictures stops (0: no limit).
    qint64 memoryLimit = 0;
    // The process's resident memory; none: read from the system.
    std::function<qint64()> workingSet;
    // "downallpics": the memory test never cuts a page's pictures short.
    bool allPictures = false;

    // A book's download from its index page: the title, a blank line and
    // the address in front, then chapters from startIndex on.
    static Options ForBook(const QString& start, const QString& title, const QStringList& chapters, int startIndex) {
      Options o;
      o.startAddress = start;
      o.title = title;
      o.headerLines = {title, QString(), start};
      o.chapters = chapters;
      o.startIndex = startIndex;
      return o;
    }
  };

  // Pictures of at most this many pixels are icons and spacers.
  static constexpr qint64 kMinChapterPictureArea = 61504;
  static constexpr qint64 kMinPagePictureArea = 14400;
  // A picture that has not arrived after this long is dropped.
  static constexpr int kPictureWatchdogMs = 60000;
  // Stacked GIF slices are never taller than this.
  static constexpr int kMaxStackedHeight = 16384;

  TDownloadThread(ebook& book, Options options);
  ~TDownloadThread() override;  // Stop()
  TDownloadThread(const TDownloadThread&) = delete;
  TDownloadThread& operator=(const TDownloadThread&) = delete;

  // DownloadSource: what the page thread lays out in front.
  QString Title() const override { return options_.title; }
  QStringList HeaderLines() const override { return options_.headerLines; }
  QStringList ChapterTitles() const override;
  // Starts the worker (once; later calls do nothing).
  void Resume() override;

  // Asks the worker to end (also aborts a running fetch) and joins it, then
  // Finish().  Safe to call more than once; never from the worker.
  void Stop();
  // Stop() for a book that is laid out again and then downloads on: the
  // contents keep the chapters that did not arrive yet (0 pages).
  void Interrupt();
  // Joins a worker that ends on its own, then Finish().
  void Wait();
  bool Started() const { return started_; }
  bool Running() const { return started_ && !ended_; }
  bool Aborted() const { return abort_; }
  // A single page (no chapter list): its text and pictures, no contents.
  bool PageMode() const { return pageMode_; }
  const QStringList& Chapters() const { return options_.chapters; }
  const QHash<QString, QList<ChapterLine>>& BlogEntries() const { return options_.blogEntries; }

  std::atomic<int> currentIndex{0};
  std::atomic<int> chapterCount{0};
  std::atomic<int> fetchedCount{0};  // chapters appended in this run
  std::atomic<int> failedCount{0};   // chapters skipped in this run
  // The memory test stopped the download ("下载内容过多…").
  std::atomic<bool> stoppedForMemory{false};

 protected:
  virtual void Run();
  void EndRun();  // the worker's last step
  bool AddChapter(int index, const QString& title, const QStringList& lines, const QList<bool>& repeated,
                  const QStringList& pictures);
  void AddPageItems(const QString& title, const QList<ChapterLine>& lines);
  QImage FetchPictureWatched(const QString& address, qint64 minArea);
  // GIF slices of a chapter joined top to bottom into one picture; null
  // unless every address names a GIF and at least one slice was kept.
  QImage StackGifSlices(const QStringList& addresses);
  // The memory test: the process grew too much since the baseline.
  bool GrewTooMuch() const;
  void Finish();
  QString Tr(const char* key) const;

  ebook& book_;
  Options options_;
  std::thread thread_;
  std::mutex joinMutex_;
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> abort_{false};
  bool finished_ = false;  // guarded by joinMutex_
  bool pageMode_ = false;
  bool stoppedPictures_ = false;
  std::atomic<bool> keepUnfetched_{false};  // a picture crawl the user stopped
  QSet<QString> fetchedPictures_;  // worker only: each picture once per run
  mutable std::mutex stateMutex_;
  QList<int> chapterPages_;  // pages per chapter; 0 = not fetched
  int contentsPages_ = 0;
  QSet<QString> fetchedAddresses_;
  InternetHandle handle_;  // closed by Stop() from any thread
};

// Blog entries that were read whole from their space page: each entry is a
// chapter whose text and pictures are appended as a single page's are.
class TMsnDownloadThread : public TDownloadThread {
 public:
  using TDownloadThread::TDownloadThread;
  ~TMsnDownloadThread() override;  // Stop(): the worker runs this class's code

 protected:
  void Run() override;
};

// The thread a download needs: blog entries make a TMsnDownloadThread,
// anything else a TDownloadThread.
std::shared_ptr<TDownloadThread> CreateDownloadThread(ebook& book, TDownloadThread::Options options);

}  // namespace pelko
