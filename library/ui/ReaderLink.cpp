#include "library/ui/ReaderLink.h"

#include "social/ui/ChatWindows.h"
#include "library/ui/LibraryPage.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "library/ui/NavigateForm.h"
#include "view/AppState.h"
#include "core/BookIO.h"
#include "core/Ebook.h"
#include "view/ui/ReadForm.h"

namespace pelko {

namespace {

// Records the page when the reader goes away and shows the navigator again.
class ReaderWatch : public QObject {
 public:
  ReaderWatch(AppState& s, NavigateForm* n, ReadForm* r) : QObject(r), state_(s), nav_(n), reader_(r) {}
  bool fromNavigator = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == reader_ && e->type() == QEvent::Hide && !reader_->isMinimized()) {
      if (fromNavigator && nav_ && !nav_->isVisible()) nav_->show();
      fromNavigator = false;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  AppState& state_;
  QPointer<NavigateForm> nav_;
  ReadForm* reader_;
};

// Goes to the stored page once pagination has reached it.
void RestorePage(AppState& state, ReadForm* reader, int page) {
  if (page <= 0) return;
  auto* timer = new QTimer(reader);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, reader, [&state, reader, timer, page, tries] {
    // After pagination: a re-layout while it runs would map the page anew.
    const bool ready = !state.book.paginating && state.book.pageCount > page;
    if (ready || ++*tries > 1200) {
      if (ready) reader->Gotopage(page + 1);  // Gotopage counts from 1
      timer->deleteLater();
    }
  });
  timer->start(100);
}

}  // namespace

void LinkNavigatorAndReader(AppState& state, NavigateForm* navigator, ReadForm* reader) {
  auto* watch = new ReaderWatch(state, navigator, reader);
  reader->installEventFilter(watch);
  // Every book the reader opens, from wherever, enters the recent list, and
  // its page is kept when the book is closed.
  QPointer<NavigateForm> nav(navigator);
  reader->Books().hooks.recordRecent = [nav](const QString& path, int page) {
    if (nav && path != QLatin1String("http")) nav->RecordRecentBook(path, page);
    // A closed book (its page kept): a super member's list goes to the server.
    if (nav && page >= 0 && path != QLatin1String("http")) nav->LibraryPage()->BookClosed();
  };
  reader->OnBookOpened([&state, nav, reader] {
    const QString path = state.book.path;
    if (nav) {
      // Reading hides the chats; the presence tells others what is read.
      nav->Chat().HideAll();
      nav->Chat().SetCurrentBook(QFileInfo(path).fileName());
    }
    if (!nav || path.isEmpty() || path == QLatin1String("http")) return;
    const int page = nav->RecentPage(path);
    nav->RecordRecentBook(path, -3);
    // A PDF or DjVu document is one picture page in the reader; its own
    // page is where the viewer, which comes up next, starts.
    if (state.book.isPdf || state.book.isDjvu) state.book.pdfCurrentPage = std::max(0, page);
    else RestorePage(state, reader, page);
  });
  // The tree's commands that are the reader's own dialogs.
  QObject::connect(navigator, &NavigateForm::ReaderCommandRequested, reader, [reader](const QString& name) {
    if (QAction* a = reader->Action(name)) a->trigger();
  });
  // The reader takes over from the navigator, which comes back when the
  // reader goes away.
  auto handOver = [navigator, reader, watch] {
    watch->fromNavigator = true;
    reader->raise();
    reader->activateWindow();
    navigator->hide();
  };
  // Runs `start` with the reader shown (so that a book is laid out for the
  // window it is read in); hands over when it worked, else the reader goes
  // back to how it was.
  auto inReader = [reader, handOver](const std::function<bool()>& start) {
    const bool wasVisible = reader->isVisible();
    reader->show();
    if (!start()) {
      if (!wasVisible) reader->hide();
      return;
    }
    handOver();
  };
  // Dropped pictures and a page's pictures become a new book, saved under
  // the name the navigator chose when the user saves it.
  QObject::connect(navigator, &NavigateForm::PictureBookRequested, reader,
                   [&state, reader, inReader](const QStringList& pictures, const QString& title,
                                              const QString& bookPath) {
    inReader([&] {
      if (!reader->StartNewBook()) return false;
      ebook& book = state.book;
      int page = 0;
      for (const QString& f : pictures)
        if (book.InsertPictureFile(page, f)) ++page;
      book.title = title;
      book.path = bookPath;
      book.complete = true;
      book.currentPage = 0;
      reader->Books().modified = true;
      reader->UpdateGeometry();
      reader->RequestRepaint();
      return true;
    });
  });
  // The navigator's "网页抓图": the reader's album action with the page given.
  QObject::connect(navigator, &NavigateForm::GrabPicturesRequested, reader,
                   [navigator, reader, watch](const QString& address, const QString& title) {
                     QAction* album = reader->Action(QStringLiteral("PictureAlbum"));
                     if (!album) return;
                     reader->show();
                     album->setData(QStringList{address, title});
                     album->trigger();
                     watch->fromNavigator = true;
                     reader->raise();
                     navigator->hide();
                   });
  auto openInReader = [reader, inReader](const QString& path) { inReader([&] { return reader->OpenFile(path); }); };
  QObject::connect(navigator, &NavigateForm::OpenBookRequested, reader, openInReader);
  // The navigator's web downloads: a book from its index page opens as an
  // address (the reader's web-novel download), a picture book through the
  // album action, a single page through the page action.
  QObject::connect(navigator, &NavigateForm::WebDownloadRequested, reader,
                   [navigator, reader, inReader, openInReader](const QString& address, int mode) {
                     if (mode == 0) return openInReader(address);
                     if (mode == 1) return emit navigator->GrabPicturesRequested(address, QString());
                     QAction* page = reader->Action(QStringLiteral("WebPage"));
                     if (mode != 2 || !page) return;
                     inReader([&] {
                       page->setData(address);
                       page->trigger();
                       return page->data().toBool();
                     });
                   });
  // The tree's new-book command runs the reader's wizard over the navigator;
  // a finished wizard leaves a book to edit, so the reader takes over.
  // "writebook" does the same with an empty book already in edit mode.
  auto runAndHandOver = [reader, handOver](const QString& name) {
    QAction* action = reader->Action(name);
    if (!action) return;
    action->setData(false);
    action->trigger();
    if (!action->data().toBool()) return;
    reader->show();
    handOver();
  };
  QObject::connect(navigator, &NavigateForm::NewBookRequested, reader,
                   [runAndHandOver] { runAndHandOver(QStringLiteral("NewBookWizard")); });
  QObject::connect(navigator, &NavigateForm::WriteBookRequested, reader,
                   [runAndHandOver] { runAndHandOver(QStringLiteral("WriteBook")); });
}

}  // namespace pelko
