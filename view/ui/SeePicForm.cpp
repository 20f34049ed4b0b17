/*
 * Runs a full-screen picture viewer: a PictureSource supplies images from a folder of files, a
 * book's pictures or a rendered document, and PictureViewerState turns keys, wheel, pinches,
 * swipes and flicks into actions and a display rectangle. Most input ends in RunAction, which
 * steps the source, turns, zooms or closes, then refreshes the cursor and repaints. SetSource
 * installs a new source and stops any slide show; ShowPicture resets rotation and lays out the
 * image. The first form created is registered in g_instance and reused through Instance, and Exec
 * blocks in a local event loop until Closed is emitted.
 */
#include "view/ui/SeePicForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QGesture>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "view/AppState.h"
#include "view/PictureDocument.h"

namespace pelko {
namespace {

// The shared viewer; the first form constructed claims it and its destructor releases it.
TSeePicForm* g_instance = nullptr;

// A magnifier with a plus (zoom in) or a minus (zoom out).
QCursor ZoomCursor(bool in) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The magnifier is drawn as a wide white stroke under a thin black one so it shows on both light
  // and dark pictures; the hot spot is the lens centre (12,12).
  p.setPen(QPen(Qt::white, 4));
  p.drawEllipse(QPointF(12, 12), 8, 8);
  p.drawLine(QPointF(18, 18), QPointF(28, 28));
  p.setPen(QPen(Qt::black, 2));
  p.drawEllipse(QPointF(12, 12), 8, 8);
  p.drawLine(QPointF(18, 18), QPointF(28, 28));
  p.drawLine(QPointF(8, 12), QPointF(16, 12));
  if (in) p.drawLine(QPointF(12, 8), QPointF(12, 16));
  return QCursor(pm, 12, 12);
}

bool IsPictureFile(const QString& name) {
  static const QStringList exts = {"jpg", "jpeg", "png", "gif", "bmp", "webp"};
  // Matches by suffix, ignoring case; e.g. Photo.JPG counts and photo.tiff does not.
  return exts.contains(QFileInfo(name).suffix().toLower());
}

}  // namespace

TSeePicForm::TSeePicForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), state_(state) {
  setObjectName(QStringLiteral("TSeePicForm"));
  setWindowTitle(Translate("看图"));
  setFocusPolicy(Qt::StrongFocus);
  resize(800, 600);
  slideTimer_ = new QTimer(this);
  // Each tick acts as the Right key does, so a slide show steps the same way as the keyboard.
  connect(slideTimer_, &QTimer::timeout, this, [this] { RunAction(view_.Key(Qt::Key_Right, false)); });
  // Touch: pinch zooms documents, a three-finger swipe steps; one finger
  // pans and flicks through the mouse events Qt makes of it.
  grabGesture(Qt::PinchGesture);
  grabGesture(Qt::SwipeGesture);
  if (!g_instance) g_instance = this;
}

TSeePicForm::~TSeePicForm() {
  if (g_instance == this) g_instance = nullptr;
}

TSeePicForm* TSeePicForm::Instance(AppState& state) {
  if (!g_instance) new TSeePicForm(state);  // registers itself; lives as long as the program
  return g_instance;
}

bool TSeePicForm::LoadPicture(const QString& path) {
  QImageReader reader(path);
  // setAutoTransform applies the file's orientation metadata while reading.
  reader.setAutoTransform(true);
  const QImage img = reader.read();
  if (img.isNull()) return false;
  const QFileInfo info(path);
  QStringList files;
  for (const QFileInfo& f : info.dir().entryInfoList(QDir::Files, QDir::Name))
    if (IsPictureFile(f.fileName())) files << f.absoluteFilePath();
  // Siblings are the folder's picture files in name order; a file missing from that list, such as
  // one with another suffix, is shown alone.
  int index = int(files.indexOf(info.absoluteFilePath()));
  if (index < 0) {
    files = {info.absoluteFilePath()};
    index = 0;
  }
  SetSource(std::make_unique<FilePictureSource>(files, index), img, true);
  setWindowTitle(path);
  return true;
}

