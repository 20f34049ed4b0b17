// Pictures and documents: the picture viewer opened from a picture page,
// PDF and DjVu documents shown through it, and the reader's slide show.
#include <QAction>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Ebook.h"
#include "view/AppState.h"
#include "view/PageNavigator.h"
#include "view/PictureDocument.h"
#include "view/PictureViewer.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/SeePicForm.h"

namespace pelko {
namespace {

// Owns the slide-show timer and the open PDF or DjVu document. The document outlives OpenDocument,
// so that ViewPicture, called later through the "ViewPicture" book command, can still show it.
class PictureCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    // The timer is parented to the window, so it is deleted with the window; the module keeps only
    // the raw pointer.
    slideTimer_ = new QTimer(ctx.Window());
    // The stored interval is read with 5000, 100 and 3600 * 1000 (one hour in ms) as the further
    // arguments; AskInterval keeps the same 100 ms floor.
    slideTimer_->setInterval(ctx.State().settings.IntValue(QStringLiteral("slide_interval"), 5000, 100, 3600 * 1000));
    QObject::connect(slideTimer_, &QTimer::timeout, slideTimer_, [this] { SlideShowTick(); });

    ctx.AddAction("SlideShow", "放幻灯片", QKeySequence(Qt::Key_F5), [this] { ToggleSlideShow(); }, true);
    ctx.AddAction("SlideInterval", "幻灯片切换时间", {}, [this] { AskInterval(); });
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("SlideInterval"));
    // The timer is stopped and started from several places, so the check mark is set from the
    // timer's state each time a menu opens rather than kept in step.
    ctx.OnMenuAboutToShow([this] {
      if (QAction* a = ctx_->Action(QStringLiteral("SlideShow"))) a->setChecked(slideTimer_->isActive());
    });
    ctx.SetBookCommand(QStringLiteral("ViewPicture"), [this](int page) { ViewPicture(page); });
    ctx.SetDocumentOpener([this](const QString& path) { return OpenDocument(path); });
  }

 private:
  // The reader's open path for PDF and DjVu files: the current page drawn
  // into the book's one picture page, then the viewer over it.
  bool OpenDocument(const QString& path) {
    AppState& state = ctx_->State();
    ebook& book = state.book;
    // The old document is dropped before the open, so a failed open leaves no document from an
    // earlier book for ViewPicture to show.
    document_.reset();
    int status = -1;
    auto doc = OpenPictureDocumentAsking(path, ctx_->Prompt(), &status);
    // The status is stored whether or not the open succeeds.
    state.pdfLoadStatus = status;
    // A document with zero pages counts as a failed open.
    if (!doc || doc->PageCount() <= 0) return false;
    document_ = std::move(doc);
    book.SetTitle(QFileInfo(path).fileName());
    book.path = path;
    auto pic = std::make_shared<TMyPic>();
    book.AppendItem(pic);
    book.pdfCurrentPage = 0;
    DocumentPictureSource pages(book, *document_);
    // If page 0 cannot be drawn, the book is reset and the document released, and the reader gets
    // a failed open.
    if (!pages.Show(0)) {
      book.Reset(true, false);
      document_.reset();
      return false;
    }
    book.pageCount = book.TotalPages();
    book.currentPage = 0;
    book.complete = true;
    // The viewer comes up once the reader's own opening has finished.
    QTimer::singleShot(0, ctx_->Window(), [this] {
      if (document_ && ctx_->State().book.path == document_path_) ViewPicture(0);
    });
    document_path_ = path;
    return true;
  }

  void ViewPicture(int page) {
    ebook& book = ctx_->State().book;
    TSeePicForm* viewer = TSeePicForm::Instance(ctx_->State());
    viewer->SetPrompt(&ctx_->Prompt());
    // A PDF or DjVu flag without a loaded document falls through to the picture-item check.
    const bool document = (book.isPdf || book.isDjvu) && document_;
    if (!document && !book.PictureItem(book.PageToItem(page))) return;
    // The slide show waits while a picture is open.
    const bool wasRunning = slideTimer_->isActive();
    slideTimer_->stop();
    if (document) viewer->ShowDocument(book, *document_, zoom_);
    else viewer->ShowBookPicture(book, book.PageToItem(page));
    viewer->Exec();
    // In two-page mode a spread starts on an even page, so an odd current page left by the viewer
    // moves back one; for example, 7 becomes 6.
    if (!ctx_->State().book.singlePage && book.currentPage > 0 && book.currentPage % 2 == 1)
      book.currentPage = book.currentPage - 1;
    if (wasRunning) slideTimer_->start();
    ctx_->RequestRepaint();
  }

  void ToggleSlideShow() {
    if (slideTimer_->isActive()) {
      slideTimer_->stop();
    } else {
      // seenPage_ is reset so that the first tick does not compare against a page seen in an
      // earlier run.
      seenPage_ = kSlideShowNotSeen;
      slideTimer_->start();
    }
    if (QAction* a = ctx_->Action(QStringLiteral("SlideShow"))) a->setChecked(slideTimer_->isActive());
  }

  void AskInterval() {
    const auto answer = ctx_->Prompt().Input(Translate("设置"), Translate("幻灯片切换时间（毫秒）"), QStringLiteral("5000"));
    if (!answer) return;
    bool ok = false;
    const int ms = answer->trimmed().toInt(&ok);
    // A timer of 0 ms would turn pages as fast as the reader can draw.
    if (!ok || ms < 100) return;
    slideTimer_->setInterval(ms);
    ctx_->State().settings.SetGlobalInt("slide_interval", ms);
  }

  void SlideShowTick() {
    ebook& book = ctx_->State().book;
    // The page turns only when SlideShowTurns agrees for the current page and the page recorded at
    // the previous tick.
    if (SlideShowTurns(book.currentPage, seenPage_)) {
      ctx_->NextPageClick();
      // Reaching the back cover wraps the show to the front cover.
      if (book.currentPage == kBackCover) {
        book.currentPage = kFrontCover;
        ctx_->RequestRepaint();
      }
    }
    seenPage_ = book.currentPage;
  }

  ReaderContext* ctx_ = nullptr;
  QTimer* slideTimer_ = nullptr;
  int seenPage_ = kSlideShowNotSeen;
  std::unique_ptr<PictureDocument> document_;
  QString document_path_;
  double zoom_ = 1.0;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakePictureCommands() { return std::make_unique<PictureCommands>(); }

}  // namespace pelko
