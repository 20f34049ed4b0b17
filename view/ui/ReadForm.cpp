#include "view/ui/ReadForm.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QTemporaryDir>
#include <QWindow>
#include <QFileInfo>
#include <QFileDialog>
#include <QGestureEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSoundEffect>
#include <QSwipeGesture>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "base/ScriptConversion.h"
#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/FileTypes.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/PageThread.h"
#include "core/Paragraphs.h"
#include "platform/QtMeasurer.h"
#include "resources/Resources.h"
#include "view/AppState.h"
#include "view/GestureRecognizer.h"
#include "view/ReaderView.h"
#include "view/ShortcutTable.h"

namespace pelko {

namespace {

QString Tr(const char* key) { return Translate(key); }

// A worker's status ("downloading " + address) in the interface language.
QString ShownStatusText(const QString& status) {
  static const QString kDownloading = QStringLiteral("downloading ");
  if (status.startsWith(kDownloading)) return Translate("downloading ") + status.mid(kDownloading.size());
  return Translate(status);
}

}  // namespace

TReadForm::TReadForm(AppState& state, UserPrompt& prompt, QWidget* parent)
    : QMainWindow(parent), state_(state), prompt_(prompt), pollTimer_(new QTimer(this)),
      animationTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("TReadForm"));
  setWindowTitle(Translate("澄鉴读书"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  setContextMenuPolicy(Qt::PreventContextMenu);  // the right button also draws gestures
  grabGesture(Qt::SwipeGesture);

  view_ = ViewSettingsFromSettings(state_.settings);
  view_.shiftPunctuation = state_.shiftVerticalPunctuation;
  view_.displayConversion = [this](const QString& text) { return DisplayText(text, state_.showTraditional); };
  readerFont_ = view_.readerFont;
  defaultPaper_ = view_.paper;
  defaultWallpaper_ = view_.wallpaper;
  renderer_.SetFont(readerFont_);
  state_.settings.SetWindowFont(readerFont_.family(), readerFont_.pointSize());
  bookIO_ = std::make_unique<BookIO>(state_.book, state_.settings, prompt_);
  bookIO_->executable = state_.executable;
  bookIO_->hooks.translate = [](const char* key) { return Translate(key); };
  // A new book, or book information that changes the page layout.
  bookIO_->hooks.relayout = [this] { Relayout(); };
  bookIO_->hooks.setPaper = [this](const QByteArray& bytes) {
    const QImage own = QImage::fromData(bytes);
    view_.paper = own.isNull() ? defaultPaper_ : own;
  };
  bookIO_->hooks.setWallpaper = [this](const QByteArray& bytes) {
    const QImage own = QImage::fromData(bytes);
    view_.wallpaper = own.isNull() ? defaultWallpaper_ : own;
  };

  RegisterCommandModules();
  ApplyStoredShortcuts();

  // The reading area starts at the size pelko-cli paginates for by
  // default, so that both agree on the page count.
  resize(kDefaultReadingArea);
  relayoutTimer_ = new QTimer(this);
  relayoutTimer_->setSingleShot(true);
  relayoutTimer_->setInterval(300);
  connect(relayoutTimer_, &QTimer::timeout, this, [this] {
    // A book still being read from a text source is laid out again from
    // what is in memory and read on; other sources finish first.
    if (state_.book.paginating && !(pageThread_ && pageThread_->Restartable())) {
      relayoutTimer_->start();
      return;
    }
    RelayoutIfGeometryChanged();
  });
  pollTimer_->setInterval(100);
  connect(pollTimer_, &QTimer::timeout, this, [this] {
    update();
    if (!state_.book.paginating) pollTimer_->stop();
  });
  animationTimer_->setInterval(120);
  connect(animationTimer_, &QTimer::timeout, this, [this] { update(); });

  for (int i = 0; i < 2; ++i) {
    animated_[i] = new QLabel(this);
    animated_[i]->hide();
    animated_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  captionEditor_ = new QTextEdit(this);
  captionEditor_->hide();
  connect(captionEditor_, &QTextEdit::textChanged, this, [this] {
    if (captionTarget_) {
      captionTarget_->caption = captionEditor_->toPlainText();
      bookChanged_ = true;
    }
  });
  lastMoveTime_.start();
}

TReadForm::~TReadForm() { StopPagination(); }

void TReadForm::StopPagination() {
  if (webBook_.stop) webBook_.stop();
  if (!pageThread_) return;
  pageThread_->Terminate();
  pageThread_->Wait();
  pageThread_.reset();
  state_.book.paginating = false;
}

bool TReadForm::SinglePageMode() const { return state_.book.singlePage; }

// ---------------------------------------------------------------------------
// Page commands

void TReadForm::ApplyPageMove(PageCommand command, int arg) {
  ebook& book = state_.book;
  const PageMove move = ApplyPageCommand(PageStateOf(book), command, arg);
  book.currentPage = move.current;
  if (move.startCurl) curl_.counter = 0;
  if (command != PageCommand::Goto) PlayFlipSound();
  if (editMode_) {
    if (move.current >= 0) {
      const int index = book.PageToItem(move.current);
      if (auto seg = book.TextItem(index)) {
        caretSegment_ = seg;
        book.currentTextItem = seg;
        caret_ = TextEdit::Clamp(*seg, {(move.current - book.PagesBefore(index)) * std::max(1, book.linesPerPage.load()), 0});
      }
    }
  }
  update();
}

void TReadForm::NextPageClick() { ApplyPageMove(PageCommand::Next); }
void TReadForm::PrevPageClick() { ApplyPageMove(PageCommand::Prev); }
void TReadForm::FirstPageClick() { ApplyPageMove(PageCommand::First); }
void TReadForm::LastPageClick() { ApplyPageMove(PageCommand::Last); }

void TReadForm::Next10PageClick() {
  if (editMode_) return EditCommand(6);
  ApplyPageMove(PageCommand::Forward10);
}

void TReadForm::Prev10PageClick() {
  if (editMode_) return EditCommand(7);
  ApplyPageMove(PageCommand::Back10);
}

void TReadForm::Gotopage(int n) {
  ebook& book = state_.book;
  const PageMove move = ApplyPageCommand(PageStateOf(book), PageCommand::Goto, n);
  if (move.changed) {
    book.currentPage = move.current;
    update();
  }
}

void TReadForm::PlayFlipSound() {
  QAction* a = Action(QStringLiteral("FlipSound"));
  if (!a || !a->isChecked()) return;
  // Loaded on the first page turn that plays one: the multimedia sample
  // cache deadlocks at exit when the process ends while a sound is still
  // loading, which a window that never plays one (a screenshot, a quick
  // look) would otherwise risk every time.
  if (!sounds_[0]) {
    for (int i = 0; i < 3; ++i) {
      sounds_[i] = new QSoundEffect(this);
      sounds_[i]->setSource(QUrl(QStringLiteral("qrc:/pelko/page%1").arg(i)));
    }
  }
  sounds_[QRandomGenerator::global()->bounded(3)]->play();  // asynchronous; queued while loading
}

void TReadForm::SetSelection(int line, int position, int length) {
  ebook& book = state_.book;
  if (!book.currentTextItem || line < 0 || line >= book.currentTextItem->Count()) return;
  book.selection.active = length > 0;
  book.selection.firstLine = book.selection.lastLine = line;
  book.selection.firstChar = std::max(0, position - 1);
  book.selection.lastChar = book.selection.firstChar + std::max(0, length);
  book.selection.segment.reset();
  update();
}

int TReadForm::GetPageAt(QPoint p) const {
  const ebook& book = state_.book;
  const QRect paper = lastPaint_.paper;
  if (!paper.contains(p)) return -3;
  if (book.currentPage < 0) return -1;
  if (book.singlePage) return book.currentPage;
  const bool left = p.x() <= paper.left() + paper.width() / 2;
  const bool rtl = book.writingMode == 1 && book.script != 3;
  const int page = book.currentPage + ((left != rtl) ? 0 : 1);
  return page < book.DisplayPageCount() ? page : -3;
}

int TReadForm::getpage() const { return GetPageAt(mapFromGlobal(QCursor::pos())); }

// ---------------------------------------------------------------------------
// Display and layout commands

void TReadForm::TakeDisplayModeSize() {
  if (isVisible()) return;
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The size the stored display mode gives the window once shown, so that
  // the first layout is already the one that stays.
  switch (view_.displayMode) {
    case 1: resize(s->geometry().size()); break;
    case 2: resize(s->availableGeometry().size()); break;
    default: break;
  }
}

void TReadForm::SetDisplayMode(int mode) {
  view_.displayMode = std::clamp(mode, 0, 2);
  const bool visible = isVisible();
  if (view_.displayMode == 0) {
    setWindowFlag(Qt::FramelessWindowHint, true);
    if (visible) showNormal();
  } else {
    clearMask();
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (visible) {
      if (view_.displayMode == 1) showFullScreen();
      else showMaximized();
    }
  }
  ComputeGeometryForWindow();
  update();
}

// ---------------------------------------------------------------------------
// Menus and shortcuts

QAction* TReadForm::AddAction(const QString& name, const char* caption, const QKeySequence& key,
                              std::function<void()> fn, bool checkable) {
  QAction* a = actions_.value(name);
  if (a) {
    // A feature module takes over the placeholder of its command.
    a->disconnect(this);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setText(Translate(caption));
  } else {
    a = new QAction(Translate(caption), this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    actions_.insert(name, a);
  }
  a->setCheckable(checkable);
  a->setEnabled(bool(fn));
  if (fn) connect(a, &QAction::triggered, this, [fn] { fn(); });
  return a;
}

void TReadForm::RegisterCommandModules() {
  modules_ = MakeReaderCommandModules();
  for (auto& module : modules_) module->Register(*this);
}

void TReadForm::AddCommandModule(std::unique_ptr<ReaderCommandModule> module) {
  module->Register(*this);
  modules_.push_back(std::move(module));
  ApplyStoredShortcuts();
}

void TReadForm::AddToMenu(ReaderMenu menu, const QString& name) {
  if (!ReaderMenuLayout(menu).contains(name) && !menuAdditions_[menu].contains(name)) menuAdditions_[menu].append(name);
}

int TReadForm::TakeMenuPage() {
  const int page = menuPage_.value_or(getpage());
  menuPage_.reset();
  return page;
}

void TReadForm::SetBookCommand(const QString& actionName, std::function<void(int)> command) {
  bookCommands_.insert(actionName, command);
  if (QAction* a = Action(actionName)) a->setEnabled(bool(command));
}

QMenu* TReadForm::BuildContextMenu() {
  for (const auto& fn : menuAboutToShow_) fn();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The menu hides before its action runs; forget the page afterwards.
  connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { menuPage_.reset(); }); });
  auto fill = [&](QMenu* m, ReaderMenu which) {
    for (const QString& n : ReaderMenuLayout(which) + menuAdditions_.value(which)) {
      if (n.isEmpty()) m->addSeparator();
      else if (QAction* a = Action(n)) m->addAction(a);
    }
  };
  auto sub = [&](QMenu* parent, ReaderMenu which) { return parent->addMenu(Translate(ReaderMenuTitle(which))); };
  fill(menu, ReaderMenu::Top);
  QMenu* display = sub(menu, ReaderMenu::Display);
  fill(display, ReaderMenu::Display);
  fill(sub(display, ReaderMenu::MiddleLine), ReaderMenu::MiddleLine);
  fill(sub(display, ReaderMenu::InterlineRule), ReaderMenu::InterlineRule);
  fill(sub(menu, ReaderMenu::Edit), ReaderMenu::Edit);
  fill(sub(menu, ReaderMenu::Tools), ReaderMenu::Tools);
  fill(sub(menu, ReaderMenu::Export), ReaderMenu::Export);
  fill(menu, ReaderMenu::Bottom);
  return menu;
}

