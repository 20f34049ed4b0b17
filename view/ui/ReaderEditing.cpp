/*
 * Every method works on the window state in ReadForm::Impl, and keeps the caret as a line and
 * column inside one text item, the caret segment. Changes to the book run through RunEdit. On
 * success it calls AfterEdit, which marks the book changed, recounts pages once layout has
 * finished and turns to the caret's spread. Caret and page commands that run past the item fall
 * back to the form's own page turns. A pasted picture is the one change that needs neither edit
 * mode nor a text item.
 */
#include "view/ui/ReaderEditing.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QInputMethodEvent>
#include <QLocale>
#include <QMimeData>
#include <QTextEdit>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "platform/QtMeasurer.h"
#include "view/AppState.h"
#include "view/ReaderView.h"
#include "view/ui/ReadFormImpl.h"

namespace pelko {

namespace {
QString Tr(const char* key) { return Translate(key); }
}  // namespace

ReaderEditing::ReaderEditing(ReadForm& form, ReadForm::Impl& d) : form_(form), d_(d) {}

void ReaderEditing::ToggleMongolianMarker() {
  d_.view_.mongolianMarker = !d_.view_.mongolianMarker;
  form_.update();
}

// Each committed character is typed on its own, so a backspace or carriage return in the commit
// string acts like the key. The event is accepted even outside edit mode.
void ReaderEditing::InputMethod(QInputMethodEvent* e) {
  if (d_.editMode_ && !e->commitString().isEmpty()) {
    for (QChar ch : e->commitString()) TypeCharacter(ch);
  }
  e->accept();
}

QVariant ReaderEditing::InputMethodQuery(Qt::InputMethodQuery query) const {
  // The input method places its candidate window from this rectangle; an empty rectangle is
  // returned when CaretRect yields none.
  if (query == Qt::ImCursorRectangle || query == Qt::ImInputItemClipRectangle) {
    if (auto r = CaretRect(d_.state_.book, d_.lastPaint_, d_.renderer_.Measurer(), d_.caret_))
      return *r;
    return QRect();
  }
  if (query == Qt::ImEnabled) return d_.editMode_;
  return QVariant();
}

void ReaderEditing::SetEditMode(bool on) {
  ebook& book = d_.state_.book;
  // A book with no items can't enter edit mode. When the mode doesn't change, only the action's
  // check mark is brought back in line.
  if (on && book.ItemCount() == 0) on = false;
  if (on == d_.editMode_) {
    if (QAction* a = form_.Action(QStringLiteral("EditMode"))) a->setChecked(on);
    return;
  }
  d_.editMode_ = on;
  d_.view_.editMode = on;
  if (QAction* a = form_.Action(QStringLiteral("EditMode"))) a->setChecked(on);
  if (on) {
    // The width cache is cleared only while no layout is running.
    if (!book.paginating) std::fill(book.widthCache.begin(), book.widthCache.end(), 0);
    int page = std::max(0, book.currentPage.load());
    int index = book.PageToItem(page);
    // In two-page mode, a picture on the left page moves the caret search to the right page.
    if (index >= 0 && book.Item(index)->IsPicture() && !book.singlePage) index = book.PageToItem(++page);
    if (auto seg = book.TextItem(index)) {
      d_.caretSegment_ = seg;
      book.currentTextItem = seg;
      d_.caret_ = TextEdit::Clamp(*seg, {(page - book.PagesBefore(index)) * std::max(1, book.linesPerPage.load()), 0});
    } else if (auto pic = book.PictureItem(book.PageToItem(std::max(0, book.currentPage.load())))) {
      d_.captionTarget_ = pic;
      d_.captionEditor_->setPlainText(pic->caption);
      d_.captionEditor_->setGeometry(pic->captionBox.translated(d_.lastPaint_.paper.topLeft()));
      d_.captionEditor_->show();
      d_.captionEditor_->setFocus();
    }
    form_.setCursor(book.writingMode == 1 ? Qt::SizeHorCursor : Qt::IBeamCursor);
  } else {
    book.selection.active = false;
    d_.captionTarget_.reset();
    d_.captionEditor_->hide();
    form_.unsetCursor();
  }
  d_.state_.settings.SetValue(QStringLiteral("EditMode"), on ? QStringLiteral("1") : QStringLiteral("0"));
  form_.update();
}

// An explicit caret segment wins over the book's current text item.
std::shared_ptr<TSegment> ReaderEditing::CaretSegment() const {
  return d_.caretSegment_ ? d_.caretSegment_ : d_.state_.book.currentTextItem;
}

// The item is found by pointer identity; -1 means it is no longer in the book.
int ReaderEditing::CaretSegmentIndex() const {
  const auto seg = CaretSegment();
  for (int i = 0; i < d_.state_.book.ItemCount(); ++i)
    if (d_.state_.book.Item(i) == seg) return i;
  return -1;
}

void ReaderEditing::PlaceCaretAt(Caret c) {
  if (auto seg = CaretSegment()) d_.caret_ = TextEdit::Clamp(*seg, c);
  EnsureCaretVisible();
  form_.update();
}

void ReaderEditing::EnsureCaretVisible() {
  ebook& book = d_.state_.book;
  const int index = CaretSegmentIndex();
  if (index < 0) return;
  const int L = std::max(1, book.linesPerPage.load());
  int page = book.PagesBefore(index) + d_.caret_.line / L;
  if (!book.singlePage && page % 2 == 1) page -= 1;
  if (page != book.currentPage && page < book.DisplayPageCount()) book.currentPage = page;
}

void ReaderEditing::AfterEdit() {
  ebook& book = d_.state_.book;
  d_.bookChanged_ = true;
  // While pages are still being made, the page count is left to the page thread.
  if (!book.paginating) book.pageCount = book.TotalPages();
  EnsureCaretVisible();
  form_.update();
}

// Any exception is caught and reported. A false result means nothing changed, so AfterEdit is
// skipped.
bool ReaderEditing::RunEdit(const std::function<bool()>& edit) {
  try {
    if (!edit()) return false;
  } catch (...) {
    d_.prompt_.Message(Tr("内部错误，请联系开发者！"));
    return false;
  }
  AfterEdit();
  return true;
}

void ReaderEditing::TypeCharacter(QChar c) {
  ebook& book = d_.state_.book;
  auto seg = CaretSegment();
  if (!d_.editMode_ || !seg) return;
  RunEdit([&] {
    std::optional<Caret> after;
    // Character 8 deletes the selection when one is active, otherwise the character before the
    // caret; 13 splits the line.
    if (c == QChar(8)) {
      if (book.selection.active) {
        const auto& s = book.selection;
        after = TextEdit::DeleteRange(*seg, {s.firstLine, s.firstChar, s.lastLine, s.lastChar});
        book.selection.active = false;
      } else {
        after = TextEdit::Backspace(*seg, d_.caret_);
      }
    } else if (c == QChar(13)) {
      after = TextEdit::SplitLine(*seg, d_.caret_);
    } else {
      // Other characters replace the selection first. The selection is cleared even if its
      // deletion fails.
      if (book.selection.active) {
        const auto& s = book.selection;
        if (auto a = TextEdit::DeleteRange(*seg, {s.firstLine, s.firstChar, s.lastLine, s.lastChar})) d_.caret_ = *a;
        book.selection.active = false;
      }
      after = TextEdit::Insert(*seg, d_.caret_, QString(c));
    }
    if (!after) return false;
    d_.caret_ = *after;
    return true;
  });
}

void ReaderEditing::ApplyEdit(EditCommand command) {
  ebook& book = d_.state_.book;
  auto seg = CaretSegment();
  // Every command drops the selection; the redraw shows that at once.
  const bool wasSelected = book.selection.active;
  book.selection.active = false;
  if (wasSelected) form_.update();
  // Without a text item, only the page commands do anything, and they turn pages.
  if (!seg) {
    if (command == EditCommand::PageDown) form_.NextPageClick();
    if (command == EditCommand::PageUp) form_.PrevPageClick();
    return;
  }
  if (book.singlePage && book.leftIsPicture && (command == EditCommand::PageDown || command == EditCommand::PageUp)) {
    command == EditCommand::PageDown ? form_.NextPageClick() : form_.PrevPageClick();
    return;
  }
  const int L = std::max(1, book.linesPerPage.load());
  switch (command) {
    case EditCommand::Right: d_.caret_ = TextEdit::Right(*seg, d_.caret_); break;
    case EditCommand::Left: d_.caret_ = TextEdit::Left(*seg, d_.caret_); break;
    case EditCommand::LineEnd: d_.caret_ = TextEdit::LineEnd(*seg, d_.caret_); break;
    case EditCommand::LineStart: d_.caret_ = TextEdit::LineStart(d_.caret_); break;
    case EditCommand::LineUp: d_.caret_ = TextEdit::LineUp(*seg, d_.caret_); break;
    case EditCommand::LineDown: d_.caret_ = TextEdit::LineDown(*seg, d_.caret_); break;
    case EditCommand::PageDown: {
      const int step = book.singlePage ? 1 : 2;
      const Caret next = TextEdit::Clamp(*seg, {d_.caret_.line + step * L, d_.caret_.column});
      if (next.line == d_.caret_.line || next.line / L == d_.caret_.line / L) form_.NextPageClick();
      else d_.caret_ = next;
      break;
    }
    case EditCommand::PageUp: {
      // On the kBackCover page the command only turns back.
      if (book.currentPage == kBackCover) {
        form_.PrevPageClick();
        return;
      }
      const int step = book.singlePage ? 1 : 2;
      const int line = d_.caret_.line - step * L;
      if (line < 0) form_.PrevPageClick();
      else d_.caret_ = TextEdit::Clamp(*seg, {line, 0});
      break;
    }
    // These cases return directly, since RunEdit already keeps the caret visible and redraws.
    case EditCommand::DeleteForward:
      if (wasSelected) {
        const auto& s = book.selection;
        RunEdit([&] {
          auto a = TextEdit::DeleteRange(*seg, {s.firstLine, s.firstChar, s.lastLine, s.lastChar});
          if (a) d_.caret_ = *a;
          return bool(a);
        });
      } else {
        RunEdit([&] { return bool(TextEdit::DeleteForward(*seg, d_.caret_)); });
      }
      return;
    case EditCommand::InsertDateTime:
      RunEdit([&] {
        auto a = TextEdit::Insert(*seg, d_.caret_, QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        if (a) d_.caret_ = *a;
        return bool(a);
      });
      return;
    case EditCommand::Paste: PasteClipboard(); return;
  }
  EnsureCaretVisible();
  form_.update();
}

void ReaderEditing::AppendReaderNotice() {
  ebook& book = d_.state_.book;
  if (!d_.editMode_) return;
  const int total = book.DisplayPageCount(), current = book.currentPage;
  // Only on the last spread: the displayed page count is the current page plus one or two.
  if (total != current + 1 && total != current + 2) return;
  auto seg = CaretSegment();
  if (!seg) return;
  RunEdit([&] {
    // Five empty entries, then two translated lines, are appended to the caret's item.
    for (int i = 0; i < 5; ++i) seg->AddObject(QString(), 1);
    seg->AddObject(Tr("欢迎加入澄鉴读书读者群，与书友一起交流。"), 1);
    seg->AddObject(Tr("声明：本小说仅供读者预览，请勿用于任何商业用途。如喜爱本小说，请支持正版。"), 1);
    return true;
  });
}

void ReaderEditing::CopySelection() {
  const QString text = d_.state_.book.SelectedText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void ReaderEditing::PasteClipboard() {
  ebook& book = d_.state_.book;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime) return;
  // The picture is kept both decoded and as PNG bytes. It is inserted at the page form_.getpage()
  // gives when that is non-negative, else at the current page.
  if (mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return;
    RunEdit([&] {
      auto pic = std::make_shared<TMyPic>();
      pic->picture = image;
      QBuffer buf(&pic->encoded);
      buf.open(QIODevice::WriteOnly);
      image.save(&buf, "PNG");
      pic->format = QStringLiteral("png");
      const int page = std::max(0, form_.getpage() >= 0 ? form_.getpage() : book.currentPage.load());
      book.InsertPicture(page, pic);
      return true;
    });
    return;
  }
  // Text pastes only in edit mode, at the caret.
  if (!d_.editMode_ || !mime->hasText()) return;
  auto seg = CaretSegment();
  if (!seg) return;
  const QString text = mime->text();
  RunEdit([&] {
    auto a = TextEdit::Insert(*seg, d_.caret_, text);
    if (a) d_.caret_ = *a;
    return bool(a);
  });
}

void ReaderEditing::UpdateSelectionFromDrag() {
  ebook& book = d_.state_.book;
  Caret a = d_.anchor_, b = d_.caret_;
  // Anchor and caret are ordered by line, then column, so the selection always runs forward. Equal
  // points leave it inactive.
  if (b.line < a.line || (b.line == a.line && b.column < a.column)) std::swap(a, b);
  book.selection.firstLine = a.line;
  book.selection.firstChar = a.column;
  book.selection.lastLine = b.line;
  book.selection.lastChar = b.column;
  book.selection.active = !(a == b);
  book.selection.segment.reset();  // the caret's item
}

}  // namespace pelko
