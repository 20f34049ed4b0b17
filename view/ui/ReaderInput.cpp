/*
 * Turns the reader window's keyboard, wheel, mouse and gesture input into page turns, edits,
 * caption boxes and picture actions on the book state held in ReadForm::Impl. A key press becomes
 * a press record that CommandForKey maps to a command name, and RunCommand looks that name up
 * first in the local command table, then among the window's actions. Press, move and release share
 * pressPoint_, pressed_, moved_, selecting_ and stroke_, so each handler depends on what the one
 * before it recorded. Hit tests use the geometry stored by the last paint, so they match what was
 * last drawn.
 */
#include "view/ui/ReaderInput.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSwipeGesture>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/Paragraphs.h"
#include "platform/QtMeasurer.h"
#include "view/AppState.h"
#include "view/GestureRecognizer.h"
#include "view/ShortcutTable.h"
#include "view/ui/ReadFormImpl.h"

namespace pelko {

namespace {
QString Tr(const char* key) { return Translate(key); }
}  // namespace

// lastMoveTime_ is started here so it is valid before the first plain move restarts it; the
// command table is filled once, for the life of this object.
ReaderInput::ReaderInput(ReadForm& form, ReadForm::Impl& d) : form_(form), d_(d) {
  lastMoveTime_.start();
  RegisterKeyCommands();
}

// ---------------------------------------------------------------------------
// Keyboard

// The commands of the key table that are no menu item of the window.
void ReaderInput::RegisterKeyCommands() {
  // The lambdas below reach the window and its state through these references, so the form and its
  // Impl must outlive keyCommands_.
  ReadForm& f = form_;
  ReadForm::Impl& d = d_;
  // edit(c) builds a command that applies one fixed edit; c is captured by value so each table
  // entry keeps its own.
  auto edit = [&f](EditCommand c) { return [&f, c] { f.ApplyEdit(c); }; };
  // Up and down follow the lines, which run top to bottom in vertical text.
  auto vertical = [&d] { return d.state_.book.writingMode == 1; };
  // RunCommand searches this table before the window's actions, so a name here takes precedence
  // over an action of the same name.
  keyCommands_ = {
      {QStringLiteral("Ignore"), [] {}},
      {QStringLiteral("FirstTextPage"), [&f] { f.Gotopage(f.SinglePageMode() ? 2 : 1); }},
      {QStringLiteral("SaveCoverPicture"), [this] { SaveCoverPicture(); }},
      {QStringLiteral("SavePictureUnderCursor"), [this] { SavePictureUnderCursor(); }},
      {QStringLiteral("SetSourceUrl"),
       [&d] {
         ebook& book = d.state_.book;
         // Only a confirmed prompt changes the URL; the answer is trimmed and bookChanged_ is set.
         if (const auto url = d.prompt_.Input(Tr("设置"), QStringLiteral("URL"), book.sourceUrl)) {
           book.sourceUrl = url->trimmed();
           d.bookChanged_ = true;
         }
       }},
      {QStringLiteral("QuitWithoutQuestions"),
       [&f, &d] {
         // The flag is set before close() so it is already in place when the window's close
         // handling runs.
         d.quitWithoutQuestions_ = true;
         f.close();
       }},
      {QStringLiteral("DropAllText"),
       [&f, &d] {
         ebook& book = d.state_.book;
         if (book.paginating) return;  // a download may still append text
         DropAllText(book);
         d.bookChanged_ = true;
         f.update();
       }},
      {QStringLiteral("CaretLeft"), edit(EditCommand::Left)},
      {QStringLiteral("CaretRight"), edit(EditCommand::Right)},
      {QStringLiteral("CaretUp"), [&f, vertical] { f.ApplyEdit(vertical() ? EditCommand::Left : EditCommand::LineUp); }},
      {QStringLiteral("CaretDown"),
       [&f, vertical] { f.ApplyEdit(vertical() ? EditCommand::Right : EditCommand::LineDown); }},
      {QStringLiteral("PasteText"), edit(EditCommand::Paste)},
      {QStringLiteral("DeleteForward"), edit(EditCommand::DeleteForward)},
      {QStringLiteral("InsertDateTime"), edit(EditCommand::InsertDateTime)},
      {QStringLiteral("AppendReaderNotice"), [&d] { d.editing->AppendReaderNotice(); }},
      {QStringLiteral("ToggleMongolianMarker"), [&d] { d.editing->ToggleMongolianMarker(); }},
      {QStringLiteral("TypeBackspace"), [&d] { d.editing->TypeCharacter(QChar(8)); }},
      {QStringLiteral("TypeNewLine"), [&d] { d.editing->TypeCharacter(QChar(13)); }},
  };
}

// Returns true once a command has run; false means neither this table nor the window's actions
// know the name.
bool ReaderInput::RunCommand(const QString& name) {
  if (const auto it = keyCommands_.constFind(name); it != keyCommands_.constEnd()) {
    (*it)();
    return true;
  }
  // The window's own commands (page turns, going to a page, paper size).
  if (QAction* a = form_.Action(name)) {
    a->trigger();
    return true;
  }
  return false;
}

bool ReaderInput::KeyPress(QKeyEvent* e) {
  const ebook& book = d_.state_.book;
  pelko::KeyPress press;
  press.key = e->key();
  press.modifiers = e->modifiers();
  press.text = e->text();
  // Mode and whether a book is open travel with the key, so one key can map to different commands
  // while reading, editing or with no book.
  press.mode = d_.editMode_ ? InputMode::Editing : InputMode::Reading;
  press.bookOpen = book.ItemCount() > 0;
  const QString command = CommandForKey(press);
  if (!command.isEmpty()) return RunCommand(command);
  // The table's plain keys act with and without a book; the rest of the
  // keys type or go to the window once a book is open.
  if (!press.bookOpen || press.text.isEmpty()) return false;
  // In reading mode any other key with text is swallowed once a book is open, so the window's
  // default handling never sees it.
  if (!d_.editMode_) return true;
  const bool ctrl = press.modifiers & Qt::ControlModifier;
  // Ctrl chords and control characters such as escape go back to the window instead of being
  // typed.
  if (ctrl || press.text[0].category() == QChar::Other_Control) return false;
  // Each character of the key's text is typed, so a key producing several characters inserts them
  // all.
  for (QChar ch : press.text) d_.editing->TypeCharacter(ch);
  return true;
}

void ReaderInput::Wheel(QWheelEvent* e) {
  // Wheel down (negative y) turns forward, wheel up turns back; a zero vertical delta does
  // nothing.
  if (e->angleDelta().y() < 0) form_.NextPageClick();
  else if (e->angleDelta().y() > 0) form_.PrevPageClick();
}

void ReaderInput::MousePress(QMouseEvent* e) {
  ebook& book = d_.state_.book;
  // Each press resets the drag state; MouseMove later sets moved_ once the pointer strays far
  // enough from pressPoint_.
  pressPoint_ = e->position().toPoint();
  pressed_ = true;
  moved_ = false;
  if (e->button() == Qt::RightButton) {
    // A right press only starts recording a stroke; MouseRelease decides between a gesture and the
    // context menu.
    stroking_ = true;
    stroke_ = {e->position()};
    return;
  }
  if (e->button() != Qt::LeftButton || !d_.editMode_) return;
  // In edit mode a press on drawn text puts caret and anchor at the hit, makes that text page's
  // segment current and drops any active selection.
  if (auto hit = HitTestText(book, d_.lastPaint_, d_.renderer_.Measurer(), pressPoint_)) {
    const DrawnTextPage& page = d_.lastPaint_.text[hit->slot];
    d_.caretSegment_ = page.segment;
    book.currentTextItem = page.segment;
    const bool shown = book.selection.active;
    d_.anchor_ = d_.caret_ = Caret{hit->line, hit->column};
    book.selection.active = false;
    selecting_ = true;
    if (shown) form_.update();
    form_.update();
    return;
  }
  // Reached only for a left press in edit mode that missed text: on a picture page it starts a
  // caption box at the press point.
  const int page = form_.GetPageAt(pressPoint_);
  if (page >= 0 && book.Item(book.PageToItem(page)) && book.Item(book.PageToItem(page))->IsPicture()) {
    d_.captionDrag_ = true;
    d_.dragStart_ = d_.dragNow_ = pressPoint_;
  }
}

void ReaderInput::MouseMove(QMouseEvent* e) {
  ebook& book = d_.state_.book;
  const QPoint at = e->position().toPoint();
  // More than 3 pixels of Manhattan distance marks the press as a drag; e.g. moving from (10,10)
  // to (12,12) has length 4 and counts.
  if ((at - pressPoint_).manhattanLength() > 3) moved_ = true;
  if (stroking_) {
    stroke_.append(e->position());
    return;
  }
  // With the left button held, the first matching state wins: selection, caption box, window move
  // when displayMode is 0, then dragging a picture out.
  if (e->buttons() & Qt::LeftButton) {
    if (selecting_) {
      if (auto hit = HitTestText(book, d_.lastPaint_, d_.renderer_.Measurer(), at)) {
        // The selection follows the pointer only inside the segment holding the caret; hits on
        // other text pages are ignored.
        if (d_.lastPaint_.text[hit->slot].segment == d_.editing->CaretSegment()) {
          d_.caret_ = Caret{hit->line, hit->column};
          d_.editing->UpdateSelectionFromDrag();
          form_.update();
        }
      }
    } else if (d_.captionDrag_) {
      d_.dragNow_ = at;
      form_.update();
    } else if (!d_.editMode_ && d_.view_.displayMode == 0 && moved_) {
      // The move is handed to the window system, and pressed_ is cleared so the release is not
      // taken as a click.
      if (form_.windowHandle()) form_.windowHandle()->startSystemMove();
      pressed_ = false;
    } else if (!d_.editMode_ && moved_ && pressed_) {
      const int page = form_.GetPageAt(pressPoint_);
      if (page >= 0 && book.PictureItem(book.PageToItem(page))) {
        // Clearing pressed_ first makes the drag start once and keeps the release from counting as
        // a click.
        pressed_ = false;
        DragPictureOut(page);
      }
    }
    return;
  }
  // Plain move: the hand over pictures and contents pages.
  lastMoveTime_.restart();
  lastMovePoint_ = at;
  if (d_.editMode_) return;
  bool hand = false;
  for (const QRect& r : d_.lastPaint_.pictureRects) hand = hand || r.contains(at);
  if (!hand) {
    const int page = form_.GetPageAt(at);
    const int k = book.contentsPages;
    // PDF and DjVu books always show the hand; otherwise, with k contents pages, EPUB treats pages
    // 0..k-1 as contents and other books 1..k, e.g. k=2 gives pages 0,1 or 1,2.
    hand = book.isPdf || book.isDjvu ||
           (k > 0 && page >= 0 && (book.isEpub ? page < k : page >= 1 && page <= k));
  }
  if (hand) form_.setCursor(Qt::PointingHandCursor);
  else form_.unsetCursor();
}

void ReaderInput::MouseRelease(QMouseEvent* e) {
  ebook& book = d_.state_.book;
  const QPoint at = e->position().toPoint();
  if (e->button() == Qt::RightButton && stroking_) {
    stroking_ = false;
    stroke_.append(e->position());
    const pelko::Gesture g = RecognizeStroke(stroke_);
    // An unrecognised stroke, or one that never left the 3-pixel radius, opens the context menu at
    // the release point with menuPage_ set to the page under it.
    if (g == pelko::Gesture::None || !moved_) {
      d_.menuPage_ = form_.GetPageAt(at);
      form_.BuildContextMenu()->popup(e->globalPosition().toPoint());
    } else {
      GestureDone(g);
    }
    pressed_ = false;
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  if (selecting_) {
    selecting_ = false;
    // The end of a selection applies the final drag range once more.
    d_.editing->UpdateSelectionFromDrag();
    form_.update();
  } else if (d_.captionDrag_) {
    d_.captionDrag_ = false;
    // The box spans press and release points in either direction; a zero width or height, as from
    // a plain click, sets no caption.
    const QRect box = QRect(d_.dragStart_, at).normalized();
    form_.update();
    if (box.width() > 0 && box.height() > 0) {
      const int page = form_.GetPageAt(d_.dragStart_);
      if (auto pic = book.PictureItem(book.PageToItem(page))) {
        // Relative to the picture page's top-left: the right page's origin
        // when the box starts nearer the right page.
        const QPoint origin = std::abs(d_.dragStart_.x() - book.rightPageX) < std::abs(d_.dragStart_.x() - book.leftTextX)
                                  ? QPoint(d_.lastPaint_.paper.left() + d_.lastPaint_.paper.width() / 2, d_.lastPaint_.paper.top())
                                  : d_.lastPaint_.paper.topLeft();
        // The box is stored relative to the picture page's origin, which is the middle of the
        // paper's top edge when dragStart_ is nearer rightPageX than leftTextX; e.g. paper at
        // (0,0) 1000 wide gives origin (500,0).
        pic->captionBox = box.translated(-origin);
        d_.captionTarget_ = pic;
        // The editor sits over the box in window coordinates and starts with the picture's current
        // caption; captionTarget_ records which picture it edits.
        d_.captionEditor_->setGeometry(box);
        d_.captionEditor_->setPlainText(pic->caption);
        d_.captionEditor_->show();
        d_.captionEditor_->setFocus();
        d_.bookChanged_ = true;
      }
    }
  } else if (pressed_ && !moved_ && !d_.editMode_) {
    // A left release is a click only if no drag consumed the press and the pointer stayed within 3
    // pixels.
    FormClick(at);
  }
  pressed_ = false;
}

void ReaderInput::FormClick(QPoint at) {
  ebook& book = d_.state_.book;
  if (d_.editMode_) return;
  // The hand cursor set by MouseMove means a picture or contents page; otherwise a click jumps via
  // the progress bar or turns a page.
  const bool hand = form_.cursor().shape() == Qt::PointingHandCursor;
  if (!hand) {
    if (!d_.lastPaint_.progressBar.isEmpty() && d_.lastPaint_.progressBar.contains(at)) {
      const int total = std::max(1, book.pageCount.load());
      // The page is the x offset into the bar times the page count, divided by the paper width;
      // e.g. 200 pixels in, 400 pages, paper 800 wide gives page 100. Both divisors are at least 1
      // and the product is 64-bit.
      form_.Gotopage(int(qint64(at.x() - d_.lastPaint_.progressBar.left()) * total / std::max(1, d_.lastPaint_.paper.width())));
      return;
    }
    // The one-pixel inset keeps clicks on the paper's very edge from turning pages.
    const QRect paper = d_.lastPaint_.paper.adjusted(1, 1, -1, -1);
    if (!paper.contains(at)) return;
    const bool vertical = book.writingMode == 1;
    // A click in the left half turns back in horizontal text and forward in vertical text; the
    // right half does the opposite.
    const bool firstZone = at.x() <= paper.left() + d_.lastPaint_.paper.width() / 2;
    if (firstZone != vertical) form_.PrevPageClick();
    else form_.NextPageClick();
    return;
  }
  for (int i = 0; i < d_.lastPaint_.pictureRects.size(); ++i) {
    if (!d_.lastPaint_.pictureRects[i].contains(at)) continue;
    const int page = form_.GetPageAt(at);
    // A ViewPicture command provided by the window takes precedence; otherwise the picture opens
    // full screen here.
    if (auto view = form_.BookCommand(QStringLiteral("ViewPicture"))) view(page);
    else if (auto pic = book.PictureItem(book.PageToItem(page))) OpenPicture(pic->picture);
    // In two-page mode an odd current page is moved back by one.
    if (!book.singlePage && book.currentPage > 0 && book.currentPage % 2 == 1) book.currentPage -= 1;
    return;
  }
  // A hand cursor that is not over a picture means a contents page.
  ContentsClick(at);
}

namespace {

// Closes the full-screen picture on a click or a key.
class CloseOnInput : public QObject {
 public:
  explicit CloseOnInput(QDialog* d) : QObject(d), dialog_(d) {}
  // Any mouse release or key press on a watched object accepts the dialog and is consumed; all
  // other events pass on.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyPress) {
      dialog_->accept();
      return true;
    }
    return false;
  }

 private:
  QDialog* dialog_;
};

}  // namespace

