// Printing a page range of the open book.
#include <QAction>
#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "view/AppState.h"
#include "view/BookPrinter.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

class PrintCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    ctx.AddAction("Print", "打印", {}, [this] { Print(); });
  }

 private:
  void Print() {
    ebook& book = ctx_->State().book;
    if (book.isPdf || book.isDjvu) {
      ctx_->Prompt().Message(QStringLiteral("not implemented yet."));
      return;
    }
    // An empty book has nothing to print.
    if (book.ItemCount() == 0) return;
    // TBookPrinter does its own layout, and printing does not start while the book is still being
    // paginated.
    if (book.paginating) {
      ctx_->Prompt().Message(Translate("正在分页，请稍后再打印"));
      return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(book.title);
    const int total = book.DisplayPageCount();
    QPrintDialog dialog(&printer, ctx_->Window());
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange);
    // Pages run from 0 to the display page count, and the whole range is preselected.
    dialog.setMinMax(0, total);
    dialog.setFromTo(0, total);
    if (dialog.exec() != QDialog::Accepted) return;
    // Without an explicit page range, the whole book, 0 to total, is printed.
    int from = 0, to = total;
    if (printer.printRange() == QPrinter::PageRange) {
      from = printer.fromPage();
      to = printer.toPage();
    }
    printer.setResolution(PrintResolution());

    const SettingsStore& settings = ctx_->State().settings;
    // The job takes the hspace and vspace settings, read with 5 and 13 passed alongside the keys.
    TBookPrinter job(book, ctx_->View(), settings.IntValue(QStringLiteral("hspace"), 5),
                     settings.IntValue(QStringLiteral("vspace"), 13));
    job.StartLayout(printer);
    QProgressDialog progress(Translate("打印将重新排版，页数可能会改变，请耐心等待"), Translate("取消"), 0, 0,
                             ctx_->Window());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // This blocks until the layout ends. The lambda lets the progress dialog's Cancel end the
    // wait, and false means the layout did not complete.
    const bool laidOut = job.WaitForLayout([&] { return progress.wasCanceled(); });
    progress.close();
    QString error;
    // -1 marks a job that never reached the printer; Print reports its own failure with a negative
    // count and a message in error.
    const int sheets = laidOut ? job.Print(printer, from, to, &error) : -1;
    QApplication::restoreOverrideCursor();
    // A cancelled layout ends silently; a layout failure and a print failure each get a message,
    // the latter with Print's error text.
    if (!laidOut && !progress.wasCanceled()) ctx_->Prompt().Message(Translate("打印失败"));
    else if (laidOut && sheets < 0) ctx_->Prompt().Message(Translate("打印失败") + QStringLiteral(": ") + error);
    ctx_->RequestRepaint();
  }

  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakePrintCommands() { return std::make_unique<PrintCommands>(); }

}  // namespace pelko
