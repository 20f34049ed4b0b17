// Making books: the UTF-8 text export, batch conversion of a folder, the
// new-book wizard and the text splitter.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <chrono>
#include <future>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/formats/BatchConvert.h"
#include "core/formats/EpubExport.h"
#include "core/formats/TextExport.h"
#include "core/ui/NewBookWizard.h"
#include "core/ui/ProgressWindow.h"
#include "core/ui/TextSplitForm.h"
#include "platform/QtMeasurer.h"
#include "view/AppState.h"
#include "view/ReaderView.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {


// What a conversion needs of the reader's layout, copied for a worker.
struct ConvertLayout {
  ViewSettings view;
  QFont font;
  QSize area;
  // These defaults match the fallbacks RunBatchInFolder uses for hspace and vspace; margin is
  // always overwritten there.
  int margin = 40, hspace = 5, vspace = 13;
  bool single = false, vertical = false;
};

// Opens one file as the reader would, in a book of its own, and writes it
// out.  Runs on a worker thread: it touches no window.
bool ConvertOne(const QString& in, const QString& out, BatchTarget target, const ConvertLayout& layout,
                QString& error) {
  // Each conversion has its own book, settings and silent prompt, so nothing it opens or asks
  // reaches the reader's state or the user.
  ebook book;
  SettingsStore settings;
  SilentPrompt prompt;
  BookIO io(book, settings, prompt);
  io.hooks.translate = [](const char* key) { return Translate(key); };
  // The reader's single-page and writing-mode choices are copied into the private settings before
  // opening, which reads them.
  settings.SetBool(QStringLiteral("onepage"), layout.single);
  settings.SetInt(QStringLiteral("Writing_mode"), layout.vertical ? 1 : 0);
  auto measurer = std::make_shared<QtMeasurer>(layout.font);
  // The callback lays the book out with the copied window size, margin and spacing, using a
  // measurer made for the reader's font.
  const OpenResult opened = OpenBookNow(book, io, settings, in, [&](ebook& b, const QString& sample) {
    ComputeGeometry(b, MakeGeometryInput(layout.view, b, layout.area, layout.margin));
    ComputeLinesPerPage(b, sample, true, layout.hspace, layout.vspace, *measurer);
    SelectMeasuringFont(b, measurer);
    UseMeasuredLineBreaks(b);
  });
  // An open that reports success but yields no items also fails, with opened.error as the message.
  if (!opened.ok || book.ItemCount() == 0) {
    error = opened.error;
    return false;
  }
  switch (target) {
    case BatchTarget::Text: return ExportText(book, out, &error);
    case BatchTarget::Epub: {
      // A book without contents gets them extracted with the automatic pattern before the EPUB is
      // written.
      if (!book.hasContents) ExtractContents(book, kAutoContentsPattern, nullptr, nullptr);
      EpubOptions options = EpubOptionsForBook(book, settings);
      options.translate = [](const QString& key) { return Translate(key); };
      return ExportEpub(book, out, options, &error);
    }
    case BatchTarget::Book:
      // Only Saved counts as success; any other result reports io.lastError.
      if (io.SaveBookContainer(out, true) == BookIO::SaveResult::Saved) return true;
      error = io.lastError;
      return false;
  }
  return false;
}

class BookMakingCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    ctx.AddAction("ExportText", "文本", {}, [this] { ExportTextCommand(); });
    // Each row becomes an action added to the Export menu: ext picks the input files and target
    // the output, so the UMD row turns every *.umd file into a book.
    const struct {
      const char* name;
      const char* caption;
      const char* ext;
      BatchTarget target;
    } batches[] = {
        {"BatchTxtToEpub", "TXT -> EPUB", "txt", BatchTarget::Epub},
        {"BatchTxtToPlk", "TXT -> PLK", "txt", BatchTarget::Book},
        {"BatchPlkToTxt", "PLK -> TXT", "plk", BatchTarget::Text},
        {"BatchUmdToPlk", "UMD -> PLK", "umd", BatchTarget::Book},
    };
    ctx.AddToMenu(ReaderMenu::Export, QStringLiteral("ExportText"));
    for (const auto& b : batches) {
      const QString ext = QString::fromLatin1(b.ext);
      const BatchTarget target = b.target;
      // ext and target are copied into the lambda because the table lives only during Register.
      ctx.AddAction(QString::fromLatin1(b.name), b.caption, {}, [this, ext, target] { BatchCommand(ext, target); });
      ctx.AddToMenu(ReaderMenu::Export, QString::fromLatin1(b.name));
    }
    ctx.AddAction("NewBookWizard", "做书向导", {}, [this] { NewBookWizardCommand(); });
    ctx.AddAction("WriteBook", "写书", {}, [this] { WriteBookCommand(); });
    ctx.AddAction("TextSplitter", "文本文件分割器", {}, [this] { TextSplitterCommand(); });
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("NewBookWizard"));
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("TextSplitter"));
  }

 private:
  void ExportTextCommand() {
    ebook& book = ctx_->State().book;
    if (book.ItemCount() == 0) return;
    ctx_->WaitForPagination();
    // The suggested name comes from the path, then the container; if that is empty or the
    // translated placeholder name, the title in the book folder is used, so title "A" in folder
    // "/b" suggests "/b/A.txt".
    QString base = book.path.isEmpty() ? book.sourceContainer : book.path;
    if (base.isEmpty() || base == Translate("未命名")) base = QDir(book.bookFolder).filePath(book.title);
    const QFileInfo fi(base);
    QString path = ctx_->Prompt().ChooseSaveFile(Translate("文本"), fi.dir().filePath(fi.completeBaseName() + ".txt"),
                                                 QStringLiteral("txt files (*.txt)"));
    if (path.isEmpty()) return;
    // A name without a suffix gets ".txt"; any other suffix the user typed is kept.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ExportText(book, path, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) ctx_->Prompt().Message(QStringLiteral("cannot save ") + path + QLatin1Char('\n') + error);
  }

  void BatchCommand(const QString& ext, BatchTarget target) {
    const QString folder = QFileDialog::getExistingDirectory(
        ctx_->Window(), Translate("选择包含%s文件的目录").replace(QLatin1String("%s"), ext));
    if (folder.isEmpty()) return;
    RunBatchInFolder(folder, ext, target);
  }

 public:
  // The batch of one folder with its modal progress window (also for tests).
  BatchSummary RunBatchInFolder(const QString& folder, const QString& ext, BatchTarget target) {
    BatchJob job;
    job.inputs = BatchInputs(folder, ext);
    job.target = target;
    // With no matching inputs, an empty summary is returned and no window is shown.
    if (job.inputs.isEmpty()) return {};
    AppState& state = ctx_->State();
    // The layout is captured once on the UI thread; every worker reads this copy.
    ConvertLayout layout;
    layout.view = ctx_->View();
    layout.font = ctx_->ReaderFont();
    layout.area = ctx_->Window()->size();
    layout.margin = ctx_->Books().defaultMargin;
    layout.hspace = state.settings.IntValue(QStringLiteral("hspace"), 5);
    layout.vspace = state.settings.IntValue(QStringLiteral("vspace"), 13);
    layout.single = state.settings.BoolValue(QStringLiteral("onepage"));
    layout.vertical = state.settings.IntValue(QStringLiteral("Writing_mode"), 0, 0, 1) == 1;

    TProgressWindow progress(Translate("转换") + ext, QString(), 0, int(job.inputs.size()), 1, ctx_->Window());
    // Nothing else may change the book or the folder meanwhile.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.show();
    // Called for each input with its index; it returns false once the user has cancelled.
    job.progress = [&](int index, const QString& input) {
      progress.SetPrompt(Translate("正在转换") + QLatin1Char(' ') + QFileInfo(input).fileName());
      progress.SetPosition(index);
      return !progress.Cancelled();
    };
    job.convert = [&](const QString& in, const QString& out, QString& error) {
      // The window stays responsive (and the cancel button live) while the
      // book is laid out.
      auto task = std::async(std::launch::async, [&] { return ConvertOne(in, out, target, layout, error); });
      // Events are pumped every 20 ms while waiting, so the modal progress window repaints and its
      // cancel button responds.
      while (task.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      return task.get();
    };
    const BatchSummary summary = RunBatch(job);
    // The bar is moved to the end before closing, so it reads full even when some inputs were
    // skipped.
    progress.SetPosition(int(job.inputs.size()));
    progress.close();
    QString text = BatchSummaryText(summary, ext, [](const QString& key) { return Translate(key); });
    // Outputs that already existed are counted apart, because they were left as they were.
    if (summary.existing > 0)
      text += QLatin1Char('\n') + Translate("%d个文件已存在，未覆盖").replace(QLatin1String("%d"), QString::number(summary.existing));
    ctx_->Prompt().Message(text);
    return summary;
  }

 private:
  void NewBookWizardCommand() {
    TNewBookWizard::Hooks hooks;
    hooks.chooseCover = [this] {
      return ctx_->Prompt().ChooseOpenFile(Translate("选择一张图片作为书的封面"),
                                           QStringLiteral("Pictures (*.jpg *.jpeg *.png *.gif *.bmp)"));
    };
    // For a photo album, the MakePhotoAlbum command runs with 0, and success means the book now
    // has items. Otherwise a text file is chosen and opened; cancelling the chooser counts as
    // failure.
    hooks.openBody = [this](TNewBookWizard::Kind kind) {
      if (kind == TNewBookWizard::kPhotoAlbum) {
        const auto album = ctx_->BookCommand(QStringLiteral("MakePhotoAlbum"));
        if (!album) return false;
        album(0);
        return ctx_->State().book.ItemCount() > 0;
      }
      const QString path = ctx_->Prompt().ChooseOpenFile(Translate("打开一个文本文件"), QStringLiteral("txt files (*.txt)"));
      return !path.isEmpty() && ctx_->OpenFile(path);
    };
    // The action's data tells whoever triggered it how the wizard ended
    // (the navigator shows the reader only for a finished one).
    QAction* self = ctx_->Action(QStringLiteral("NewBookWizard"));
    // Data stays false unless the wizard is accepted and finished, so a cancelled wizard reads
    // false.
    if (self) self->setData(false);
    TNewBookWizard wizard(hooks, ctx_->Window());
    if (wizard.exec() != QDialog::Accepted) return;
    FinishNewBook(wizard.bodyMissing(), wizard.cover());
    if (self) self->setData(true);
  }

 public:
  // After a finished wizard: an empty one-page book when no body was
  // opened, and the chosen cover.
  void FinishNewBook(bool bodyMissing, const QImage& cover) {
    ebook& book = ctx_->State().book;
    // If the body is missing and the open book cannot be let go, the cover is not applied either.
    if (bodyMissing && !StartEmptyBook()) return;
    if (!cover.isNull()) {
      book.cover = cover;
      ctx_->MarkBookChanged();
    }
    ctx_->RequestRepaint();
  }

 private:
  // A new book of one empty page to write in; false when the open book was
  // not let go.
  bool StartEmptyBook() {
    if (!ctx_->StartNewBook()) return false;
    ebook& book = ctx_->State().book;
    // Items left by StartNewBook are kept; otherwise one segment with one empty line is added,
    // with counters for a single page shown at index 0.
    if (book.ItemCount() == 0) {
      auto item = std::make_shared<TSegment>();
      item->AddObject(QString(), 1);
      book.AppendItem(item);
      book.lineCounter = 1;
      book.pageCount = 1;
      book.currentPage = 0;
    }
    return true;
  }

  // Writing a book from nothing: an empty page, already in edit mode.  The
  // action's data says whether it happened, for callers that hand over to
  // the reader.
  void WriteBookCommand() {
    QAction* self = ctx_->Action(QStringLiteral("WriteBook"));
    if (!StartEmptyBook()) return;
    ctx_->SetEditMode(true);
    ctx_->RequestRepaint();
    // The action's data is set only when a book was started.
    if (self) self->setData(true);
  }

  void TextSplitterCommand() {
    // An open splitter is brought forward instead of a second being made; a new one deletes itself
    // when closed.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TTextSplitForm*>(w)) {
        form->show();
        form->raise();
        return;
      }
    auto* form = new TTextSplitForm(ctx_->State(), ctx_->Window());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
  }

  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeBookMakingCommands() { return std::make_unique<BookMakingCommands>(); }

}  // namespace pelko