void TSeePicForm::ShowBookPicture(ebook& book, int itemIndex) {
  auto pic = book.PictureItem(itemIndex);
  if (!pic) return;
  djvu_ = false;
  // The picture is turned by the book's rotation in quarter turns; e.g. rotation 180 gives 2.
  SetSource(std::make_unique<BookPictureSource>(book, itemIndex), TurnPicture(pic->picture, book.rotation / 90), true);
}

void TSeePicForm::ShowDocument(ebook& book, const PictureDocument& document, double zoom) {
  auto source = std::make_unique<DocumentPictureSource>(book, document, zoom);
  std::optional<QImage> page = source->Show(book.pdfCurrentPage);
  // A remembered page the document no longer has: its first page.
  if (!page && book.pdfCurrentPage != 0) page = source->Show(0);
  djvu_ = document.IsDjvu();
  // Document pages are shown unfitted, unlike files and book pictures; a page that cannot be shown
  // leaves an empty image.
  SetSource(std::move(source), page.value_or(QImage()), false);
}

void TSeePicForm::ShowFiles(const QStringList& files, int index) {
  // The source is placed at index - 1 and stepped forward once to get the first picture.
  auto source = std::make_unique<FilePictureSource>(files, index - 1);
  const auto first = source->Step(kStepNext);
  djvu_ = false;
  SetSource(std::move(source), first.value_or(QImage()), true);
}

void TSeePicForm::SetSource(std::unique_ptr<PictureSource> source, const QImage& first, bool fit) {
  source_ = std::move(source);
  // Any new source stops the slide show and turns stretch off.
  slideTimer_->stop();
  view_.stretch = false;
  ShowPicture(first, fit);
}

void TSeePicForm::ShowPicture(const QImage& picture, bool fit) {
  // original_ keeps the unturned image so each turn is computed from it rather than from an
  // already turned copy; turns_ restarts at zero.
  original_ = picture;
  turns_ = 0;
  picture_ = picture;
  view_.SetScreen(size());
  view_.Show(picture_.size(), fit);
  position_ = source_ ? source_->PositionText() : QString();
  ApplyCursor();
  update();
}

void TSeePicForm::Present() {
  lastInteraction = QDateTime::currentDateTime();
  // The window covers the screen it is on before going full screen.
  if (QScreen* s = screen()) setGeometry(s->geometry());
  showFullScreen();
  raise();
  activateWindow();
  setFocus();
}

void TSeePicForm::Exec() {
  setWindowModality(Qt::ApplicationModal);
  Present();
  QEventLoop loop;
  connect(this, &TSeePicForm::Closed, &loop, &QEventLoop::quit);
  // The loop runs only if the window became visible; otherwise Closed might never arrive and the
  // call would not return.
  if (isVisible()) loop.exec();
}

bool TSeePicForm::SlideShowRunning() const { return slideTimer_->isActive(); }
int TSeePicForm::SlideShowInterval() const { return slideTimer_->interval(); }

int TSeePicForm::SlideInterval() const {
  return state_.settings.IntValue(QStringLiteral("slide_interval"), 5000, 100, 3600 * 1000);
}

void TSeePicForm::RestartSlideShow() {
  // Only a running show restarts; the next tick waits the interval plus the current file's
  // animation length, and pictures without a file name add nothing.
  if (!slideTimer_->isActive()) return;
  // An animated picture gets its whole animation before the interval.
  const QString file = source_ ? source_->FileName() : QString();
  slideTimer_->start(SlideInterval() + (file.isEmpty() ? 0 : AnimationDuration(file)));
}

void TSeePicForm::StepTo(int step) {
  if (!source_) return;
  const bool document = source_->IsDocument();
  auto next = source_->Step(step);
  if (!next) {
    // The end of a book's pictures closes the viewer; a document stays.
    if (!document && (step == kStepNext || step == kStepPrevious)) close();
    return;
  }
  // The next picture keeps the current fit mode, and the slide timer restarts so it gets a full
  // interval.
  ShowPicture(*next, view_.fit);
  RestartSlideShow();
}

