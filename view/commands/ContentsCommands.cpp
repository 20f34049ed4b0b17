// Extracting the book's contents, automatically or by the user's pattern.
#include <QAction>
#include <QWidget>

#include "base/Translate.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "platform/QtMeasurer.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// Both actions run RunContents and differ only in the manual flag that RunContentsCommand
// receives: Ctrl+M passes false and Ctrl+L passes true.
class ContentsCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    using K = QKeySequence;
    ctx.AddAction("AutoContents", "自动抽取目录", K(Qt::CTRL | Qt::Key_M), [this] { RunContents(false); });
    ctx.AddAction("ManualContents", "手动抽取目录", K(Qt::CTRL | Qt::Key_L), [this] { RunContents(true); });
  }

 private:
  void RunContents(bool manual) {
    ebook& book = ctx_->State().book;
    // An empty book returns here, before the command waits on the page thread or changes edit
    // mode.
    if (book.ItemCount() == 0) return;
    // The page thread must have delivered every line before the text is cut
    // into chapters.
    ctx_->WaitForPagination();
    ctx_->SetEditMode(false);
    ctx_->Window()->unsetCursor();
    // Cutting into chapters measures lines with the reader's current font. ReleaseMeasuring below
    // runs whatever status the command returns.
    SelectMeasuringFont(book, std::make_shared<QtMeasurer>(ctx_->ReaderFont()));
    UseMeasuredLineBreaks(book);
    ContentsOptions options;
    options.translate = [](const QString& key) { return Translate(key); };
    const int status = RunContentsCommand(book, manual, ctx_->Prompt(), options);
    ReleaseMeasuring(book);
    if (status != kContentsDone) return;
    ctx_->MarkBookChanged();
    // In two-page layout the page is rounded down to an even number, so the spread starts on its
    // first page. For example, page 7 becomes 6 and page 6 stays 6.
    if (!book.singlePage) book.currentPage = book.currentPage - book.currentPage % 2;
    ctx_->RepaintNow();
  }

  // This is set in Register, which must run before either action can fire.
  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeContentsCommands() { return std::make_unique<ContentsCommands>(); }

}  // namespace pelko