void TReadForm::ApplyStoredShortcuts() {
  const auto stored = ShortcutsFromSettings(state_.settings);
  for (auto it = stored.begin(); it != stored.end(); ++it)
    if (QAction* a = Action(it.key())) a->setShortcut(it.value());
}

// ---------------------------------------------------------------------------
// Painting

void TReadForm::paintEvent(QPaintEvent* e) {
  ebook& book = state_.book;
  const qreal dpr = 1.0;
  if (pageBuffer_.size() != size()) {
    pageBuffer_ = MakePageBuffer(size());
    pageBuffer_.setDotsPerMeterX(int(logicalDpiX() / 0.0254));
    pageBuffer_.setDotsPerMeterY(int(logicalDpiY() / 0.0254));
    pageBuffer_.setDevicePixelRatio(dpr);
  }
  view_.tibetanSutra = !book.category.isEmpty() && book.category == Translate("藏文经书");
  view_.statusText = ShownStatusText(book.StatusText());
  {
    QPainter p(&pageBuffer_);
    try {
      renderer_.Paint(p, book, size(), view_, lastPaint_, &curl_);
    } catch (...) {
      // Whatever failed, the buffer still goes to the window.
    }
  }
  QPainter w(this);
  w.drawImage(e->rect(), pageBuffer_, e->rect());
  if (view_.displayMode == 0 && !lastPaint_.windowShape.isEmpty())
    setMask(QRegion(lastPaint_.windowShape.toFillPolygon().toPolygon()));
  if (lastPaint_.curlRunning) {
    if (!animationTimer_->isActive()) animationTimer_->start();
  } else {
    animationTimer_->stop();
  }
  UpdateAnimatedPictures();
  if (editMode_ && hasFocus()) {
    if (auto r = CaretRect(book, lastPaint_, renderer_.Measurer(), caret_)) {
      w.fillRect(r->width() <= 1 ? QRect(r->left(), r->top(), 2, r->height()) : QRect(r->left(), r->top(), r->width(), 2),
                 view_.fontColor);
    }
  }
  if (captionDrag_) {
    w.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    w.setPen(QPen(Qt::red, 2));
    w.drawRect(QRect(dragStart_, dragNow_).normalized());
    w.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  for (const auto& overlay : paintOverlays_) {
    w.save();
    overlay(w);
    w.restore();
  }
  w.end();
  NotifyPageShown();
  // A spread drawn with the lines of an outdated layout (the window is
  // about to change or just changed size) does not count as drawn, nor one
  // whose second page still waits for its lines.  The rest of the book may
  // still be on its way.
  const bool settled = !displayModePending_ && !relayoutTimer_->isActive();
  if (settled && SpreadComplete()) emit PageDrawn();
}

void TReadForm::UpdateAnimatedPictures() {
  for (int i = 0; i < 2; ++i) {
    if (i < lastPaint_.animated.size()) {
      const auto& a = lastPaint_.animated[i];
      if (!movies_[i] || movies_[i]->property("picture").value<quintptr>() != quintptr(a.picture.get())) {
        delete movies_[i];
        auto* buffer = new QBuffer(animated_[i]);
        buffer->setData(a.picture->encoded);
        movies_[i] = new QMovie(buffer, "gif", animated_[i]);
        movies_[i]->setProperty("picture", QVariant::fromValue(quintptr(a.picture.get())));
        movies_[i]->setScaledSize(a.rect.size());
        animated_[i]->setMovie(movies_[i]);
        movies_[i]->start();
      }
      animated_[i]->setGeometry(a.rect);
      animated_[i]->show();
    } else if (animated_[i]->isVisible()) {
      animated_[i]->hide();
      if (movies_[i]) movies_[i]->stop();
    }
  }
}

// ---------------------------------------------------------------------------
// Keyboard

void TReadForm::keyPressEvent(QKeyEvent* e) {
  ebook& book = state_.book;
  const auto mods = e->modifiers();
  const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
  if (editMode_) {
    switch (e->key()) {
      case Qt::Key_PageUp: PrevPageClick(); return;
      case Qt::Key_PageDown: NextPageClick(); return;
      case Qt::Key_Left: EditCommand(1); return;
      case Qt::Key_Right: EditCommand(0); return;
      case Qt::Key_Up: EditCommand(book.writingMode == 1 ? 1 : 4); return;
      case Qt::Key_Down: EditCommand(book.writingMode == 1 ? 0 : 5); return;
      case Qt::Key_Insert:
        if (shift) EditCommand(10);
        return;
      case Qt::Key_Delete: EditCommand(8); return;
      default: break;
    }
  } else {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: Gotopage(SinglePageMode() ? 2 : 1); return;
      case Qt::Key_Space:
      case Qt::Key_Down:
      case Qt::Key_Right:
      case Qt::Key_PageDown: NextPageClick(); return;
      case Qt::Key_Up:
      case Qt::Key_Left:
      case Qt::Key_PageUp: PrevPageClick(); return;
      case Qt::Key_C:
        if (ctrl && shift) {
          SaveCoverPicture();
          return;
        }
        break;
      case Qt::Key_R:
        if (ctrl && shift) {
          if (const auto url = prompt_.Input(Tr("设置"), QStringLiteral("URL"), book.sourceUrl)) {
            book.sourceUrl = url->trimmed();
            bookChanged_ = true;
          }
          return;
        }
        break;
      case Qt::Key_Q:
        if (ctrl) {
          quitWithoutQuestions_ = true;
          close();
          return;
        }
        break;
      case Qt::Key_P:
        if (ctrl && shift && !alt) {
          SavePictureUnderCursor();
          return;
        }
        if (ctrl && alt) {
          if (book.paginating) return;  // a download may still append text
          DropAllText(book);
          bookChanged_ = true;
          update();
          return;
        }
        break;
      default: break;
    }
  }
  // Characters.
  if (book.ItemCount() == 0) return QMainWindow::keyPressEvent(e);
  const QString text = e->text();
  if (ctrl && e->key() == Qt::Key_G) {
    Action(QStringLiteral("GotoPage"))->trigger();
    return;
  }
  if (text.isEmpty()) return QMainWindow::keyPressEvent(e);
  const QChar c = text[0];
  if (!editMode_) {
    if (c == QChar(0x3010)) Action(QStringLiteral("ShrinkPaper"))->trigger();
    else if (c == QChar(0x3011)) Action(QStringLiteral("EnlargePaper"))->trigger();
    return;
  }
  if (ctrl && e->key() == Qt::Key_D) return EditCommand(9);
  if (ctrl && e->key() == Qt::Key_J) return AppendReaderNotice();
  if (ctrl && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    view_.mongolianMarker = !view_.mongolianMarker;
    update();
    return;
  }
  if (e->key() == Qt::Key_Backspace) return TypeCharacter(QChar(8));
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return TypeCharacter(QChar(13));
  if (ctrl || c.category() == QChar::Other_Control) return QMainWindow::keyPressEvent(e);
  for (QChar ch : text) TypeCharacter(ch);
}

