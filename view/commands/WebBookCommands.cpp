// Web novels in the reader: an index address opened as a book that is read
// while its chapters download, the download's progress, and the update check
// of an open web book (menu, F8, and the check after opening).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <optional>

#include "base/CodePage.h"
#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Container.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/NameValueList.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"
#include "web/DownloadThread.h"
#include "web/MemoryTest.h"
#include "web/PictureCrawl.h"
#include "web/Url.h"
#include "web/WebBookUpdate.h"

namespace pelko {
namespace {

// A busy cursor for work the window waits for.
struct BusyCursor {
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

QString Tr(const char* key) { return Translate(key); }

// The index address a stored web book was downloaded from.
QString StoredSourceUrl(const QString& path) {
  const auto ini = ReadEntry(path, QStringLiteral("ini"));
  if (!ini) return {};
  TNameValueList values;
  values.LoadFromText(*ini, SystemCodePage());
  return values.Value(QStringLiteral("URL"));
}

class WebBookCommands : public ReaderCommandModule {
 public:
  ~WebBookCommands() override { StopDownload(); }

  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    poll_ = new QTimer(ctx.Window());
    poll_->setInterval(200);
    QObject::connect(poll_, &QTimer::timeout, poll_, [this] { Poll(); });
    updateTimer_ = new QTimer(ctx.Window());
    updateTimer_->setSingleShot(true);
    updateTimer_->setInterval(1000);
    QObject::connect(updateTimer_, &QTimer::timeout, updateTimer_, [this] { CheckOpenBook(); });

