/*
 * Runs the reader window. It builds the window's state in Impl, lets the command modules register
 * their actions, then draws each spread into an offscreen page buffer and copies the exposed part
 * to the screen. Page moves, selection and display modes change the shared book in AppState and
 * ask for a repaint. Keys, mouse, gestures and input-method events go to the ReaderInput and
 * ReaderEditing helpers. Three timers tie things together: one lays the book out again once
 * resizing settles, one repaints while pagination runs, and one drives the page curl. Closing the
 * window or starting a new book stops pagination before BookIO asks its save questions.
 */
#include "view/ui/ReadForm.h"

#include <QAction>
#include <QBuffer>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSoundEffect>
#include <QTextEdit>
#include <QTimer>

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
#include "view/ui/ReadFormImpl.h"

namespace pelko {

namespace {

// A worker's status ("downloading " + address) in the interface language.
QString ShownStatusText(const QString& status) {
  static const QString kDownloading = QStringLiteral("downloading ");
  // Only the prefix is translated and the rest is appended unchanged. For example, "downloading X"
  // becomes Translate("downloading ") followed by "X". Any other status is translated whole.
  if (status.startsWith(kDownloading)) return Translate("downloading ") + status.mid(kDownloading.size());
  return Translate(status);
}

}  // namespace

ReadForm::ReadForm(AppState& state, UserPrompt& prompt, QWidget* parent)
    : QMainWindow(parent), d(std::make_unique<Impl>(state, prompt)) {
  d->pollTimer_ = new QTimer(this);
  d->animationTimer_ = new QTimer(this);
  // Both helpers get the window and Impl by reference, so they share the state that paintEvent and
  // the page commands use.
  d->input = std::make_unique<ReaderInput>(*this, *d);
  d->editing = std::make_unique<ReaderEditing>(*this, *d);
  setObjectName(QStringLiteral("TReadForm"));
  setWindowTitle(Translate("澄鉴读书"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  setContextMenuPolicy(Qt::PreventContextMenu);  // the right button also draws gestures
  grabGesture(Qt::SwipeGesture);

  d->view_ = ViewSettingsFromSettings(d->state_.settings);
  d->view_.shiftPunctuation = d->state_.shiftVerticalPunctuation;
  // The lambda reads showTraditional on every call, so switching scripts takes effect at the next
  // paint without rebuilding the view settings.
  d->view_.displayConversion = [this](const QString& text) { return DisplayText(text, d->state_.showTraditional); };
  d->readerFont_ = d->view_.readerFont;
  // The defaults are kept apart from the shown pictures, so a book without its own paper or
  // wallpaper can fall back to them.
  d->defaultPaper_ = d->view_.paper;
  d->defaultWallpaper_ = d->view_.wallpaper;
  d->renderer_.SetFont(d->readerFont_);
  d->state_.settings.SetWindowFont(d->readerFont_.family(), d->readerFont_.pointSize());
  d->bookIO_ = std::make_unique<BookIO>(d->state_.book, d->state_.settings, d->prompt_);
  d->bookIO_->executable = d->state_.executable;
  d->bookIO_->hooks.translate = [](const char* key) { return Translate(key); };
  // A new book, or book information that changes the page layout.
  d->bookIO_->hooks.relayout = [this] { Relayout(); };
  d->bookIO_->hooks.setPaper = [this](const QByteArray& bytes) {
    // Bytes that do not decode, empty ones included, give a null image, and then the default paper
    // is shown again.
    const QImage own = QImage::fromData(bytes);
    d->view_.paper = own.isNull() ? d->defaultPaper_ : own;
  };
  d->bookIO_->hooks.setWallpaper = [this](const QByteArray& bytes) {
    const QImage own = QImage::fromData(bytes);
    d->view_.wallpaper = own.isNull() ? d->defaultWallpaper_ : own;
  };

  RegisterCommandModules();
  // Stored shortcuts must come after registration, because Action finds only names that a module
  // has already added. Stored keys therefore replace the ones the modules chose.
  ApplyStoredShortcuts();

  // The reading area starts at the size pelko-cli paginates for by
  // default, so that both agree on the page count.
  resize(kDefaultReadingArea);
  d->relayoutTimer_ = new QTimer(this);
  // Every resize restarts this single-shot timer, so the layout runs only after 300 ms pass
  // without another resize.
  d->relayoutTimer_->setSingleShot(true);
  d->relayoutTimer_->setInterval(300);
  connect(d->relayoutTimer_, &QTimer::timeout, this, [this] {
    // A book still being read from a text source is laid out again from
    // what is in memory and read on; other sources finish first.
    if (d->state_.book.paginating && !(d->pageThread_ && d->pageThread_->Restartable())) {
      // The timer is re-armed, so the geometry is checked again every 300 ms until pagination ends
      // or can be restarted.
      d->relayoutTimer_->start();
      return;
    }
    RelayoutIfGeometryChanged();
  });
  d->pollTimer_->setInterval(100);
  connect(d->pollTimer_, &QTimer::timeout, this, [this] {
    update();
    // The timer stops itself on the first tick after pagination ends, and that tick still repaints
    // once.
    if (!d->state_.book.paginating) d->pollTimer_->stop();
  });
  d->animationTimer_->setInterval(120);
  // paintEvent starts this timer while the page curl runs and stops it afterwards, so the curl
  // advances about every 120 ms.
  connect(d->animationTimer_, &QTimer::timeout, this, [this] { update(); });

  // Two labels match the two animated pictures that UpdateAnimatedPictures handles. They let mouse
  // events through, so clicks on a picture still reach the window.
  for (int i = 0; i < 2; ++i) {
    d->animated_[i] = new QLabel(this);
    d->animated_[i]->hide();
    d->animated_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  d->captionEditor_ = new QTextEdit(this);
  d->captionEditor_->hide();
  connect(d->captionEditor_, &QTextEdit::textChanged, this, [this] {
    // Each edit is copied straight into the target's caption and marks the book changed. Without a
    // target, typing changes nothing.
    if (d->captionTarget_) {
      d->captionTarget_->caption = d->captionEditor_->toPlainText();
      d->bookChanged_ = true;
    }
  });
}

// Stopping here ends the page thread before Impl, which owns it, is destroyed.
ReadForm::~ReadForm() { StopPagination(); }

void ReadForm::StopPagination() {
  // The web book's stop hook runs even when there is no page thread. The paginating flag is
  // cleared only after a thread has been terminated and waited for.
  if (d->webBook_.stop) d->webBook_.stop();
  if (!d->pageThread_) return;
  d->pageThread_->Terminate();
  d->pageThread_->Wait();
  d->pageThread_.reset();
  d->state_.book.paginating = false;
}

bool ReadForm::SinglePageMode() const { return d->state_.book.singlePage; }
BookIO& ReadForm::Books() { return *d->bookIO_; }
const QFont& ReadForm::ReaderFont() const { return d->readerFont_; }
int ReadForm::DisplayMode() const { return d->view_.displayMode; }
QAction* ReadForm::Action(const QString& name) const { return d->actions_.value(name); }
const PaintResult& ReadForm::LastPaint() const { return d->lastPaint_; }
const QImage& ReadForm::PageBuffer() const { return d->pageBuffer_; }
ViewSettings& ReadForm::View() { return d->view_; }
bool ReadForm::EditMode() const { return d->editMode_; }
Caret ReadForm::CaretPosition() const { return d->caret_; }
bool ReadForm::BookChanged() const { return d->bookChanged_; }
void ReadForm::MarkBookChanged() { d->bookChanged_ = true; }
bool ReadForm::QuitWithoutQuestions() const { return d->quitWithoutQuestions_; }
AppState& ReadForm::State() { return d->state_; }
UserPrompt& ReadForm::Prompt() { return d->prompt_; }
std::function<void(int)> ReadForm::BookCommand(const QString& actionName) const {
  // An unknown name gives an empty function.
  return d->bookCommands_.value(actionName);
}
void ReadForm::SetDocumentOpener(std::function<bool(const QString&)> opener) { d->documentOpener_ = std::move(opener); }
void ReadForm::SetWebBookHooks(WebBookHooks hooks) { d->webBook_ = std::move(hooks); }
// Callbacks accumulate in order and are never removed.
void ReadForm::OnPageShown(std::function<void(int)> fn) { d->pageShown_.push_back(std::move(fn)); }
void ReadForm::OnBookOpened(std::function<void()> fn) { d->bookOpened_.push_back(std::move(fn)); }
void ReadForm::OnMenuAboutToShow(std::function<void()> fn) { d->menuAboutToShow_.push_back(std::move(fn)); }
void ReadForm::OnPaintOverlay(std::function<void(QPainter&)> fn) { d->paintOverlays_.push_back(std::move(fn)); }

// ---------------------------------------------------------------------------
// Input: keys, mouse, wheel and gestures go to ReaderInput, edit mode to
// ReaderEditing.

void ReadForm::keyPressEvent(QKeyEvent* e) {
  // Keys that ReaderInput does not take go on to QMainWindow's default handling.
  if (!d->input->KeyPress(e)) QMainWindow::keyPressEvent(e);
}
void ReadForm::wheelEvent(QWheelEvent* e) { d->input->Wheel(e); }
void ReadForm::mousePressEvent(QMouseEvent* e) { d->input->MousePress(e); }
void ReadForm::mouseMoveEvent(QMouseEvent* e) { d->input->MouseMove(e); }
void ReadForm::mouseReleaseEvent(QMouseEvent* e) { d->input->MouseRelease(e); }

bool ReadForm::event(QEvent* e) {
  // Events also arrive while the window's state is being torn down.
  if (d && d->input && d->input->HandleGesture(e)) return true;
  return QMainWindow::event(e);
}

void ReadForm::inputMethodEvent(QInputMethodEvent* e) { d->editing->InputMethod(e); }

QVariant ReadForm::inputMethodQuery(Qt::InputMethodQuery query) const {
  // An invalid answer from the editing helper falls back to QMainWindow's own answer.
  const QVariant v = d && d->editing ? d->editing->InputMethodQuery(query) : QVariant();
  return v.isValid() ? v : QMainWindow::inputMethodQuery(query);
}

void ReadForm::SetEditMode(bool on) { d->editing->SetEditMode(on); }
void ReadForm::ApplyEdit(EditCommand command) { d->editing->ApplyEdit(command); }
void ReadForm::TypeCharacter(QChar c, bool) { d->editing->TypeCharacter(c); }
void ReadForm::PlaceCaretAt(Caret c) { d->editing->PlaceCaretAt(c); }
void ReadForm::CopySelection() { d->editing->CopySelection(); }
void ReadForm::PasteClipboard() { d->editing->PasteClipboard(); }

// ---------------------------------------------------------------------------
// Page commands

void ReadForm::ApplyPageMove(PageCommand command, int arg) {
  ebook& book = d->state_.book;
  const PageMove move = ApplyPageCommand(PageStateOf(book), command, arg);
  book.currentPage = move.current;
  // Resetting the counter replays the curl animation from its start.
  if (move.startCurl) d->curl_.counter = 0;
  // Goto turns the page silently. Every other page command plays the flip sound.
  if (command != PageCommand::Goto) PlayFlipSound();
  if (d->editMode_) {
    if (move.current >= 0) {
      const int index = book.PageToItem(move.current);
      if (auto seg = book.TextItem(index)) {
        d->caretSegment_ = seg;
        book.currentTextItem = seg;
        // In edit mode the caret moves to the first line of the new page. For example, with
        // currentPage 12, 10 pages before the item and 30 lines per page, the caret goes to line
        // (12 − 10) × 30 = 60, character 0, then Clamp fits it into the segment. std::max keeps
        // the count at least 1 when linesPerPage is 0.
        d->caret_ = TextEdit::Clamp(*seg, {(move.current - book.PagesBefore(index)) * std::max(1, book.linesPerPage.load()), 0});
      }
    }
  }
  update();
}

void ReadForm::NextPageClick() { ApplyPageMove(PageCommand::Next); }
void ReadForm::PrevPageClick() { ApplyPageMove(PageCommand::Prev); }
void ReadForm::FirstPageClick() { ApplyPageMove(PageCommand::First); }
void ReadForm::LastPageClick() { ApplyPageMove(PageCommand::Last); }

void ReadForm::Next10PageClick() {
  // In edit mode the ten-page keys move the caret by a page instead of turning pages.
  if (d->editMode_) return ApplyEdit(EditCommand::PageDown);
  ApplyPageMove(PageCommand::Forward10);
}

void ReadForm::Prev10PageClick() {
  if (d->editMode_) return ApplyEdit(EditCommand::PageUp);
  ApplyPageMove(PageCommand::Back10);
}

void ReadForm::Gotopage(int n) {
  ebook& book = d->state_.book;
  const PageMove move = ApplyPageCommand(PageStateOf(book), PageCommand::Goto, n);
  // Unlike ApplyPageMove, this plays no sound, starts no curl and leaves the caret alone. It
  // repaints only when the page really changed.
  if (move.changed) {
    book.currentPage = move.current;
    update();
  }
}

void ReadForm::PlayFlipSound() {
  QAction* a = Action(QStringLiteral("FlipSound"));
  // No sound plays unless the FlipSound action exists and is checked.
  if (!a || !a->isChecked()) return;
  // Loaded on the first page turn that plays one: the multimedia sample
  // cache deadlocks at exit when the process ends while a sound is still
  // loading, which a window that never plays one (a screenshot, a quick
  // look) would otherwise risk every time.
  if (!d->sounds_[0]) {
    for (int i = 0; i < 3; ++i) {
      d->sounds_[i] = new QSoundEffect(this);
      d->sounds_[i]->setSource(QUrl(QStringLiteral("qrc:/pelko/page%1").arg(i)));
    }
  }
  // bounded(3) gives 0, 1 or 2, so one of the three samples page0 to page2 plays at random.
  d->sounds_[QRandomGenerator::global()->bounded(3)]->play();  // asynchronous; queued while loading
}

void ReadForm::SetSelection(int line, int position, int length) {
  ebook& book = d->state_.book;
  // The call is ignored without a current text segment or when the line is outside it.
  if (!book.currentTextItem || line < 0 || line >= book.currentTextItem->Count()) return;
  book.selection.active = length > 0;
  book.selection.firstLine = book.selection.lastLine = line;
  // Positions are 1-based. For example, position 5 with length 3 gives firstChar 4 and lastChar 7.
  // A length of 0 or less stores an empty, inactive selection.
  book.selection.firstChar = std::max(0, position - 1);
  book.selection.lastChar = book.selection.firstChar + std::max(0, length);
  book.selection.segment.reset();
  update();
}

int ReadForm::GetPageAt(QPoint p) const {
  const ebook& book = d->state_.book;
  const QRect paper = d->lastPaint_.paper;
  // -3 means outside the paper and -1 means there is no current page. In single-page mode the
  // answer is the current page itself.
  if (!paper.contains(p)) return -3;
  if (book.currentPage < 0) return -1;
  if (book.singlePage) return book.currentPage;
  const bool left = p.x() <= paper.left() + paper.width() / 2;
  const bool rtl = book.writingMode == 1 && book.script != 3;
  // On a spread the left half is currentPage and the right half is the next page. When writingMode
  // is 1 and script is not 3, the halves swap. For example, with currentPage 4, a right-half click
  // gives 5, or -3 when 5 is not below DisplayPageCount.
  const int page = book.currentPage + ((left != rtl) ? 0 : 1);
  return page < book.DisplayPageCount() ? page : -3;
}

// The cursor position is read at the moment of the call, not from the last mouse event.
int ReadForm::getpage() const { return GetPageAt(mapFromGlobal(QCursor::pos())); }

// ---------------------------------------------------------------------------
// Display and layout commands

void ReadForm::TakeDisplayModeSize() {
  // Once the window is shown, SetDisplayMode decides its size instead.
  if (isVisible()) return;
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // The size the stored display mode gives the window once shown, so that
  // the first layout is already the one that stays.
  switch (d->view_.displayMode) {
    // Mode 1 takes the whole screen. Mode 2 takes the screen's available area, which leaves out
    // task bars. Mode 0 keeps the current size.
    case 1: resize(s->geometry().size()); break;
    case 2: resize(s->availableGeometry().size()); break;
    default: break;
  }
}

void ReadForm::SetDisplayMode(int mode) {
  // Out-of-range modes are clamped, so 5 becomes 2 and -1 becomes 0.
  d->view_.displayMode = std::clamp(mode, 0, 2);
  const bool visible = isVisible();
  if (d->view_.displayMode == 0) {
    // Changing the window flags of a visible widget hides it, so the window is shown again only if
    // it was visible. A window not yet shown gets its mode when showEvent runs.
    setWindowFlag(Qt::FramelessWindowHint, true);
    if (visible) showNormal();
  } else {
    // Only mode 0 shapes the window with a mask in paintEvent, so the other modes remove it.
    clearMask();
    setWindowFlag(Qt::FramelessWindowHint, false);
    if (visible) {
      if (d->view_.displayMode == 1) showFullScreen();
      else showMaximized();
    }
  }
  ComputeGeometryForWindow();
  update();
}

// ---------------------------------------------------------------------------
// Menus and shortcuts

QAction* ReadForm::AddAction(const QString& name, const char* caption, const QKeySequence& key,
                              std::function<void()> fn, bool checkable) {
  QAction* a = d->actions_.value(name);
  if (a) {
    // A feature module takes over the placeholder of its command.
    a->disconnect(this);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setText(Translate(caption));
  } else {
    a = new QAction(Translate(caption), this);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    // The action is added to the window, so its shortcut works while the window has focus, even
    // though it is never in a menu bar.
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    d->actions_.insert(name, a);
  }
  a->setCheckable(checkable);
  // An action without a function stays in the menus, disabled.
  a->setEnabled(bool(fn));
  if (fn) connect(a, &QAction::triggered, this, [fn] { fn(); });
  return a;
}

void ReadForm::RegisterCommandModules() {
  d->modules_ = MakeReaderCommandModules();
  for (auto& module : d->modules_) module->Register(*this);
}

void ReadForm::AddCommandModule(std::unique_ptr<ReaderCommandModule> module) {
  module->Register(*this);
  d->modules_.push_back(std::move(module));
  // Shortcuts are applied again, so stored keys win over those the new module just set.
  ApplyStoredShortcuts();
}

void ReadForm::AddToMenu(ReaderMenu menu, const QString& name) {
  // A name that is already in the fixed layout or already added is not appended twice.
  if (!ReaderMenuLayout(menu).contains(name) && !d->menuAdditions_[menu].contains(name)) d->menuAdditions_[menu].append(name);
}

int ReadForm::TakeMenuPage() {
  // The page stored for the open menu wins. Without one, the page under the cursor is used. Either
  // way the stored page is cleared, so it is used only once.
  const int page = d->menuPage_.value_or(getpage());
  d->menuPage_.reset();
  return page;
}

void ReadForm::SetBookCommand(const QString& actionName, std::function<void(int)> command) {
  d->bookCommands_.insert(actionName, command);
  // An empty command disables the menu item again.
  if (QAction* a = Action(actionName)) a->setEnabled(bool(command));
}

QMenu* ReadForm::BuildContextMenu() {
  // The about-to-show callbacks run before the actions are collected, so they can change checked
  // or enabled states first.
  for (const auto& fn : d->menuAboutToShow_) fn();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The menu hides before its action runs; forget the page afterwards.
  connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { d->menuPage_.reset(); }); });
  auto fill = [&](QMenu* m, ReaderMenu which) {
    for (const QString& n : ReaderMenuLayout(which) + d->menuAdditions_.value(which)) {
      // Empty names become separators. Names without an action are skipped silently. Added names
      // follow the fixed layout of each menu.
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

void ReadForm::ApplyStoredShortcuts() {
  const auto stored = ShortcutsFromSettings(d->state_.settings);
  for (auto it = stored.begin(); it != stored.end(); ++it)
    if (QAction* a = Action(it.key())) a->setShortcut(it.value());
}

// ---------------------------------------------------------------------------
// Painting

void ReadForm::paintEvent(QPaintEvent* e) {
  ebook& book = d->state_.book;
  const qreal dpr = 1.0;
  // The buffer is recreated only when the window size changes. The DPI is converted to dots per
  // meter: 96 dpi / 0.0254 gives 3779.
  if (d->pageBuffer_.size() != size()) {
    d->pageBuffer_ = MakePageBuffer(size());
    d->pageBuffer_.setDotsPerMeterX(int(logicalDpiX() / 0.0254));
    d->pageBuffer_.setDotsPerMeterY(int(logicalDpiY() / 0.0254));
    d->pageBuffer_.setDevicePixelRatio(dpr);
  }
  d->view_.tibetanSutra = !book.category.isEmpty() && book.category == Translate("藏文经书");
  d->view_.statusText = ShownStatusText(book.StatusText());
  {
    // The buffer's painter lives in its own scope, so it has finished before the buffer is copied
    // to the window.
    QPainter p(&d->pageBuffer_);
    try {
      d->renderer_.Paint(p, book, size(), d->view_, d->lastPaint_, &d->curl_);
    } catch (...) {
      // Whatever failed, the buffer still goes to the window.
    }
  }
  QPainter w(this);
  // Only the exposed rectangle is copied. Everything else on screen stays as it was.
  w.drawImage(e->rect(), d->pageBuffer_, e->rect());
  // In mode 0 the window takes the shape of the drawn pages.
  if (d->view_.displayMode == 0 && !d->lastPaint_.windowShape.isEmpty())
    setMask(QRegion(d->lastPaint_.windowShape.toFillPolygon().toPolygon()));
  if (d->lastPaint_.curlRunning) {
    if (!d->animationTimer_->isActive()) d->animationTimer_->start();
  } else {
    d->animationTimer_->stop();
  }
  UpdateAnimatedPictures();
  if (d->editMode_ && hasFocus()) {
    if (auto r = CaretRect(book, d->lastPaint_, d->renderer_.Measurer(), d->caret_)) {
      // A caret rectangle at most 1 pixel wide is drawn as a 2-pixel-wide bar. A wider one is
      // drawn as a 2-pixel-high bar.
      w.fillRect(r->width() <= 1 ? QRect(r->left(), r->top(), 2, r->height()) : QRect(r->left(), r->top(), r->width(), 2),
                 d->view_.fontColor);
    }
  }
  if (d->captionDrag_) {
    // Drawing the drag rectangle in XOR mode keeps it visible on any background. The normal mode
    // is restored for the overlays.
    w.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    w.setPen(QPen(Qt::red, 2));
    w.drawRect(QRect(d->dragStart_, d->dragNow_).normalized());
    w.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  for (const auto& overlay : d->paintOverlays_) {
    // save and restore keep one overlay's pen, brush or transform from leaking into the next.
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
  const bool settled = !d->displayModePending_ && !d->relayoutTimer_->isActive();
  if (settled && SpreadComplete()) emit PageDrawn();
}

void ReadForm::UpdateAnimatedPictures() {
  for (int i = 0; i < 2; ++i) {
    if (i < d->lastPaint_.animated.size()) {
      const auto& a = d->lastPaint_.animated[i];
      // Each movie is tagged with the address of the picture it plays. A new movie is built only
      // when that picture changes, so a GIF keeps running across repaints.
      if (!d->movies_[i] || d->movies_[i]->property("picture").value<quintptr>() != quintptr(a.picture.get())) {
        delete d->movies_[i];
        // The buffer is parented to the label, and the movie reads the GIF data from it.
        auto* buffer = new QBuffer(d->animated_[i]);
        buffer->setData(a.picture->encoded);
        d->movies_[i] = new QMovie(buffer, "gif", d->animated_[i]);
        d->movies_[i]->setProperty("picture", QVariant::fromValue(quintptr(a.picture.get())));
        // The movie is scaled to the rectangle the renderer reserved. The label is moved there on
        // every paint.
        d->movies_[i]->setScaledSize(a.rect.size());
        d->animated_[i]->setMovie(d->movies_[i]);
        d->movies_[i]->start();
      }
      d->animated_[i]->setGeometry(a.rect);
      d->animated_[i]->show();
    } else if (d->animated_[i]->isVisible()) {
      // Unused slots are hidden and their movies stopped, but the movies are kept.
      d->animated_[i]->hide();
      if (d->movies_[i]) d->movies_[i]->stop();
    }
  }
}

// ---------------------------------------------------------------------------
// Keyboard

// ---------------------------------------------------------------------------
// Window

void ReadForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Only the first show applies the stored mode. displayModePending_ keeps paintEvent from
  // emitting PageDrawn until the deferred call has run.
  if (!d->displayModeApplied_) {
    d->displayModeApplied_ = true;
    d->displayModePending_ = true;
    // The stored display mode takes the window over once it exists.
    QTimer::singleShot(0, this, [this] {
      SetDisplayMode(d->view_.displayMode);
      d->displayModePending_ = false;
      update();
    });
  }
}

void ReadForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // The drawing origins follow the window at once (the page thread reads
  // only the line length, which this leaves alone).
  const ebook& book = d->state_.book;
  // The geometry is recomputed on every resize event. A new layout is scheduled only when a book
  // is loaded and the text area differs from the one it was laid out for.
  ComputeGeometryForWindow();
  // A new text area is a new layout, once the resizing settles; a window
  // that only moved its paper keeps its lines.
  if (book.ItemCount() > 0 && QSize(book.textWidth, book.textHeight) != d->laidOutFor_) d->relayoutTimer_->start();
}

void ReadForm::closeEvent(QCloseEvent* e) {
  // Pagination stops before CloseBook, so the book is not changing while its save questions run.
  StopPagination();
  SyncModified();
  if (d->state_.book.ItemCount() > 0 && !d->bookIO_->CloseBook(d->quitWithoutQuestions_)) {
    // A refused close leaves the window open with its book and changed flag intact.
    e->ignore();
    return;
  }
  d->bookChanged_ = false;
  QMainWindow::closeEvent(e);
}

// ---------------------------------------------------------------------------
// The settings dialog's and the book's view hooks

QImage ReadForm::LoadPicture(const QString& file, const QImage& fallback) const {
  // An empty name or an unreadable file gives the fallback.
  if (file.isEmpty()) return fallback;
  const QImage picture(file);
  return picture.isNull() ? fallback : picture;
}

ViewHooks ReadForm::SettingsHooks() {
  ViewHooks h;
  h.repaint = [this] { update(); };
  // The global pictures replace the fall-backs; a book with its own keeps it.
  h.paper = [this](const QString& file) {
    d->defaultPaper_ = LoadPicture(file, QImage::fromData(ReadResource(QStringLiteral("paper"))));
    // A book with its own paper keeps it, and only the default changes.
    if (!d->state_.book.ownPaper) d->view_.paper = d->defaultPaper_;
  };
  h.wallpaper = [this](const QString& file) {
    d->defaultWallpaper_ = LoadPicture(file, QImage::fromData(ReadResource(QStringLiteral("wallpaper"))));
    if (!d->state_.book.ownWallpaper) d->view_.wallpaper = d->defaultWallpaper_;
  };
  h.wallpaperColor = [this](const QColor& c) { d->view_.wallpaperColor = c; };
  h.relayout = [this] {
    const SettingsStore& s = d->state_.settings;
    if (!d->state_.book.ownPaper) d->view_.paperMode = s.IntValue(QStringLiteral("gpapermode"), 0, 0, 2);
    if (!d->state_.book.ownWallpaper) d->view_.wallpaperMode = s.IntValue(QStringLiteral("gwallpapermode"), 0, 0, 2);
    d->view_.antiAliased = s.IntValue(QStringLiteral("AAFont"), 1) == 1;
    d->view_.middleLineStyle = s.IntValue(QStringLiteral("DrawMiddleLine"), 1, 0, 2);
    d->view_.fontColor = ColorFromSetting(s, QStringLiteral("FontColor"), QColor(Qt::black));
    if (QAction* a = Action(QStringLiteral("FlipSound"))) a->setChecked(s.BoolValue(QStringLiteral("FlipSound")));
    if (QAction* a = Action(QStringLiteral("AntiAliasedFont"))) a->setChecked(d->view_.antiAliased);
    const QFont font = ReaderFontFromSettings(s);
    // The renderer's font is replaced only when the stored font differs. Relayout below runs in
    // every case.
    if (font != d->readerFont_) {
      d->readerFont_ = font;
      d->view_.readerFont = font;
      d->renderer_.SetFont(font);
    }
    Relayout();
  };
  return h;
}

ViewHooks ReadForm::BookViewHooks() {
  ViewHooks h;
  h.repaint = [this] { update(); };
  h.relayout = [this] {
    // A book with its own paper uses paper mode 1. Otherwise the global mode applies.
    d->view_.paperMode = d->state_.book.ownPaper ? 1 : d->state_.settings.IntValue(QStringLiteral("gpapermode"), 0, 0, 2);
    d->bookChanged_ = true;
    RelayoutIfGeometryChanged();
  };
  // The book's own pictures travel with it into its container.
  h.paper = [this](const QString& file) {
    QFile f(file);
    // The file's bytes go into BookIO so that saving can store them. They are kept only when the
    // book has its own paper and they decode as an image.
    d->bookIO_->paperBytes = !file.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    d->view_.paper = LoadPicture(file, d->defaultPaper_);
    if (!d->state_.book.ownPaper || QImage::fromData(d->bookIO_->paperBytes).isNull()) d->bookIO_->paperBytes.clear();
  };
  h.wallpaper = [this](const QString& file) {
    QFile f(file);
    d->bookIO_->wallpaperBytes = !file.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    d->view_.wallpaper = LoadPicture(file, d->defaultWallpaper_);
    // A chosen wallpaper file sets wallpaper mode 1. An empty name goes back to the global mode.
    d->view_.wallpaperMode = file.isEmpty() ? d->state_.settings.IntValue(QStringLiteral("gwallpapermode"), 0, 0, 2) : 1;
    // A preview in the picture dialog is no choice yet.
    if (!d->state_.book.ownWallpaper || QImage::fromData(d->bookIO_->wallpaperBytes).isNull())
      d->bookIO_->wallpaperBytes.clear();
    else
      d->bookChanged_ = true;
  };
  h.wallpaperColor = [this](const QColor& c) { d->view_.wallpaperColor = c; };
  return h;
}

// ---------------------------------------------------------------------------
// Notifications of the command modules

void ReadForm::NotifyPageShown() {
  const int page = d->state_.book.currentPage;
  // Repaints of the same page do not notify again. Listeners hear only of a page change.
  if (page == d->pageShownLast_) return;
  d->pageShownLast_ = page;
  for (const auto& fn : d->pageShown_) fn(page);
}

void ReadForm::MarkBookSaved() {
  d->bookChanged_ = false;
  // Both flags are cleared, so closing afterwards asks no save question unless something changes
  // again.
  d->bookIO_->modified = false;
}

void ReadForm::UpdateGeometry() {
  ComputeGeometryForWindow();
  update();
}

bool ReadForm::StartNewBook() {
  // The order matters: stop the thread, leave edit mode, sync the modified state, and only then
  // let CloseBook ask. If CloseBook refuses, the old book stays and nothing is reset.
  StopPagination();
  SetEditMode(false);
  SyncModified();
  if (d->state_.book.ItemCount() > 0 && !d->bookIO_->CloseBook(d->quitWithoutQuestions_)) return false;
  d->bookChanged_ = false;
  d->bookIO_->RestoreGlobalSettings();
  // The global pictures return, because the old book's own paper and wallpaper must not carry over
  // to the new book.
  d->view_.paper = d->defaultPaper_;
  d->view_.wallpaper = d->defaultWallpaper_;
  d->bookIO_->NewBook();
  return true;
}

}  // namespace pelko
