// Bookmarks: the dialog, the ribbon over a bookmarked page and its picture.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "view/AppState.h"
#include "view/Bookmarks.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/BookmarkForm.h"
#include "web/HttpClient.h"

namespace pelko {
namespace {

// The QObject base lets this module filter the ribbon's mouse events.
class BookmarkCommands : public ReaderCommandModule, public QObject {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    ctx.AddAction("Bookmarks", "书签管理", {}, [this] { ShowDialog(); });
    ctx.AddAction("ChooseBookmark", "书签", {}, [this] { ChooseRibbon(); });
    ctx.AddToMenu(ReaderMenu::Display, QStringLiteral("ChooseBookmark"));

    // The ribbon is a child label of the window, hidden until a bookmarked page is shown; the
    // event filter makes it draggable.
    ribbon_ = new QLabel(ctx.Window());
    ribbon_->setObjectName(QStringLiteral("Bookmark"));
    ribbon_->setAttribute(Qt::WA_TranslucentBackground);
    ribbon_->move(16, 167);
    ribbon_->installEventFilter(this);
    ribbon_->hide();
    SettingsStore& settings = ctx.State().settings;
    const QString stored = settings.Value(QStringLiteral("Bookmark"));
    // A stored picture that no longer loads is removed from settings, and the default picture is
    // used instead.
    if (stored.isEmpty() || !LoadRibbon(stored)) {
      if (!stored.isEmpty()) settings.Remove(QStringLiteral("Bookmark"));
      SetRibbonImage(DefaultRibbon());
    }
    ctx.OnPageShown([this](int page) { UpdateRibbon(page); });
    ctx.OnBookOpened([this] { UpdateRibbon(ctx_->State().book.currentPage); });
  }

 private:
  TBookmarkForm* Form() {
    // form_ is a QPointer, so a deleted form reads null and is looked up or made again; the
    // handlers are reset on each lookup.
    if (form_) return form_;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TBookmarkForm*>(w)) form_ = f;
    if (!form_) form_ = new TBookmarkForm(ctx_->State(), ctx_->Window());
    form_->onAdd = [this] { Add(); };
    form_->onJump = [this](int row) { Jump(row); };
    form_->onDelete = [this](int row) { Delete(row); };
    return form_;
  }

  void ShowDialog() {
    TBookmarkForm* f = Form();
    f->SetTitles(BookmarkTitles(ctx_->State().book));
    f->show();
    f->raise();
  }

  void Add() {
    ebook& book = ctx_->State().book;
    const int page = book.currentPage;
    // An open book at a valid page is needed, and a cancelled title prompt adds nothing.
    if (page < 0 || book.ItemCount() == 0) return;
    const auto title = ctx_->Prompt().Input(Translate("增加书签"), Translate("书签标题"), ProposedBookmarkTitle(page));
    if (!title) return;
    if (AddOrRenameBookmark(book, page, *title) == BookmarkAddResult::Full) {
      ctx_->Prompt().Message(Translate("最多只能设置 %d 个书签").replace(QLatin1String("%d"),
                                                                   QString::number(ebook::kMaxBookmarks)));
      return;
    }
    UpdateRibbon(page);
    ctx_->RequestRepaint();
  }

  void Jump(int row) {
    const ebook& book = ctx_->State().book;
    // The row is checked against bookmarkCount clamped to 0..kMaxBookmarks; Gotopage is 1-based,
    // hence the +1.
    if (row < 0 || row >= std::clamp(book.bookmarkCount, 0, ebook::kMaxBookmarks)) return;
    ctx_->Gotopage(book.bookmarks[row].page + 1);
  }

  void Delete(int row) {
    ebook& book = ctx_->State().book;
    if (DeleteBookmark(book, row)) UpdateRibbon(book.currentPage);
  }

  void UpdateRibbon(int page) {
    // Raised when shown, so it stays above the page.
    ribbon_->setVisible(RibbonVisible(ctx_->State().book, page));
    if (ribbon_->isVisible()) ribbon_->raise();
  }

