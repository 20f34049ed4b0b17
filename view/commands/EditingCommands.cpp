// Edit mode, the clipboard and the commands that change the book's text
// items and pictures.
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/Paragraphs.h"
#include "platform/QtMeasurer.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// The picture dialog of the book editing commands; every newly selected
// file is previewed while the dialog is open.
class DialogPictureChooser : public PictureChooser {
 public:
  // The parent widget is only used as the dialog's parent. It is not owned.
  explicit DialogPictureChooser(QWidget* parent) : parent_(parent) {}
  QStringList ChoosePictures(bool multiple, const std::function<void(const QString&)>& preview) override {
    QFileDialog dialog(parent_, Translate("插入图片或视频"), QString(),
                       QStringLiteral("Pictures and videos (*.jpg *.jpeg *.gif *.png *.mp4)"));
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // The preview runs only for existing files, so entries such as folders that become current are
    // skipped.
    if (preview)
      QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [preview](const QString& path) {
        if (QFileInfo(path).isFile()) preview(path);
      });
    // Cancelling returns an empty list, which callers treat as nothing chosen.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  }

 private:
  QWidget* parent_;
};

// Hands over pictures already chosen.
class ChosenPictures : public PictureChooser {
 public:
  explicit ChosenPictures(QStringList files) : files_(std::move(files)) {}
  // The multiple flag and the preview are ignored. The same file list is returned on every call.
  QStringList ChoosePictures(bool, const std::function<void(const QString&)>&) override { return files_; }

 private:
  QStringList files_;
};

class EditingCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    using K = QKeySequence;
    ReaderContext* c = &ctx;
    // The check state of the action itself decides whether edit mode is turned on or off.
    ctx.AddAction("EditMode", "编辑模式", {}, [c] { c->SetEditMode(c->Action(QStringLiteral("EditMode"))->isChecked()); },
                  true);
    ctx.AddAction("Copy", "复制", K(Qt::CTRL | Qt::Key_C), [c] { c->CopySelection(); });
    ctx.AddAction("Paste", "粘贴", K(Qt::CTRL | Qt::Key_V), [c] { c->PasteClipboard(); });

    // Book editing commands: each runs on the page of the context menu once
    // its operation is installed (SetBookCommand).
    const char* bookCommands[][2] = {
        {"Reparagraph", "重新分段"},      {"DeleteBlankLines", "删除空行"}, {"AutoIndent", "自动缩进"},
        {"InsertTextItem", "插入文本段"}, {"DeleteTextItem", "删除文本段"}, {"PickCover", "封面"},
        {"InsertPicture", "插入图片或视频"}, {"InsertVideoAddress", "插入视频URL"},
        {"DeletePicture", "删除图片或视频"}, {"MakePhotoAlbum", "制作影集"}, {"RotatePicture", "旋转图像90度"},
        {"MoveCaptionsEarlier", "移前图片标题"},
    };
    // Every book command starts disabled. When triggered, it consumes the context-menu page, marks
    // the book changed only if an operation is installed under its name, and requests a repaint
    // either way.
    for (auto& command : bookCommands) {
      const QString name = QString::fromLatin1(command[0]);
      ctx.AddAction(name, command[1], {}, [c, name] {
        const int page = c->TakeMenuPage();
        if (auto fn = c->BookCommand(name)) {
          fn(page);
          c->MarkBookChanged();
        }
        c->RequestRepaint();
      })->setEnabled(false);
    }
    // Shortcuts are set after the loop because the command table holds only names and labels.
    ctx.Action(QStringLiteral("DeleteBlankLines"))->setShortcut(K(Qt::CTRL | Qt::Key_E));
    ctx.Action(QStringLiteral("DeletePicture"))->setShortcut(K(Qt::CTRL | Qt::Key_Delete));
    ctx.Action(QStringLiteral("RotatePicture"))->setShortcut(K(Qt::CTRL | Qt::Key_T));
    // This acts on the whole book and calls RotateAllPictures directly, so it needs no menu page
    // or installed operation.
    ctx.AddAction("RotateAllPictures", "旋转所有图像90度", K(Qt::CTRL | Qt::SHIFT | Qt::Key_T), [c] {
      RotateAllPictures(c->State().book);
      c->MarkBookChanged();
      c->RequestRepaint();
    });
    ctx.AddAction("MoveCaptionsLater", "移后图片标题", {}, [c] { MoveCaptionsLater(c->Prompt()); });
    // The operations are installed only after every action above exists.
    InstallBookCommands();

    ctx.OnMenuAboutToShow([c] {
      c->Action(QStringLiteral("EditMode"))->setChecked(c->EditMode());
      // Copy is enabled only while the book has an active selection.
      c->Action(QStringLiteral("Copy"))->setEnabled(c->State().book.selection.active);
    });
  }

 private:
  // The installed lambdas hold the context pointer and a reference to the state's book, so both
  // must outlive the operations. One shared dialog chooser serves both PickCover and
  // InsertPicture.
  void InstallBookCommands() {
    ReaderContext* c = ctx_;
    ebook& book = c->State().book;
    auto tr = [](const QString& key) { return Translate(key); };
    auto chooser = std::make_shared<DialogPictureChooser>(c->Window());
    c->SetBookCommand(QStringLiteral("DeleteBlankLines"), [&book](int) { DeleteBlankLines(book); });
    // Auto-indenting measures lines with the reader font, so the measurer and measured line breaks
    // are set up before AutoIndent runs.
    c->SetBookCommand(QStringLiteral("AutoIndent"), [c, &book](int) {
      SelectMeasuringFont(book, std::make_shared<QtMeasurer>(c->ReaderFont()));
      UseMeasuredLineBreaks(book);
      AutoIndent(book);
    });
    // The second argument is true in two-page layout.
    c->SetBookCommand(QStringLiteral("InsertTextItem"), [&book](int) { InsertTextItem(book, !book.singlePage); });
    c->SetBookCommand(QStringLiteral("DeleteTextItem"),
                      [c, &book, tr](int page) { DeleteTextItem(book, page, c->Prompt(), tr); });
    c->SetBookCommand(QStringLiteral("PickCover"),
                      [c, &book, chooser](int) { PickCover(book, *chooser, [c] { c->RepaintNow(); }); });
    c->SetBookCommand(QStringLiteral("InsertPicture"),
                      [&book, chooser](int page) { InsertPictureOrVideo(book, page, *chooser); });
    c->SetBookCommand(QStringLiteral("InsertVideoAddress"),
                      [c, &book, tr](int page) { InsertVideoAddress(book, page, c->Prompt(), tr); });
    // Besides the page, DeletePicture receives whether the layout has two pages and whether a book
    // at path "http" is still paginating.
    c->SetBookCommand(QStringLiteral("DeletePicture"), [&book](int page) {
      DeletePicture(book, page, !book.singlePage, book.paginating && book.path == QLatin1String("http"));
    });
    c->SetBookCommand(QStringLiteral("RotatePicture"), [&book](int page) { RotatePicture(book, page); });
    // These two operations capture this because they use ctx_ for edit mode, relayout and new-book
    // handling.
    c->SetBookCommand(QStringLiteral("Reparagraph"), [this](int) { ReparagraphCommand(); });
    c->SetBookCommand(QStringLiteral("MakePhotoAlbum"), [this](int) { MakePhotoAlbumCommand(); });
    c->SetBookCommand(QStringLiteral("MoveCaptionsEarlier"), [&book](int page) { MoveCaptionsEarlier(book, page); });
  }

  void ReparagraphCommand() {
    ebook& book = ctx_->State().book;
    // All lines must be paginated before the text is joined. Otherwise late lines would be lost
    // when the segment is rewritten.
    ctx_->WaitForPagination();
    // One text item and no generated front pages: the chapters of a contents
    // would no longer match their page counts.
    std::shared_ptr<TSegment> text;
    int textItems = 0;
    // Text items are counted, and the last one found is kept. The command continues only with
    // exactly one text item and no contents pages.
    for (int i = 0; i < book.ItemCount(); ++i)
      if (auto seg = book.TextItem(i)) {
        text = seg;
        ++textItems;
      }
    if (textItems != 1 || book.contentsPages > 0) return;
    // All lines of the segment are joined into paragraphs, and trailing empty entries are dropped
    // before reparagraphing.
    QStringList lines = JoinParagraphs(*text, 0, text->Count() - 1);
    DropTrailingEmpty(lines);
    const QStringList paragraphs = Reparagraph(lines);
    // If nothing changes, the command returns without leaving edit mode or marking the book
    // changed.
    if (paragraphs == lines) return;
    ctx_->SetEditMode(false);
    {
      // One unbroken line per paragraph; the re-layout breaks them for the page.
      auto locked = text->Lock();
      locked->strings.clear();
      locked->objects.clear();
      for (const QString& p : paragraphs) {
        locked->strings.append(p);
        locked->objects.append(1);
      }
      // An empty result still leaves one empty line in the segment.
      if (locked->strings.isEmpty()) {
        locked->strings.append(QString());
        locked->objects.append(1);
      }
    }
    book.complete = true;
    ctx_->MarkBookChanged();
    ctx_->Relayout();
  }

  // Several files are chosen without a preview. An empty choice, or StartNewBook returning false,
  // leaves the open book as it is.
  void MakePhotoAlbumCommand() {
    DialogPictureChooser dialog(ctx_->Window());
    const QStringList files = dialog.ChoosePictures(true, {});
    // The open book is closed only once there is something to put in the album.
    if (files.isEmpty() || !ctx_->StartNewBook()) return;
    // MakePhotoAlbum receives the files already chosen, so no second dialog opens.
    ChosenPictures chosen(files);
    ebook& book = ctx_->State().book;
    if (!MakePhotoAlbum(book, chosen, {})) return;
    book.complete = true;
    book.currentPage = 0;
    // The new album is flagged as modified on Books, starts at page 0 and is marked complete.
    ctx_->Books().modified = true;
    ctx_->UpdateGeometry();
    ctx_->RequestRepaint();
  }

  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeEditingCommands() { return std::make_unique<EditingCommands>(); }

}  // namespace pelko