void TReadForm::inputMethodEvent(QInputMethodEvent* e) {
  if (editMode_ && !e->commitString().isEmpty()) {
    for (QChar ch : e->commitString()) TypeCharacter(ch);
  }
  e->accept();
}

QVariant TReadForm::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle || query == Qt::ImInputItemClipRectangle) {
    if (auto r = CaretRect(state_.book, lastPaint_, renderer_.Measurer(), caret_))
      return *r;
    return QRect();
  }
  if (query == Qt::ImEnabled) return editMode_;
  return QMainWindow::inputMethodQuery(query);
}

// ---------------------------------------------------------------------------
// Editing

void TReadForm::SetEditMode(bool on) {
  ebook& book = state_.book;
  if (on && book.ItemCount() == 0) on = false;
  if (on == editMode_) {
    if (QAction* a = Action(QStringLiteral("EditMode"))) a->setChecked(on);
    return;
  }
  editMode_ = on;
  view_.editMode = on;
  if (QAction* a = Action(QStringLiteral("EditMode"))) a->setChecked(on);
  if (on) {
    if (!book.paginating) std::fill(book.widthCache.begin(), book.widthCache.end(), 0);
    int page = std::max(0, book.currentPage.load());
    int index = book.PageToItem(page);
    if (index >= 0 && book.Item(index)->IsPicture() && !book.singlePage) index = book.PageToItem(++page);
    if (auto seg = book.TextItem(index)) {
      caretSegment_ = seg;
      book.currentTextItem = seg;
      caret_ = TextEdit::Clamp(*seg, {(page - book.PagesBefore(index)) * std::max(1, book.linesPerPage.load()), 0});
    } else if (auto pic = book.PictureItem(book.PageToItem(std::max(0, book.currentPage.load())))) {
      captionTarget_ = pic;
      captionEditor_->setPlainText(pic->caption);
      captionEditor_->setGeometry(pic->captionBox.translated(lastPaint_.paper.topLeft()));
      captionEditor_->show();
      captionEditor_->setFocus();
    }
    setCursor(book.writingMode == 1 ? Qt::SizeHorCursor : Qt::IBeamCursor);
  } else {
    book.selection.active = false;
    captionTarget_.reset();
    captionEditor_->hide();
    unsetCursor();
  }
  state_.settings.SetValue(QStringLiteral("EditMode"), on ? QStringLiteral("1") : QStringLiteral("0"));
  update();
}