void TSeePicForm::ApplyCursor() {
  switch (view_.cursor) {
    case PictureViewerState::Cursor::ZoomIn: setCursor(ZoomCursor(true)); break;
    case PictureViewerState::Cursor::ZoomOut: setCursor(ZoomCursor(false)); break;
    default: unsetCursor(); break;
  }
}

void TSeePicForm::RunAction(PictureViewerState::Action action) {
  using A = PictureViewerState::Action;
  const bool document = source_ && source_->IsDocument();
  switch (action) {
    case A::None: break;
    case A::Close:
      slideTimer_->stop();
      close();
      return;
    case A::CloseUnlessDocument:
      if (!document) close();
      return;
    case A::Next: StepTo(kStepNext); return;
    case A::Previous: StepTo(kStepPrevious); return;
    case A::First: StepTo(kStepFirst); return;
    case A::Last: StepTo(kStepLast); return;
    case A::AskPage: {
      std::optional<QString> answer;
      if (prompt_) answer = prompt_->Input(Translate("翻到某页"), Translate("页码"), QString());
      else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, Translate("翻到某页"), Translate("页码"), QLineEdit::Normal,
                                                   QString(), &ok);
        if (ok) answer = text;
      }
      bool ok = false;
      const int n = answer ? answer->trimmed().toInt(&ok) : 0;
      // Page n maps to kStepGoto + n - 1 in 64-bit arithmetic, clamped to INT_MAX, so page 1 is
      // kStepGoto itself; only documents accept a page, and non-numbers or n <= 0 are ignored.
      if (ok && n > 0 && document) StepTo(int(std::min<qint64>(qint64(kStepGoto) + n - 1, INT_MAX)));
      return;
    }
    case A::TurnLeft:
    case A::TurnRight:
      // TurnLeft adds a quarter turn and TurnRight removes one; the picture is rebuilt from
      // original_ and laid out in the current fit mode.
      turns_ += action == A::TurnLeft ? 1 : -1;
      picture_ = TurnPicture(original_, turns_);
      view_.Show(picture_.size(), view_.fit);
      break;
    case A::ShowName: {
      const QString name = source_ ? source_->FileName() : QString();
      if (name.isEmpty()) return;
      if (prompt_) prompt_->Message(name);
      else QMessageBox::information(this, Translate("信息"), name);
      return;
    }
    case A::ToggleFit: view_.ToggleFit(); break;
    case A::Refit: view_.ToggleStretch(); break;
    case A::SlideShow:
      // Only a folder of pictures has a slide show of its own.
      if (!source_ || source_->FileName().isEmpty()) return;
      if (slideTimer_->isActive()) {
        slideTimer_->stop();
        view_.stretch = false;
      } else {
        // Starting a show stretches and fits the picture, then RestartSlideShow restarts the timer
        // with the current file's animation length added.
        view_.stretch = true;
        view_.fit = true;
        view_.Show(picture_.size(), true);
        slideTimer_->start(SlideInterval());
        RestartSlideShow();
      }
      break;
    case A::Upload: emit UploadRequested(); return;
    case A::ZoomIn:
    case A::ZoomOut:
      if (document) {
        // A page the source cannot zoom returns nothing and leaves the view as it was.
        if (auto page = source_->Zoom(action == A::ZoomIn ? 1 : -1)) {
          // Keep the view where it was: the page grows around the same place.
          const QRect before = view_.rect;
          ShowPicture(*page, view_.fit);
          if (!view_.fit) view_.Pan(before.topLeft() - view_.rect.topLeft());
        }
      }
      break;
  }
  ApplyCursor();
  update();
}

