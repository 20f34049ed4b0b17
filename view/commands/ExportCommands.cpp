// Saving the book as a container and exporting it as EPUB or as an
// executable e-book.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/formats/EpubExport.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// The book's file name with another extension, beside the book (or in the
// book folder for a book without a file).
QString SuggestedName(const ebook& book, const QString& extension) {
  // The book's path is preferred, then its source container. An empty or untitled result falls
  // back to bookFolder/title.
  QString base = book.path.isEmpty() ? book.sourceContainer : book.path;
  if (base.isEmpty() || base == Translate("未命名")) base = book.bookFolder + QLatin1Char('/') + book.title;
  const QFileInfo fi(base);
  // Only the last suffix is replaced: "/b/a.txt" with ".epub" gives "/b/a.epub", and "/b/a.b.txt"
  // gives "/b/a.b.epub". A name without a suffix keeps its whole file name, so "/b/notes" gives
  // "/b/notes.epub".
  const QString stem = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  return fi.dir().filePath(stem + extension);
}

// Every command ignores an empty book and waits for pagination, so the whole book is written.
class ExportCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    using K = QKeySequence;
    ctx.AddAction("ExportEpub", "epub", {}, [this] { ExportEpubCommand(); });
    ctx.AddAction("ExportExe", "exe电子书", {}, [this] { ExportExeCommand(); });
    ctx.AddAction("SaveBook", "保存", K(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { SaveBookCommand(); });
  }

 private:
  void ExportEpubCommand() {
    AppState& state = ctx_->State();
    ebook& book = state.book;
    if (book.ItemCount() == 0) return;
    ctx_->WaitForPagination();
    // An empty path means the user cancelled.
    QString path = ctx_->Prompt().ChooseSaveFile(Translate("epub"), SuggestedName(book, QStringLiteral(".epub")),
                                                 QStringLiteral("epub files (*.epub)"));
    if (path.isEmpty()) return;
    // The extension is appended unless it is already there in any case: "x" becomes "x.epub",
    // while "X.EPUB" stays as it is.
    if (!path.endsWith(QLatin1String(".epub"), Qt::CaseInsensitive)) path += QStringLiteral(".epub");
    EpubOptions options = EpubOptionsForBook(book, state.settings);
    options.localeName = QLocale::system().name();
    options.translate = [](const QString& key) { return Translate(key); };
    // The wait cursor covers only the export and is restored before any error message is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = ExportEpub(book, path, options, &error);
    QApplication::restoreOverrideCursor();
    if (!ok)
      ctx_->Prompt().Message(QStringLiteral("cannot save ") + path +
                             (error.isEmpty() ? QString() : QStringLiteral("\n") + error));
  }

  void ExportExeCommand() {
    ebook& book = ctx_->State().book;
    if (book.ItemCount() == 0) return;
    ctx_->WaitForPagination();
    const QString path = ctx_->Prompt().ChooseSaveFile(Translate("exe电子书"), SuggestedName(book, QStringLiteral(".exe")),
                                                       QStringLiteral("exe files (*.exe)"));
    if (path.isEmpty()) return;
    BookIO& io = ctx_->Books();
    // The executable is written through SaveBookContainer with false as its flag. Only a Failed
    // result is reported, and io.lastError is preferred when it is set.
    if (io.SaveBookContainer(path, false) == BookIO::SaveResult::Failed)
      ctx_->Prompt().Message(io.lastError.isEmpty() ? QStringLiteral("cannot save ") + path : io.lastError);
  }

  void SaveBookCommand() {
    ebook& book = ctx_->State().book;
    if (book.ItemCount() == 0) return;
    ctx_->WaitForPagination();
    // For an untitled book, cancelling or entering a blank title stops the save before anything is
    // written.
    if (book.path == Translate("未命名")) {
      // A new book gets its name the way closing it would ask for it.
      const auto name = ctx_->Prompt().Input(Translate("设置"), Translate("请输入新书的书名"), book.title);
      if (!name || name->trimmed().isEmpty()) return;
      // The path is cleared so that SuggestedName builds the target from the source container or
      // from the folder and the new title.
      book.path.clear();
      book.SetTitle(name->trimmed());
    }
    // The book is written as a container beside its source (over it for a
    // container), whether or not it was changed: the user asked for it.
    const QString source = book.path.isEmpty() ? book.sourceContainer : book.path;
    // An existing .plk container is saved over itself. Any other source gets a .plk beside it, so
    // "/b/x.txt" is saved as "/b/x.plk".
    const QString target =
        RouteForPath(source) == BookRoute::Container && LowerExtension(source) == QLatin1String(".plk")
            ? source
            : SuggestedName(book, QStringLiteral(".plk"));
    BookIO& io = ctx_->Books();
    switch (io.SaveBookContainer(target, true)) {
      case BookIO::SaveResult::Saved: ctx_->MarkBookSaved(); break;
      case BookIO::SaveResult::Failed:
        ctx_->Prompt().Message(io.lastError.isEmpty() ? QStringLiteral("cannot save ") + target : io.lastError);
        break;
      // Nothing was written, so the saved state is left as it was.
      case BookIO::SaveResult::NothingToSave: break;
    }
  }

  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeExportCommands() { return std::make_unique<ExportCommands>(); }

}  // namespace pelko