std::shared_ptr<TSegment> TReadForm::CaretSegment() const {
  return caretSegment_ ? caretSegment_ : state_.book.currentTextItem;
}

int TReadForm::CaretSegmentIndex() const {
  const auto seg = CaretSegment();
  for (int i = 0; i < state_.book.ItemCount(); ++i)
    if (state_.book.Item(i) == seg) return i;
  return -1;
}

void TReadForm::PlaceCaretAt(Caret c) {
  if (auto seg = CaretSegment()) caret_ = TextEdit::Clamp(*seg, c);
  EnsureCaretVisible();
  update();
}

void TReadForm::EnsureCaretVisible() {
  ebook& book = state_.book;
  const int index = CaretSegmentIndex();
  if (index < 0) return;
  const int L = std::max(1, book.linesPerPage.load());
  int page = book.PagesBefore(index) + caret_.line / L;
  if (!book.singlePage && page % 2 == 1) page -= 1;
  if (page != book.currentPage && page < book.DisplayPageCount()) book.currentPage = page;
}

void TReadForm::AfterEdit() {
  ebook& book = state_.book;
  bookChanged_ = true;
  if (!book.paginating) book.pageCount = book.TotalPages();
  EnsureCaretVisible();
  update();
}

bool TReadForm::RunEdit(const std::function<bool()>& edit) {
  try {
    if (!edit()) return false;
  } catch (...) {
    prompt_.Message(Tr("内部错误，请联系开发者！"));
    return false;
  }
  AfterEdit();
  return true;
}