  void SetRibbonImage(const QImage& img) {
    // Any running animation is stopped and released before the still picture replaces it.
    if (movie_) {
      movie_->stop();
      movie_->deleteLater();
      movie_ = nullptr;
    }
    ribbon_->setMovie(nullptr);
    ribbon_->setPixmap(QPixmap::fromImage(img));
    ribbon_->resize(img.size());
  }

  bool LoadRibbon(const QString& path) {
    const QImage img(path);
    if (img.isNull()) return false;
    SetRibbonImage(img);
    // Only a GIF with more than one frame plays as a movie owned by the label; other pictures keep
    // the still image set above.
    if (path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)) {
      auto* movie = new QMovie(path, QByteArray(), ribbon_);
      if (movie->isValid() && movie->frameCount() > 1) {
        movie_ = movie;
        ribbon_->setMovie(movie_);
        movie_->start();
      } else {
        delete movie;
      }
    }
    return true;
  }

  void ChooseRibbon() {
    const QString name =
        ctx_->Prompt().ChooseOpenFile(Translate("书签"), QStringLiteral("image files(*.gif *.png *.jpg *.jpeg)"));
    if (name.isEmpty()) return;
    // Web addresses are downloaded instead of being loaded directly.
    if (name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        name.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
      Download(name);
      return;
    }
    // The setting is saved only for a picture that loaded.
    if (LoadRibbon(name)) ctx_->State().settings.SetValue(QStringLiteral("Bookmark"), name);
  }

  // The download runs off the UI thread; the picture is stored under a
  // plain file name inside the "bookmark" folder and only then used.
  void Download(const QString& address) {
    const QString folder = ctx_->State().programFolder + QStringLiteral("bookmark");
    const QString target = RibbonDownloadPath(folder, address);
    if (target.isEmpty()) {
      ctx_->Prompt().Message(Translate("下载失败"));
      return;
    }
    // The QPointer lets the result be dropped if the label is destroyed before the download ends.
    QPointer<QLabel> ribbon = ribbon_;
    QThread* worker = QThread::create([this, ribbon, address, folder, target] {
      const HttpReply reply = HttpGet(address);
      // Success needs an ok reply whose body decodes as an image, the folder created, and the
      // whole body written and committed; QSaveFile leaves no partial file.
      const bool ok = reply.ok() && !QImage::fromData(*reply.body).isNull() && QDir().mkpath(folder) && [&] {
        QSaveFile f(target);
        return f.open(QIODevice::WriteOnly) && f.write(*reply.body) == reply.body->size() && f.commit();
      }();
      // The result is queued to the label's thread, so LoadRibbon and the prompt run on the UI
      // thread.
      QMetaObject::invokeMethod(
          ribbon.data(),
          [this, ribbon, ok, target] {
            if (!ribbon) return;
            if (ok && LoadRibbon(target)) ctx_->State().settings.SetValue(QStringLiteral("Bookmark"), target);
            else ctx_->Prompt().Message(Translate("下载失败"));
          },
          Qt::QueuedConnection);
    });
    // The thread object deletes itself once its function returns.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != ribbon_) return false;
    // A left press starts a drag and records the press point. Each move shifts the label by the
    // cursor's offset from that point: pressing at (10,5) and moving to (14,5) moves it 4 to the
    // right. Handled events are consumed.
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::LeftButton) {
        dragging_ = true;
        press_ = m->position().toPoint();
        return true;
      }
    } else if (e->type() == QEvent::MouseMove && dragging_) {
      auto* m = static_cast<QMouseEvent*>(e);
      ribbon_->move(ribbon_->pos() + m->position().toPoint() - press_);
      return true;
    } else if (e->type() == QEvent::MouseButtonRelease && dragging_) {
      dragging_ = false;
      return true;
    }
    return false;
  }

  ReaderContext* ctx_ = nullptr;
  QPointer<TBookmarkForm> form_;
  QLabel* ribbon_ = nullptr;
  QMovie* movie_ = nullptr;
  bool dragging_ = false;
  QPoint press_;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeBookmarkCommands() { return std::make_unique<BookmarkCommands>(); }

}  // namespace pelko