bool TSeePicForm::event(QEvent* e) {
  // Non-gesture events go to QWidget; every gesture event is reported as handled.
  if (e->type() != QEvent::Gesture) return QWidget::event(e);
  auto* g = static_cast<QGestureEvent*>(e);
  lastInteraction = QDateTime::currentDateTime();
  if (auto* pinch = static_cast<QPinchGesture*>(g->gesture(Qt::PinchGesture))) {
    g->accept(pinch);
    if (pinch->state() == Qt::GestureStarted) view_.PinchBegan();
    // A fast pinch may cross several zoom steps in one event.
    for (int steps = 0; steps < 16; ++steps) {
      // Pinch is asked again after each action until it returns None, at most 16 times per event.
      const auto action = view_.Pinch(pinch->totalScaleFactor());
      if (action == PictureViewerState::Action::None) break;
      RunAction(action);
    }
  }
  if (auto* swipe = static_cast<QSwipeGesture*>(g->gesture(Qt::SwipeGesture))) {
    g->accept(swipe);
    const auto h = swipe->horizontalDirection();
    // Only finished swipes with a horizontal direction act; Swipe is told whether the direction
    // was left.
    if (swipe->state() == Qt::GestureFinished && h != QSwipeGesture::NoDirection)
      RunAction(PictureViewerState::Swipe(h == QSwipeGesture::Left));
  }
  return true;
}

void TSeePicForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // DjVu pages get a white background and black position text, all other pictures black and white.
  p.fillRect(rect(), djvu_ ? Qt::white : Qt::black);
  if (!picture_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(view_.rect, picture_);
  }
  if (!position_.isEmpty()) {
    // The position text sits centred in a 60 by 30 box at the top-right corner.
    const QRect panel(width() - 60, 0, 60, 30);
    p.setPen(djvu_ ? Qt::black : Qt::white);
    p.drawText(panel, Qt::AlignCenter, position_);
  }
}

void TSeePicForm::keyPressEvent(QKeyEvent* e) {
  lastInteraction = QDateTime::currentDateTime();
  const auto action = view_.Key(e->key(), e->modifiers() & Qt::ControlModifier);
  // Drawing a page takes a while; key presses queued meanwhile would run
  // far past the page the reader wanted.
  const bool dropQueued = e->key() == Qt::Key_Space || action == PictureViewerState::Action::ZoomIn ||
                          action == PictureViewerState::Action::ZoomOut;
  RunAction(action);
  if (dropQueued) QCoreApplication::removePostedEvents(this, QEvent::KeyPress);
  update();
}

void TSeePicForm::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    // dragStart_ follows each pan step while pressPoint_ keeps the press for the flick test;
    // pressed_ times the press.
    dragStart_ = pressPoint_ = e->position().toPoint();
    pressed_.start();
    dragging_ = true;
  }
}

void TSeePicForm::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint now = e->position().toPoint();
  // Pans by the distance since the last move event; lastPan_ restarts so the release can tell a
  // pan from a click.
  view_.Pan(now - dragStart_);
  dragStart_ = now;
  lastPan_.start();
  update();
}

void TSeePicForm::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = false;
  // A quick sideways drag over a fitted picture is a swipe.
  const auto flick = view_.Flick(pressPoint_, e->position().toPoint(), pressed_.isValid() ? pressed_.elapsed() : -1);
  // A flick takes over the release; -1 is passed as the duration when no press was timed.
  if (flick != PictureViewerState::Action::None) return RunAction(flick);
  // A click (not the end of a pan) on a zoomable picture switches size.
  const bool panned = lastPan_.isValid() && lastPan_.elapsed() < 500;
  // A release within 500 ms of the last pan step ends a pan; otherwise a zoom cursor means the
  // click toggles fit.
  if (!panned && view_.cursor != PictureViewerState::Cursor::Default) RunAction(PictureViewerState::Action::ToggleFit);
}

void TSeePicForm::mouseDoubleClickEvent(QMouseEvent*) { close(); }

void TSeePicForm::wheelEvent(QWheelEvent* e) {
  // Wheel down acts as Key_Down and anything else as Key_Up, so a zero vertical delta counts as
  // up.
  const int key = e->angleDelta().y() < 0 ? Qt::Key_Down : Qt::Key_Up;
  RunAction(view_.Key(key, false));
}

void TSeePicForm::resizeEvent(QResizeEvent*) {
  // The view is laid out again for the new size in the current fit mode.
  view_.SetScreen(size());
  view_.Show(picture_.size(), view_.fit);
  ApplyCursor();
}

void TSeePicForm::closeEvent(QCloseEvent* e) {
  slideTimer_->stop();
  e->accept();
  // Closed is emitted on every accepted close, which ends a loop started by Exec.
  emit Closed();
}

}  // namespace pelko