void TReadForm::TypeCharacter(QChar c, bool) {
  ebook& book = state_.book;
  auto seg = CaretSegment();
  if (!editMode_ || !seg) return;
  RunEdit([&] {
    std::optional<Caret> after;
    if (c == QChar(8)) {
      if (book.selection.active) {
        const auto& s = book.selection;
        after = TextEdit::DeleteRange(*seg, {s.firstLine, s.firstChar, s.lastLine, s.lastChar});
        book.selection.active = false;
      } else {
        after = TextEdit::Backspace(*seg, caret_);
      }
    } else if (c == QChar(13)) {
      after = TextEdit::SplitLine(*seg, caret_);
    } else {
      if (book.selection.active) {
        const auto& s = book.selection;
        if (auto a = TextEdit::DeleteRange(*seg, {s.firstLine, s.firstChar, s.lastLine, s.lastChar})) caret_ = *a;
        book.selection.active = false;
      }
      after = TextEdit::Insert(*seg, caret_, QString(c));
    }
    if (!after) return false;
    caret_ = *after;
    return true;
  });
}

void TReadForm::EditCommand(int code) {
  ebook& book = state_.book;
  auto seg = CaretSegment();
  const bool wasSelected = book.selection.active;
  book.selection.active = false;
  if (wasSelected) update();
  if (!seg) {
    if (code == 6) NextPageClick();
    if (code == 7) PrevPageClick();
    return;
  }
  if (book.singlePage && book.leftIsPicture && (code == 6 || code == 7)) {
    code == 6 ? NextPageClick() : PrevPageClick();
    return;
  }
  const int L = std::max(1, book.linesPerPage.load());
  switch (code) {
    case 0: caret_ = TextEdit::Right(*seg, caret_); break;
    case 1: caret_ = TextEdit::Left(*seg, caret_); break;
    case 2: caret_ = TextEdit::LineEnd(*seg, caret_); break;
    case 3: caret_ = TextEdit::LineStart(caret_); break;
    case 4: caret_ = TextEdit::LineUp(*seg, caret_); break;
    case 5: caret_ = TextEdit::LineDown(*seg, caret_); break;
    case 6: {
      const int step = book.singlePage ? 1 : 2;
      const Caret next = TextEdit::Clamp(*seg, {caret_.line + step * L, caret_.column});
      if (next.line == caret_.line || next.line / L == caret_.line / L) NextPageClick();
      else caret_ = next;
      break;
    }
    case 7: {
      if (book.currentPage == kBackCover) {
        PrevPageClick();
        return;
      }
      const int step = book.singlePage ? 1 : 2;
      const int line = caret_.line - step * L;
      if (line < 0) PrevPageClick();
      else caret_ = TextEdit::Clamp(*seg, {line, 0});
      break;
    }
    case 8:
      if (wasSelected) {
        const auto& s = book.selection;
        RunEdit([&] {
          auto a = TextEdit::DeleteRange(*seg, {s.firstLine, s.firstChar, s.lastLine, s.lastChar});
          if (a) caret_ = *a;
          return bool(a);
        });
      } else {
        RunEdit([&] { return bool(TextEdit::DeleteForward(*seg, caret_)); });
      }
      return;
    case 9:
      RunEdit([&] {
        auto a = TextEdit::Insert(*seg, caret_, QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
        if (a) caret_ = *a;
        return bool(a);
      });
      return;
    case 10: PasteClipboard(); return;
    default: return;
  }
  EnsureCaretVisible();
  update();
}

void TReadForm::SaveCoverPicture() {
  const ebook& book = state_.book;
  if (book.cover.isNull()) return;
  const QString name = QFileInfo(book.path).completeBaseName();
  if (name.isEmpty()) return;
  const QString path = QDir::current().filePath(name + QStringLiteral(".png"));
  if (!book.cover.save(path, "PNG")) prompt_.Message(Tr("保存失败"));
}

void TReadForm::SavePictureUnderCursor() {
  ebook& book = state_.book;
  auto pic = book.PictureItem(book.PageToItem(getpage()));
  if (!pic || pic->picture.isNull()) return;
  QString path = prompt_.ChooseSaveFile(Tr("保存"), QStringLiteral("image.jpg"), QStringLiteral("jpeg files (*.jpg)"));
  if (path.isEmpty()) return;
  path = QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".jpg");
  if (!pic->picture.save(path, "JPG")) prompt_.Message(Tr("保存失败"));
}

void TReadForm::AppendReaderNotice() {
  ebook& book = state_.book;
  if (!editMode_) return;
  const int total = book.DisplayPageCount(), current = book.currentPage;
  if (total != current + 1 && total != current + 2) return;
  auto seg = CaretSegment();
  if (!seg) return;
  RunEdit([&] {
    for (int i = 0; i < 5; ++i) seg->AddObject(QString(), 1);
    seg->AddObject(Tr("欢迎加入澄鉴读书读者群，与书友一起交流。"), 1);
    seg->AddObject(Tr("声明：本小说仅供读者预览，请勿用于任何商业用途。如喜爱本小说，请支持正版。"), 1);
    return true;
  });
}

void TReadForm::CopySelection() {
  const QString text = state_.book.SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void TReadForm::PasteClipboard() {
  ebook& book = state_.book;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime) return;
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
      const int page = std::max(0, getpage() >= 0 ? getpage() : book.currentPage.load());
      book.InsertPicture(page, pic);
      return true;
    });
    return;
  }
  if (!editMode_ || !mime->hasText()) return;
  auto seg = CaretSegment();
  if (!seg) return;
  const QString text = mime->text();
  RunEdit([&] {
    auto a = TextEdit::Insert(*seg, caret_, text);
    if (a) caret_ = *a;
    return bool(a);
  });
}