    ctx.SetWebBookHooks({[this](const QString& address) { return OpenAddress(address); },
                         [this]() -> std::shared_ptr<DownloadSource> {
                           // The book "http" is laid out from the download
                           // prepared for it, which from now on is current.
                           thread_ = std::move(pending_);
                           return thread_;
                         },
                         [this] { StopDownload(); }, [this] { InterruptDownload(); }});
    ctx.AddAction("CheckUpdate", "检查本书更新", {}, [this] { CheckOpenBook(); });
    ctx.AddAction("SkipPictures", "停止下载图片", {}, [this] { ctx_->State().book.stopPictureDownloads = true; });
    ctx.AddAction("PictureAlbum", "网页抓图", {}, [this] {
      // The navigator hands over the page it shows (address, then the
      // title) in the action's data; otherwise the user is asked.
      QAction* self = ctx_->Action(QStringLiteral("PictureAlbum"));
      const QStringList given = self ? self->data().toStringList() : QStringList();
      if (self) self->setData(QVariant());
      if (given.size() == 2 && IsWebAddress(given[0].section(u';', 0, 0))) {
        OpenPictureAlbum(given[0], given[1]);
        return;
      }
      const auto address = ctx_->Prompt().Input(Tr("网页抓图"), Tr("输入包含图片的网址"), QString());
      if (address && IsWebAddress(address->trimmed())) OpenPictureAlbum(address->trimmed());
    });
    ctx.AddAction("WebPage", "单页下载", {}, [this] {
      // One page as a book: its text and pictures, no chapter list.  The
      // navigator hands the address over in the action's data and reads
      // back whether the book opened; otherwise the user is asked.
      QAction* self = ctx_->Action(QStringLiteral("WebPage"));
      // Only a text is an address: the data holds the last run's outcome
      // otherwise.
      const QVariant given = self ? self->data() : QVariant();
      QString address = given.typeId() == QMetaType::QString ? given.toString().trimmed() : QString();
      if (self) self->setData(false);
      if (address.isEmpty()) {
        const auto typed = ctx_->Prompt().Input(Tr("单页下载"), Tr("输入网址"), QString());
        if (!typed) return;
        address = typed->trimmed();
      }
      if (!IsWebAddress(address)) {
        ctx_->Prompt().Message(Tr("只能下载 http 或 https 网址"));
        return;
      }
      const bool opened = OpenSinglePage(address);
      if (self) self->setData(opened);
    });
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("PictureAlbum"));
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("WebPage"));
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("SkipPictures"));
    ctx.OnBookOpened([this] {
      resume_.reset();
      // A loaded book is where the memory test of the next download starts.
      if (!Downloading()) TakeMemoryBaseline();
      ScheduleUpdateCheck();
    });
    ctx.OnPaintOverlay([this](QPainter& p) { PaintProgress(p); });
  }

 private:
  AppState& State() { return ctx_->State(); }
  bool Downloading() const { return resume_ || (thread_ && (thread_->Running() || !thread_->Started())); }

  QString BookFolder() {
    QString folder = State().settings.Value(QStringLiteral("bookdir"), State().programFolder + QStringLiteral("books"));
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
  }
  // `base`, or "base (2)", "base (3)"… : a new download never takes the
  // name of a book already in the folder.
  QString FreeBookTitle(const QString& base) {
    QString title = base;
    for (int n = 2; QFileInfo::exists(BookFolder() + title + QStringLiteral(".plk")); ++n)
      title = base + QStringLiteral(" (%1)").arg(n);
    return title;
  }


  // A download is saved into the book folder when its book closes: the
  // folder must be there by then, or the download would be lost.
  void EnsureBookFolder() {
    if (!BookFolder().isEmpty()) QDir().mkpath(BookFolder());
  }

  TDownloadThread::Options ThreadOptions(const QString& start, const QString& title, const QStringList& chapters,
                                         int startIndex, const QHash<QString, QList<ChapterLine>>& blogEntries = {}) {
    auto o = TDownloadThread::Options::ForBook(start, title, chapters, startIndex);
    o.pictures = true;
    o.blogEntries = blogEntries;
    o.translate = [](const char* key) { return Translate(key); };
    o.screenHeight = ctx_->Window()->screen() ? ctx_->Window()->screen()->size().height() : 600;
    o.allPictures = State().settings.Value(QStringLiteral("downallpics")) == QLatin1String("1");
    bool ok = false;
    const qint64 mb = State().settings.Value(QStringLiteral("download_memory_limit_mb")).toLongLong(&ok);
    o.memoryLimit = (ok && mb > 0 ? mb : kDefaultDownloadMemoryLimitMb) * 1024 * 1024;
    // A page's background sound plays in the book's music player.
    QPointer<QWidget> window = ctx_->Window();
    o.sound = [this, window](const QString& address) {
      QMetaObject::invokeMethod(window, [this, window, address] {
        if (!window) return;
        ebook& book = State().book;
        if (book.musicUrl == address && book.musicPlaying) return;
        book.musicUrl = address;
        if (QAction* play = ctx_->Action(QStringLiteral("PlayBackgroundMusic")); play && !book.musicPlaying)
          play->trigger();
      }, Qt::QueuedConnection);
    };
    return o;
  }

  // The reader's way into a web novel: the index is read, the title and
  // contents pages are laid out, and the chapters arrive while the reader
  // already shows them.
  bool OpenAddress(const QString& address) {
    StopDownload();
    TakeMemoryBaseline();
    EnsureBookFolder();
    IndexFetch index;
    {
      BusyCursor busy;
      State().book.SetStatusText(Tr("正在分析目录，请稍等") + QStringLiteral("..."));
      index = FetchChapterIndex(address);
      State().book.SetStatusText(QString());
    }
    if (!index.ok) {
      ctx_->Prompt().Message(Tr("无法下载！"));
      return false;
    }
    const QStringList chapters = index.Chapters();
    QString title = CleanFileName(index.index.bookTitle);
    if (title.isEmpty()) title = CleanFileName(QUrl(index.address).host());
    if (title.isEmpty()) title = QStringLiteral("web");
    // The same book downloaded before is opened as stored and brought up to
    // date; a new download never takes the name of a stored book.
    const QString stored = BookFolder() + title + QStringLiteral(".plk");
    if (!chapters.isEmpty() && QFileInfo(stored).isFile() &&
        (StoredSourceUrl(stored) == index.address || StoredSourceUrl(stored) == address)) {
      if (!ctx_->OpenFile(stored)) return false;
      QTimer::singleShot(0, poll_, [this] { CheckOpenBook(); });
      return true;
    }
    title = FreeBookTitle(title);
    if (!OpenHttpBook(CreateDownloadThread(State().book,
                                           ThreadOptions(index.address, title, chapters, 0, index.blogEntries))))
      return false;
    ebook& book = State().book;
    book.sourceUrl = index.address;
    book.downloadDate = index.serverDate;
    if (index.contentLength >= 0)
      State().settings.SetValue(QStringLiteral("last_content_len"), QString::number(index.contentLength));
    book.SetStatusText(Tr("启动边看边下载，请先阅读！"));
    poll_->start();
    return true;
  }

  // A picture album crawled from a start page ("address;pattern" follows
  // only links matching the pattern), each picture a page of a new book.
  bool OpenPictureAlbum(const QString& address, const QString& wantedTitle = {}) {
    StopDownload();
    TakeMemoryBaseline();
    EnsureBookFolder();
    const QString base = CleanFileName(wantedTitle.isEmpty() ? UrlHost(address.section(u';', 0, 0)) : wantedTitle);
    const QString title = FreeBookTitle(base.isEmpty() ? QStringLiteral("album") : base);
    State().book.stopPictureDownloads = false;
    if (!OpenHttpBook(std::make_shared<TPicDownloadThread>(State().book, ThreadOptions(address, title, {}, 0))))
      return false;
    poll_->start();
    return true;
  }

  // A single page read as a book: the download thread's page mode (no
  // chapter list), titled after the site.
  bool OpenSinglePage(const QString& address) {
    StopDownload();
    TakeMemoryBaseline();
    EnsureBookFolder();
    const QString base = CleanFileName(QUrl(address).host());
    const QString title = FreeBookTitle(base.isEmpty() ? QStringLiteral("web") : base);
    State().book.stopPictureDownloads = false;
    if (!OpenHttpBook(CreateDownloadThread(State().book, ThreadOptions(address, title, {}, 0)))) return false;
    poll_->start();
    return true;
  }

  // Opens the book the thread fills as the reader's "http" book; a book
  // that does not open ends the download.
  bool OpenHttpBook(std::shared_ptr<TDownloadThread> thread) {
    pending_ = std::move(thread);
    const bool opened = ctx_->OpenFile(QStringLiteral("http"));
    pending_.reset();
    if (!opened) StopDownload();
    return opened;
  }

  // Ends the current download and joins it (its last duties run here):
  // the book is about to be closed.
  void StopDownload() {
    if (justInterrupted_) {
      // The stop that follows a pause for a new layout.
      justInterrupted_ = false;
      return;
    }
    if (resume_) {
      // A paused download is not going on: the chapters that never arrived
      // leave the contents before the book is saved.
      DropEmptyChapters(State().book, [](const QString& s) { return Translate(s); });
      resume_.reset();
    }
    if (!thread_) return;
    const bool endedByItself = thread_->Started() && !thread_->Running();
    thread_->Stop();
    if (endedByItself) ShowEnd();
    thread_.reset();
  }

  // The book is laid out again (a new window size or font): the download
  // pauses, keeping the chapters still to come in the contents, and goes on
  // from the next chapter once the new layout is done (Poll).
  void InterruptDownload() {
    if (!thread_ || !thread_->Started() || !thread_->Running() || thread_->PageMode()) {
      StopDownload();
      return;
    }
    thread_->Interrupt();
    const ebook& book = State().book;
    int next = 0;
    for (int i = 0; i < book.contents.size(); ++i)
      if (book.contents[i].second != 0) next = i + 1;
    resume_ = Resume{book.path, book.sourceUrl, book.title, thread_->Chapters(), thread_->BlogEntries(), next};
    thread_.reset();
    justInterrupted_ = true;
  }

  // Goes on with a paused download once its book is laid out again.
  void ContinueDownload() {
    ebook& book = State().book;
    const Resume r = *resume_;
    resume_.reset();
    if (r.next >= r.chapters.size() || book.contents.size() != r.chapters.size()) {
      DropEmptyChapters(book, [](const QString& s) { return Translate(s); });
      return;
    }
    const int l = std::max(1, book.linesPerPage.load());
    book.lineCounter = book.TotalPages() * l;
    thread_ = CreateDownloadThread(book, ThreadOptions(r.url, r.title, r.chapters, r.next, r.blogEntries));
    thread_->Resume();
  }

  void Poll() {
    if (!thread_ && resume_) {
      const ebook& book = State().book;
      if (book.path != resume_->path || book.sourceUrl != resume_->url) {
        resume_.reset();
      } else if (!book.paginating) {
        ContinueDownload();
      }
      if (resume_) return;
    }
    if (!thread_) {
      poll_->stop();
      return;
    }
    ctx_->RequestRepaint();
    if (!thread_->Started() || thread_->Running()) return;
    // The thread ended by itself: its contents go into the book here.
    thread_->Wait();
    ShowEnd();
    thread_.reset();
    poll_->stop();
    ctx_->RequestRepaint();
  }

  void ShowEnd() {
    State().book.SetStatusText(thread_->stoppedForMemory ? Tr("下载内容过多，自动中止。可退出再打开。")
                               : thread_->fetchedCount == 0 ? Tr("获取内容失败！")
                                                            : Tr("下载结束"));
  }

  // The download's progress under the paper, while it runs.
  void PaintProgress(QPainter& p) {
    if (!thread_ || !thread_->Running()) return;
    const int count = std::max(1, thread_->chapterCount.load());
    const int done = std::clamp(thread_->currentIndex.load(), 0, count);
    const QWidget* w = ctx_->Window();
    const int paperHeight = std::min(State().book.paperHeight, w->height());
    const int x = std::clamp(w->width() / 2 + 200, 0, std::max(0, w->width() - 110));
    const int y = std::clamp(paperHeight + (w->height() - paperHeight) / 2 - 30, 0, std::max(0, w->height() - 10));
    const QRect bar(x, y, 100, 10);
    p.save();
    p.setPen(Qt::darkGray);
    p.setBrush(Qt::white);
    p.drawRect(bar);
    p.fillRect(QRect(x + 1, y + 1, 98 * done / count, 8), QColor(60, 120, 200));
    p.restore();
  }

  // A web book opened from its file is checked for news when the user wants
  // that for every book or has put it on the daily list.
  void ScheduleUpdateCheck() {
    const ebook& book = State().book;
    if (book.sourceUrl.isEmpty() || Downloading()) return;
    bool wanted = State().settings.Value(QStringLiteral("AutoUpdateBook")) == QLatin1String("1");
    QFile daily(QDir(State().programFolder).filePath(QStringLiteral("readeveryday.set")));
    if (!wanted && daily.open(QIODevice::ReadOnly)) {
      const QStringList lines = QString::fromUtf8(daily.readAll()).split(QLatin1Char('\n'));
      for (const QString& line : lines) wanted = wanted || line.trimmed() == book.path;
    }
    if (wanted) updateTimer_->start();
  }

  // The update check of the open book: new chapters are added to the
  // contents and the download goes on from the first of them.
  void CheckOpenBook() {
    updateTimer_->stop();
    ebook& book = State().book;
    if (book.webChapterCount < 0 || Downloading() || book.paginating) return;
    if (book.sourceUrl.isEmpty() || book.downloadDate.isEmpty() || !book.hasContents ||
        IsNumberedBackupName(book.path) || !book.FrontMentionsSourceUrl())
      return;
    IndexFetch index;
    UpdatePlan plan;
    {
      BusyCursor busy;
      book.SetStatusText(Tr("开始检查更新") + QStringLiteral("..."));
      ctx_->RepaintNow();
      bool hasLength = false;
      const qint64 lastLength = State().settings.Value(QStringLiteral("last_content_len")).toLongLong(&hasLength);
      index = FetchChapterIndex(book.sourceUrl, book.downloadDate, hasLength ? lastLength : -1);
      if (index.ok) plan = PlanUpdate(book, index.Chapters());
    }
    if (!index.ok || plan.fresh <= 0) {
      book.SetStatusText(Tr("没有更新") + QStringLiteral("!"));
      ctx_->RequestRepaint();
      return;
    }
    book.SetStatusText(Tr("更新%d章").replace(QLatin1String("%d"), QString::number(plan.fresh)) + QStringLiteral("!"));
    // The stored figures must describe the book before anything changes.
    int withPages = 0;
    qint64 pages = qint64(book.contentsPages) + 1;
    for (const auto& c : book.contents) {
      if (c.second != 0) ++withPages;
      pages += c.second;
    }
    if (withPages != book.webChapterCount || pages != book.TotalPages() || plan.startIndex > book.contents.size()) {
      if (ctx_->Prompt().Ask(Tr("数据出错，你要重新下载吗？"))) {
        Redownload(book.sourceUrl);
      } else {
        book.SetStatusText(Tr("书籍数据不一致，请重新下载!"));
        ctx_->RequestRepaint();
      }
      return;
    }
    auto entries = book.contents.mid(0, plan.startIndex);
    for (qsizetype i = plan.startIndex; i < plan.chapters.size(); ++i)
      entries.append({SplitChapterLine(plan.chapters[i]).first, 0});
    const int l = std::max(1, book.linesPerPage.load());
    book.lineCounter = book.TotalPages() * l;
    ReplaceContents(book, entries, [](const QString& s) { return Translate(s); });
    book.downloadDate = index.serverDate;
    if (index.contentLength >= 0)
      State().settings.SetValue(QStringLiteral("last_content_len"), QString::number(index.contentLength));
    // The stored book is kept as a numbered backup when this one is saved.
    ctx_->Books().updatedWebBook = true;
    thread_ = CreateDownloadThread(
        book, ThreadOptions(book.sourceUrl, book.title, plan.chapters, plan.startIndex, index.blogEntries));
    thread_->Resume();
    poll_->start();
  }

  // The user asked for a book whose figures disagree to be fetched anew:
  // the stored file stays as a numbered backup.
  void Redownload(const QString& address) {
    const QString path = State().book.path;
    const QString backup = [&] {
      for (int n = 1; n < 65536; ++n)
        if (!QFileInfo::exists(NumberedPath(path, n))) return NumberedPath(path, n);
      return QString();
    }();
    if (!ctx_->StartNewBook()) return;
    if (backup.isEmpty() || !QFile::rename(path, backup)) {
      ctx_->Prompt().Message(Tr("无法下载！"));
      return;
    }
    OpenAddress(address);
  }

  struct Resume {
    QString path, url, title;
    QStringList chapters;
    QHash<QString, QList<ChapterLine>> blogEntries;
    int next = 0;  // the first chapter still to fetch
  };

  ReaderContext* ctx_ = nullptr;
  std::optional<Resume> resume_;
  bool justInterrupted_ = false;
  QTimer* poll_ = nullptr;
  QTimer* updateTimer_ = nullptr;
  std::shared_ptr<TDownloadThread> pending_;  // handed to the page thread by OpenFile("http")
  std::shared_ptr<TDownloadThread> thread_;   // the current download
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeWebBookCommands() { return std::make_unique<WebBookCommands>(); }

}  // namespace pelko