void ReaderInput::OpenPicture(const QImage& picture) {
  if (picture.isNull()) return;
  // Reader painting is suspended and a repaint forced before the modal viewer opens, and resumed
  // once exec() returns.
  d_.view_.paintSuspended = true;
  form_.repaint();
  QDialog viewer(&form_, Qt::FramelessWindowHint);
  viewer.setStyleSheet(QStringLiteral("background:black"));
  auto* layout = new QVBoxLayout(&viewer);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(&viewer);
  label->setAlignment(Qt::AlignCenter);
  const QSize screen = form_.screen() ? form_.screen()->size() : form_.size();
  // Pictures wider or taller than the screen are scaled down keeping their aspect ratio; without a
  // screen the window's size is the limit.
  const bool fits = picture.width() <= screen.width() && picture.height() <= screen.height();
  label->setPixmap(QPixmap::fromImage(fits ? picture : picture.scaled(screen, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  layout->addWidget(label);
  // The filter is parented to the dialog and installed on both dialog and label, since the label
  // covers the dialog and receives the clicks.
  auto* closer = new CloseOnInput(&viewer);
  viewer.installEventFilter(closer);
  label->installEventFilter(closer);
  viewer.setWindowState(Qt::WindowFullScreen);
  viewer.exec();
  d_.view_.paintSuspended = false;
  form_.update();
}

void ReaderInput::DragPictureOut(int page) {
  auto pic = d_.state_.book.PictureItem(d_.state_.book.PageToItem(page));
  if (!pic || pic->picture.isNull()) return;
  // A private folder per drag: nothing with a fixed name in the shared
  // temporary folder.
  d_.dragFolder_ = std::make_unique<QTemporaryDir>();
  if (!d_.dragFolder_->isValid()) return;
  const QString path = d_.dragFolder_->filePath(QStringLiteral("image.jpg"));
  if (!pic->picture.save(path, "JPG")) return;
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(path)});
  auto* drag = new QDrag(&form_);
  drag->setMimeData(mime);
  // exec() blocks until the drop ends and offers only a copy.
  drag->exec(Qt::CopyAction);
}

void ReaderInput::ContentsClick(QPoint at) {
  ebook& book = d_.state_.book;
  if (book.currentPage < 0) return;
  auto hit = HitTestText(book, d_.lastPaint_, d_.renderer_.Measurer(), at);
  if (!hit) return;
  if (!book.isEpub && book.singlePage && hit->page == 0) return;
  const auto seg = d_.lastPaint_.text[hit->slot].segment;
  if (!seg) return;
  int line = hit->line;
  while (line > 0 && seg->GetObject(line) == 0) --line;  // each entry is one paragraph
  // Other books have a title page before the contents.
  const int shift = book.isEpub ? 0 : std::max(1, book.linesPerPage.load());
  // The first d lines after the shift come before the first entry: 1 for EPUB, 3 otherwise.
  const int d = book.isEpub ? 1 : 3;
  int i = 0;
  for (int k = d; k < line - shift; ++k)
    if (seg->GetObject(k + shift) != 0) ++i;
  // Clicks above the first entry or past the last entry do nothing.
  if (line - shift < d || i >= book.contents.size()) return;
  int target;
  if (book.isEpub) {
    // For EPUB the entry's second field is the target, and a zero falls back to the previous
    // entry's; otherwise the earlier entries' second fields are summed onto contentsPages + 1,
    // e.g. 2 contents pages and entries 5 and 3 give 11, and page 12 is opened.
    target = book.contents[i].second;
    if (target == 0 && i > 0) target = book.contents[i - 1].second;
  } else {
    target = book.contentsPages + 1;
    for (int k = 0; k < i; ++k) target += book.contents[k].second;
  }
  form_.Gotopage(target + 1);
}

bool ReaderInput::HandleGesture(QEvent* e) {
  if (e->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(e);
    // Only a finished swipe turns a page, but every swipe event is accepted and reported handled;
    // other gesture events return false.
    if (auto* swipe = static_cast<QSwipeGesture*>(ge->gesture(Qt::SwipeGesture))) {
      if (swipe->state() == Qt::GestureFinished) {
        if (swipe->horizontalDirection() == QSwipeGesture::Left) GestureDone(pelko::Gesture::Left);
        else if (swipe->horizontalDirection() == QSwipeGesture::Right) GestureDone(pelko::Gesture::Right);
      }
      ge->accept(swipe);
      return true;
    }
  }
  return false;
}

void ReaderInput::GestureDone(pelko::Gesture gesture) {
  const bool vertical = d_.state_.book.writingMode == 1;
  switch (gesture) {
    // As with clicks, left and right swap meaning in vertical text.
    case pelko::Gesture::Left: vertical ? form_.PrevPageClick() : form_.NextPageClick(); break;
    case pelko::Gesture::Right: vertical ? form_.NextPageClick() : form_.PrevPageClick(); break;
    case pelko::Gesture::Triangle: form_.close(); break;
    case pelko::Gesture::Circle:
      // The circle gesture runs the BookInfo action only when the window has one.
      if (QAction* a = form_.Action(QStringLiteral("BookInfo"))) a->trigger();
      break;
    default: break;
  }
}

void ReaderInput::SaveCoverPicture() {
  const ebook& book = d_.state_.book;
  if (book.cover.isNull()) return;
  // The cover is saved as PNG under the book file's base name in the current directory; no cover
  // or an empty name does nothing, and a failed write shows a message.
  const QString name = QFileInfo(book.path).completeBaseName();
  if (name.isEmpty()) return;
  const QString path = QDir::current().filePath(name + QStringLiteral(".png"));
  if (!book.cover.save(path, "PNG")) d_.prompt_.Message(Tr("保存失败"));
}

void ReaderInput::SavePictureUnderCursor() {
  ebook& book = d_.state_.book;
  auto pic = book.PictureItem(book.PageToItem(form_.getpage()));
  if (!pic || pic->picture.isNull()) return;
  QString path = d_.prompt_.ChooseSaveFile(Tr("保存"), QStringLiteral("image.jpg"), QStringLiteral("jpeg files (*.jpg)"));
  if (path.isEmpty()) return;
  // Whatever extension was typed becomes .jpg while folder and complete base name are kept; e.g.
  // /tmp/a.b.png becomes /tmp/a.b.jpg.
  path = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".jpg");
  if (!pic->picture.save(path, "JPG")) d_.prompt_.Message(Tr("保存失败"));
}

}  // namespace pelko