// ---------------------------------------------------------------------------
// Mouse, wheel, gestures

void TReadForm::wheelEvent(QWheelEvent* e) {
  if (e->angleDelta().y() < 0) NextPageClick();
  else if (e->angleDelta().y() > 0) PrevPageClick();
}

void TReadForm::UpdateSelectionFromDrag() {
  ebook& book = state_.book;
  Caret a = anchor_, b = caret_;
  if (b.line < a.line || (b.line == a.line && b.column < a.column)) std::swap(a, b);
  book.selection.firstLine = a.line;
  book.selection.firstChar = a.column;
  book.selection.lastLine = b.line;
  book.selection.lastChar = b.column;
  book.selection.active = !(a == b);
  book.selection.segment.reset();  // the caret's item
}

void TReadForm::mousePressEvent(QMouseEvent* e) {
  ebook& book = state_.book;
  pressPoint_ = e->position().toPoint();
  pressed_ = true;
  moved_ = false;
  if (e->button() == Qt::RightButton) {
    stroking_ = true;
    stroke_ = {e->position()};
    return;
  }
  if (e->button() != Qt::LeftButton || !editMode_) return;
  if (auto hit = HitTestText(book, lastPaint_, renderer_.Measurer(), pressPoint_)) {
    const DrawnTextPage& page = lastPaint_.text[hit->slot];
    caretSegment_ = page.segment;
    book.currentTextItem = page.segment;
    const bool shown = book.selection.active;
    anchor_ = caret_ = Caret{hit->line, hit->column};
    book.selection.active = false;
    selecting_ = true;
    if (shown) update();
    update();
    return;
  }
  const int page = GetPageAt(pressPoint_);
  if (page >= 0 && book.Item(book.PageToItem(page)) && book.Item(book.PageToItem(page))->IsPicture()) {
    captionDrag_ = true;
    dragStart_ = dragNow_ = pressPoint_;
  }
}

void TReadForm::mouseMoveEvent(QMouseEvent* e) {
  ebook& book = state_.book;
  const QPoint at = e->position().toPoint();
  if ((at - pressPoint_).manhattanLength() > 3) moved_ = true;
  if (stroking_) {
    stroke_.append(e->position());
    return;
  }
  if (e->buttons() & Qt::LeftButton) {
    if (selecting_) {
      if (auto hit = HitTestText(book, lastPaint_, renderer_.Measurer(), at)) {
        if (lastPaint_.text[hit->slot].segment == CaretSegment()) {
          caret_ = Caret{hit->line, hit->column};
          UpdateSelectionFromDrag();
          update();
        }
      }
    } else if (captionDrag_) {
      dragNow_ = at;
      update();
    } else if (!editMode_ && view_.displayMode == 0 && moved_) {
      if (windowHandle()) windowHandle()->startSystemMove();
      pressed_ = false;
    } else if (!editMode_ && moved_ && pressed_) {
      const int page = GetPageAt(pressPoint_);
      if (page >= 0 && book.PictureItem(book.PageToItem(page))) {
        pressed_ = false;
        DragPictureOut(page);
      }
    }
    return;
  }
  // Plain move: the hand over pictures and contents pages.
  lastMoveTime_.restart();
  lastMovePoint_ = at;
  if (editMode_) return;
  bool hand = false;
  for (const QRect& r : lastPaint_.pictureRects) hand = hand || r.contains(at);
  if (!hand) {
    const int page = GetPageAt(at);
    const int k = book.contentsPages;
    hand = book.isPdf || book.isDjvu ||
           (k > 0 && page >= 0 && (book.isEpub ? page < k : page >= 1 && page <= k));
  }
  if (hand) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

void TReadForm::mouseReleaseEvent(QMouseEvent* e) {
  ebook& book = state_.book;
  const QPoint at = e->position().toPoint();
  if (e->button() == Qt::RightButton && stroking_) {
    stroking_ = false;
    stroke_.append(e->position());
    const Gesture g = RecognizeStroke(stroke_);
    if (g == Gesture::None || !moved_) {
      menuPage_ = GetPageAt(at);
      BuildContextMenu()->popup(e->globalPosition().toPoint());
    } else {
      GestureDone(int(g));
    }
    pressed_ = false;
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  if (selecting_) {
    selecting_ = false;
    UpdateSelectionFromDrag();
    update();
  } else if (captionDrag_) {
    captionDrag_ = false;
    const QRect box = QRect(dragStart_, at).normalized();
    update();
    if (box.width() > 0 && box.height() > 0) {
      const int page = GetPageAt(dragStart_);
      if (auto pic = book.PictureItem(book.PageToItem(page))) {
        // Relative to the picture page's top-left: the right page's origin
        // when the box starts nearer the right page.
        const QPoint origin = std::abs(dragStart_.x() - book.rightPageX) < std::abs(dragStart_.x() - book.leftTextX)
                                  ? QPoint(lastPaint_.paper.left() + lastPaint_.paper.width() / 2, lastPaint_.paper.top())
                                  : lastPaint_.paper.topLeft();
        pic->captionBox = box.translated(-origin);
        captionTarget_ = pic;
        captionEditor_->setGeometry(box);
        captionEditor_->setPlainText(pic->caption);
        captionEditor_->show();
        captionEditor_->setFocus();
        bookChanged_ = true;
      }
    }
  } else if (pressed_ && !moved_ && !editMode_) {
    FormClick(at);
  }
  pressed_ = false;
}

void TReadForm::FormClick(QPoint at) {
  ebook& book = state_.book;
  if (editMode_) return;
  const bool hand = cursor().shape() == Qt::PointingHandCursor;
  if (!hand) {
    if (!lastPaint_.progressBar.isEmpty() && lastPaint_.progressBar.contains(at)) {
      const int total = std::max(1, book.pageCount.load());
      Gotopage(int(qint64(at.x() - lastPaint_.progressBar.left()) * total / std::max(1, lastPaint_.paper.width())));
      return;
    }
    const QRect paper = lastPaint_.paper.adjusted(1, 1, -1, -1);
    if (!paper.contains(at)) return;
    const bool vertical = book.writingMode == 1;
    const bool firstZone = at.x() <= paper.left() + lastPaint_.paper.width() / 2;
    if (firstZone != vertical) PrevPageClick();
    else NextPageClick();
    return;
  }
  for (int i = 0; i < lastPaint_.pictureRects.size(); ++i) {
    if (!lastPaint_.pictureRects[i].contains(at)) continue;
    const int page = GetPageAt(at);
    if (auto view = BookCommand(QStringLiteral("ViewPicture"))) view(page);
    else if (auto pic = book.PictureItem(book.PageToItem(page))) OpenPicture(pic->picture);
    if (!book.singlePage && book.currentPage > 0 && book.currentPage % 2 == 1) book.currentPage -= 1;
    return;
  }
  ContentsClick(at);
}

namespace {

// Closes the full-screen picture on a click or a key.
class CloseOnInput : public QObject {
 public:
  explicit CloseOnInput(QDialog* d) : QObject(d), dialog_(d) {}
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

void TReadForm::OpenPicture(const QImage& picture) {
  if (picture.isNull()) return;
  view_.paintSuspended = true;
  repaint();
  QDialog viewer(this, Qt::FramelessWindowHint);
  viewer.setStyleSheet(QStringLiteral("background:black"));
  auto* layout = new QVBoxLayout(&viewer);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(&viewer);
  label->setAlignment(Qt::AlignCenter);
  const QSize screen = this->screen() ? this->screen()->size() : size();
  const bool fits = picture.width() <= screen.width() && picture.height() <= screen.height();
  label->setPixmap(QPixmap::fromImage(fits ? picture : picture.scaled(screen, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  layout->addWidget(label);
  auto* closer = new CloseOnInput(&viewer);
  viewer.installEventFilter(closer);
  label->installEventFilter(closer);
  viewer.setWindowState(Qt::WindowFullScreen);
  viewer.exec();
  view_.paintSuspended = false;
  update();
}

void TReadForm::DragPictureOut(int page) {
  auto pic = state_.book.PictureItem(state_.book.PageToItem(page));
  if (!pic || pic->picture.isNull()) return;
  // A private folder per drag: nothing with a fixed name in the shared
  // temporary folder.
  dragFolder_ = std::make_unique<QTemporaryDir>();
  if (!dragFolder_->isValid()) return;
  const QString path = dragFolder_->filePath(QStringLiteral("image.jpg"));
  if (!pic->picture.save(path, "JPG")) return;
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(path)});
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction);
}

void TReadForm::ContentsClick(QPoint at) {
  ebook& book = state_.book;
  if (book.currentPage < 0) return;
  auto hit = HitTestText(book, lastPaint_, renderer_.Measurer(), at);
  if (!hit) return;
  if (!book.isEpub && book.singlePage && hit->page == 0) return;
  const auto seg = lastPaint_.text[hit->slot].segment;
  if (!seg) return;
  int line = hit->line;
  while (line > 0 && seg->GetObject(line) == 0) --line;  // each entry is one paragraph
  // Other books have a title page before the contents.
  const int shift = book.isEpub ? 0 : std::max(1, book.linesPerPage.load());
  const int d = book.isEpub ? 1 : 3;
  int i = 0;
  for (int k = d; k < line - shift; ++k)
    if (seg->GetObject(k + shift) != 0) ++i;
  if (line - shift < d || i >= book.contents.size()) return;
  int target;
  if (book.isEpub) {
    target = book.contents[i].second;
    if (target == 0 && i > 0) target = book.contents[i - 1].second;
  } else {
    target = book.contentsPages + 1;
    for (int k = 0; k < i; ++k) target += book.contents[k].second;
  }
  Gotopage(target + 1);
}

bool TReadForm::event(QEvent* e) {
  if (e->type() == QEvent::Gesture) {
    auto* ge = static_cast<QGestureEvent*>(e);
    if (auto* swipe = static_cast<QSwipeGesture*>(ge->gesture(Qt::SwipeGesture))) {
      if (swipe->state() == Qt::GestureFinished) {
        if (swipe->horizontalDirection() == QSwipeGesture::Left) GestureDone(int(Gesture::Left));
        else if (swipe->horizontalDirection() == QSwipeGesture::Right) GestureDone(int(Gesture::Right));
      }
      ge->accept(swipe);
      return true;
    }
  }
  return QMainWindow::event(e);
}

void TReadForm::GestureDone(int gesture) {
  const bool vertical = state_.book.writingMode == 1;
  switch (Gesture(gesture)) {
    case Gesture::Left: vertical ? PrevPageClick() : NextPageClick(); break;
    case Gesture::Right: vertical ? NextPageClick() : PrevPageClick(); break;
    case Gesture::Triangle: close(); break;
    case Gesture::Circle:
      if (QAction* a = Action(QStringLiteral("BookInfo"))) a->trigger();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Window

void TReadForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!displayModeApplied_) {
    displayModeApplied_ = true;
    displayModePending_ = true;
    // The stored display mode takes the window over once it exists.
    QTimer::singleShot(0, this, [this] {
      SetDisplayMode(view_.displayMode);
      displayModePending_ = false;
      update();
    });
  }
}

void TReadForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // The drawing origins follow the window at once (the page thread reads
  // only the line length, which this leaves alone).
  const ebook& book = state_.book;
  ComputeGeometryForWindow();
  // A new text area is a new layout, once the resizing settles; a window
  // that only moved its paper keeps its lines.
  if (book.ItemCount() > 0 && QSize(book.textWidth, book.textHeight) != laidOutFor_) relayoutTimer_->start();
}

void TReadForm::closeEvent(QCloseEvent* e) {
  StopPagination();
  SyncModified();
  if (state_.book.ItemCount() > 0 && !bookIO_->CloseBook(quitWithoutQuestions_)) {
    e->ignore();
    return;
  }
  bookChanged_ = false;
  QMainWindow::closeEvent(e);
}

// ---------------------------------------------------------------------------
// The settings dialog's and the book's view hooks

QImage TReadForm::LoadPicture(const QString& file, const QImage& fallback) const {
  if (file.isEmpty()) return fallback;
  const QImage picture(file);
  return picture.isNull() ? fallback : picture;
}

ViewHooks TReadForm::SettingsHooks() {
  ViewHooks h;
  h.repaint = [this] { update(); };
  // The global pictures replace the fall-backs; a book with its own keeps it.
  h.paper = [this](const QString& file) {
    defaultPaper_ = LoadPicture(file, QImage::fromData(ReadResource(QStringLiteral("paper"))));
    if (!state_.book.ownPaper) view_.paper = defaultPaper_;
  };
  h.wallpaper = [this](const QString& file) {
    defaultWallpaper_ = LoadPicture(file, QImage::fromData(ReadResource(QStringLiteral("wallpaper"))));
    if (!state_.book.ownWallpaper) view_.wallpaper = defaultWallpaper_;
  };
  h.wallpaperColor = [this](const QColor& c) { view_.wallpaperColor = c; };
  h.relayout = [this] {
    const SettingsStore& s = state_.settings;
    if (!state_.book.ownPaper) view_.paperMode = s.IntValue(QStringLiteral("gpapermode"), 0, 0, 2);
    if (!state_.book.ownWallpaper) view_.wallpaperMode = s.IntValue(QStringLiteral("gwallpapermode"), 0, 0, 2);
    view_.antiAliased = s.IntValue(QStringLiteral("AAFont"), 1) == 1;
    view_.middleLineStyle = s.IntValue(QStringLiteral("DrawMiddleLine"), 1, 0, 2);
    view_.fontColor = ColorFromSetting(s, QStringLiteral("FontColor"), QColor(Qt::black));
    if (QAction* a = Action(QStringLiteral("FlipSound"))) a->setChecked(s.BoolValue(QStringLiteral("FlipSound")));
    if (QAction* a = Action(QStringLiteral("AntiAliasedFont"))) a->setChecked(view_.antiAliased);
    const QFont font = ReaderFontFromSettings(s);
    if (font != readerFont_) {
      readerFont_ = font;
      view_.readerFont = font;
      renderer_.SetFont(font);
    }
    Relayout();
  };
  return h;
}

ViewHooks TReadForm::BookViewHooks() {
  ViewHooks h;
  h.repaint = [this] { update(); };
  h.relayout = [this] {
    view_.paperMode = state_.book.ownPaper ? 1 : state_.settings.IntValue(QStringLiteral("gpapermode"), 0, 0, 2);
    bookChanged_ = true;
    RelayoutIfGeometryChanged();
  };
  // The book's own pictures travel with it into its container.
  h.paper = [this](const QString& file) {
    QFile f(file);
    bookIO_->paperBytes = !file.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    view_.paper = LoadPicture(file, defaultPaper_);
    if (!state_.book.ownPaper || QImage::fromData(bookIO_->paperBytes).isNull()) bookIO_->paperBytes.clear();
  };
  h.wallpaper = [this](const QString& file) {
    QFile f(file);
    bookIO_->wallpaperBytes = !file.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    view_.wallpaper = LoadPicture(file, defaultWallpaper_);
    view_.wallpaperMode = file.isEmpty() ? state_.settings.IntValue(QStringLiteral("gwallpapermode"), 0, 0, 2) : 1;
    // A preview in the picture dialog is no choice yet.
    if (!state_.book.ownWallpaper || QImage::fromData(bookIO_->wallpaperBytes).isNull())
      bookIO_->wallpaperBytes.clear();
    else
      bookChanged_ = true;
  };
  h.wallpaperColor = [this](const QColor& c) { view_.wallpaperColor = c; };
  return h;
}

// ---------------------------------------------------------------------------
// Notifications of the command modules

void TReadForm::NotifyPageShown() {
  const int page = state_.book.currentPage;
  if (page == pageShownLast_) return;
  pageShownLast_ = page;
  for (const auto& fn : pageShown_) fn(page);
}

void TReadForm::MarkBookSaved() {
  bookChanged_ = false;
  bookIO_->modified = false;
}

void TReadForm::UpdateGeometry() {
  ComputeGeometryForWindow();
  update();
}

bool TReadForm::StartNewBook() {
  StopPagination();
  SetEditMode(false);
  SyncModified();
  if (state_.book.ItemCount() > 0 && !bookIO_->CloseBook(quitWithoutQuestions_)) return false;
  bookChanged_ = false;
  bookIO_->RestoreGlobalSettings();
  view_.paper = defaultPaper_;
  view_.wallpaper = defaultWallpaper_;
  bookIO_->NewBook();
  return true;
}

}  // namespace pelko
