/*
 * Supplies the picture viewer's page sources and its on-screen geometry. The three sources
 * (document pages, the book's picture items, a list of picture files) answer step codes with the
 * image to show next, or nullopt to keep the current one, and give a position text. The document
 * and book sources also write the position back into the ebook. PictureViewerState places the
 * picture's rectangle fitted or at natural size. It turns keys, flicks, pinches and pans either
 * into moves of that rectangle or into an Action the caller carries out.
 */
#include "view/PictureViewer.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "core/Ebook.h"
#include "view/PictureDocument.h"

namespace pelko {

// ---- documents ---------------------------------------------------------------

DocumentPictureSource::DocumentPictureSource(ebook& book, const PictureDocument& document, double zoom)
    : book_(book), document_(document), zoom_(std::clamp(zoom, kMinZoom, kMaxZoom)) {}

std::optional<QImage> DocumentPictureSource::Show(int index) {
  const int count = document_.PageCount();
  if (index < 0 || index >= count) return std::nullopt;
  // rotation / 90 gives quarter turns, e.g. 270 gives 3; an index outside 0..count-1 returns
  // before anything is rendered.
  QImage page = document_.RenderPage(index, zoom_, book_.rotation / 90);
  // A page that cannot be drawn leaves the previous one.
  if (page.isNull()) return std::nullopt;
  // The book is updated only after a successful render, so a failed page leaves its page, count
  // and first picture item as they were.
  book_.pdfPageCount = count;
  book_.pdfCurrentPage = index;
  if (auto first = book_.PictureItem(0)) first->picture = page;
  return page;
}

std::optional<QImage> DocumentPictureSource::Step(int step) {
  const int count = document_.PageCount(), now = book_.pdfCurrentPage;
  int target;
  // Next and Previous are added to the current page; First on page 0 yields -1, which Show
  // rejects, so nothing is redrawn.
  if (step == kStepNext || step == kStepPrevious) target = now + step;
  else if (step == kStepFirst) target = now == 0 ? -1 : 0;
  else if (step == kStepLast) target = count - 1;
  else if (step >= kStepGoto) {
    // n - 1 without forming n itself: any step value is safe here.
    const qint64 n = qint64(step) - kStepGoto + 1;
    // Step kStepGoto + k asks for page k + 1, e.g. kStepGoto + 4 shows index 4; pages outside
    // 1..count return nullopt.
    if (n < 1 || n > count) return std::nullopt;
    target = int(n - 1);
  } else {
    return std::nullopt;
  }
  return Show(target);
}

std::optional<QImage> DocumentPictureSource::Zoom(int step) {
  const double before = zoom_;
  zoom_ = StepZoom(zoom_, step);
  // At a zoom limit the step changes nothing and no render happens; a failed render restores the
  // old zoom so zoom_ matches the page on screen.
  if (zoom_ == before) return std::nullopt;
  auto page = Show(book_.pdfCurrentPage);
  if (!page) zoom_ = before;
  return page;
}

QString DocumentPictureSource::PositionText() const {
  // 1-based, e.g. index 0 of 12 pages reads "1/12".
  return QStringLiteral("%1/%2").arg(book_.pdfCurrentPage + 1).arg(document_.PageCount());
}

// ---- book pictures -------------------------------------------------------------

BookPictureSource::BookPictureSource(ebook& book, int itemIndex) : book_(book), item_(itemIndex) {}

std::optional<QImage> BookPictureSource::Step(int step) {
  // Only single steps apply; a target with no picture, or an empty one, leaves item_ unchanged.
  if (step != kStepNext && step != kStepPrevious) return std::nullopt;
  const int target = item_ + step;
  auto pic = book_.PictureItem(target);
  if (!pic || pic->picture.isNull()) return std::nullopt;
  // Moving forward past the page the reader shows moves the reader along.
  if (step == kStepNext && book_.PageToItem(book_.currentPage) == item_) book_.currentPage = book_.currentPage + 1;
  item_ = target;
  // The stored picture is not turned; the copy returned is rotated by the book's rotation.
  return TurnPicture(pic->picture, book_.rotation / 90);
}

QString BookPictureSource::PositionText() const { return QString::number(book_.currentPage + 1); }

// ---- picture files ---------------------------------------------------------------

FilePictureSource::FilePictureSource(QStringList files, int index) : files_(std::move(files)), index_(index) {}

std::optional<QImage> FilePictureSource::Step(int step) {
  const int n = int(files_.size());
  int target;
  if (step == kStepNext || step == kStepPrevious) target = index_ + step;
  else if (step == kStepFirst) target = 0;
  else if (step == kStepLast) target = n - 1;
  else return std::nullopt;
  // Skips files that are not pictures in the direction of the step.
  const int dir = step == kStepLast || step == kStepPrevious ? -1 : 1;
  for (; target >= 0 && target < n; target += dir) {
    QImageReader reader(files_[target]);
    // Applies the file's orientation metadata, so photographs come out upright.
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull()) continue;
    index_ = target;
    return img;
  }
  return std::nullopt;
}

QString FilePictureSource::PositionText() const { return QStringLiteral("%1/%2").arg(index_ + 1).arg(files_.size()); }

QString FilePictureSource::FileName() const {
  // Empty when index_ lies outside the list, e.g. a source constructed with index -1.
  return index_ >= 0 && index_ < files_.size() ? files_[index_] : QString();
}

// ---- helpers ----------------------------------------------------------------

QImage TurnPicture(const QImage& picture, int quarterTurns) {
  // Normalises any count, e.g. -1 gives 3 and 5 gives 1.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  if (turns == 0 || picture.isNull()) return picture;
  // Screen coordinates grow downwards: a negative angle turns counter-clockwise.
  return picture.transformed(QTransform().rotate(-90.0 * turns));
}

int AnimationDuration(const QString& file) {
  QImageReader reader(file);
  if (!reader.supportsAnimation()) return 0;
  qint64 total = 0;
  int frames = 0;
  // Bounded: a hostile file may claim any number of frames.
  while (frames < 10000 && reader.canRead() && !reader.read().isNull()) {
    // Frame delays are in milliseconds; negative ones count as 0.
    total += std::max(0, reader.nextImageDelay());
    ++frames;
  }
  // A still picture or a single frame gives 0; totals are capped at one hour (3,600,000 ms).
  return frames > 1 ? int(std::min<qint64>(total, 3600 * 1000)) : 0;
}

// The slide show turns when nothing has been seen yet or the reader still shows the page it saw
// last.
bool SlideShowTurns(int currentPage, int seenPage) { return seenPage == kSlideShowNotSeen || currentPage == seenPage; }

// ---- the viewer's picture area --------------------------------------------------

void PictureViewerState::Fit() {
  const int pw = picture_.width(), ph = picture_.height();
  // At least 1 so the ratios below never divide by zero.
  const int sw = std::max(1, screen_.width()), sh = std::max(1, screen_.height());
  if (pw <= 0 || ph <= 0) {
    rect = QRect();
    return;
  }
  const bool larger = pw > sw || ph > sh;
  if (stretch || larger) {
    // The larger ratio makes both sides fit, e.g. 2000x1000 on 800x600 gives 2.5, a 800x400 rect
    // at (0,100). With stretch a small picture grows: 400x300 gives 0.5, i.e. 800x600.
    const double scale = std::max(double(pw) / sw, double(ph) / sh);
    const int w = std::max(1, int(std::lround(pw / scale))), h = std::max(1, int(std::lround(ph / scale)));
    rect = QRect((sw - w) / 2, (sh - h) / 2, w, h);
    cursor = stretch ? Cursor::Default : Cursor::ZoomIn;
  } else {
    rect = QRect((sw - pw) / 2, (sh - ph) / 2, pw, ph);
    cursor = Cursor::Default;
  }
}

void PictureViewerState::Natural() {
  const int pw = picture_.width(), ph = picture_.height();
  // Centred horizontally even when wider (left goes negative), but the top is never above the
  // screen's, so a tall picture shows from its top.
  rect = QRect((screen_.width() - pw) / 2, std::max(0, (screen_.height() - ph) / 2), pw, ph);
}

void PictureViewerState::Show(QSize picture, bool fitMode) {
  picture_ = picture;
  fit = fitMode;
  if (fit) Fit();
  else Natural();
}

void PictureViewerState::ToggleFit() {
  fit = !fit;
  const Cursor before = cursor;
  if (fit) Fit();
  else Natural();
  // Natural leaves the cursor alone, so it is derived from the old one: a shrunk picture (ZoomIn)
  // shown at natural size offers ZoomOut, and back.
  cursor = before == Cursor::ZoomIn ? Cursor::ZoomOut : before == Cursor::ZoomOut ? Cursor::ZoomIn : Cursor::Default;
}

void PictureViewerState::ToggleStretch() {
  stretch = !stretch;
  // Toggling stretch always returns to fit mode.
  fit = true;
  Fit();
}

void PictureViewerState::MoveTo(int left, int top) {
  // Only an axis on which the picture is larger than the screen moves;
  // its edges stay outside the screen's.
  if (rect.width() > screen_.width()) left = std::clamp(left, screen_.width() - rect.width(), 0);
  else left = rect.left();
  if (rect.height() > screen_.height()) top = std::clamp(top, screen_.height() - rect.height(), 0);
  else top = rect.top();
  rect.moveTo(left, top);
}

PictureViewerState::Action PictureViewerState::Flick(QPoint from, QPoint to, qint64 ms) const {
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  const int needed = std::max(60, screen_.width() / 8);
  // Counts only in fit mode, within 700 ms, at least max(60, width/8) px across (128 on a 1024
  // screen) and mostly horizontal (|dx| at least twice |dy|).
  if (!fit || ms < 0 || ms > 700 || std::abs(dx) < needed || std::abs(dx) < 2 * std::abs(dy)) return Action::None;
  return Swipe(dx < 0);
}

PictureViewerState::Action PictureViewerState::Pinch(double totalScale) {
  if (fit || !std::isfinite(totalScale) || totalScale <= 0) return Action::None;
  constexpr double kStep = 8.0 / 7.0;  // the same step as the = and - keys
  // totalScale is the gesture's cumulative scale; each further 8/7 factor past pinchBase_ gives
  // one step and moves the base. Example: from base 1, scale 1.15 zooms in (base 1.143), next step
  // needs 1.306.
  if (totalScale >= pinchBase_ * kStep) {
    pinchBase_ *= kStep;
    return Action::ZoomIn;
  }
  if (totalScale <= pinchBase_ / kStep) {
    pinchBase_ /= kStep;
    return Action::ZoomOut;
  }
  return Action::None;
}

void PictureViewerState::Pan(QPoint delta) { MoveTo(rect.left() + delta.x(), rect.top() + delta.y()); }

PictureViewerState::Action PictureViewerState::Key(int key, bool ctrl) {
  const int sw = screen_.width(), sh = screen_.height();
  // QRect bottom() and right() are the last pixel, so these say whether the picture reaches past
  // the screen's bottom or right edge.
  const bool below = rect.bottom() >= sh, right = rect.right() >= sw;
  switch (key) {
    case Qt::Key_Escape: return Action::Close;
    case Qt::Key_Space:
    case Qt::Key_PageDown:
      if (fit || !below) return Action::Next;
      // In natural size a page scrolls by a screen less 15 px of overlap; only once the bottom is
      // in view does the next page come.
      MoveTo(rect.left(), rect.top() - (sh - 15));
      return Action::None;
    case Qt::Key_PageUp:
      if (fit || rect.top() >= 0) return Action::Previous;
      MoveTo(rect.left(), std::min(0, rect.top() + sh));
      return Action::None;
    case Qt::Key_Home:
      if (ctrl) return Action::First;
      MoveTo(rect.left(), 0);
      return Action::None;
    case Qt::Key_End:
      if (ctrl) return Action::Last;
      // Only a natural-size picture scrolls to its bottom; in fit mode End does nothing.
      if (!fit && !stretch) MoveTo(rect.left(), sh - rect.height());
      return Action::None;
    case Qt::Key_Left:
      if (fit || rect.left() >= 0) return Action::Previous;
      // Arrows scroll 40 px and turn the page only once that edge is already in view, or always in
      // fit mode.
      MoveTo(std::min(0, rect.left() + 40), rect.top());
      return Action::None;
    case Qt::Key_Up:
      if (fit || rect.top() >= 0) return Action::Previous;
      MoveTo(rect.left(), std::min(0, rect.top() + 40));
      return Action::None;
    case Qt::Key_Right:
      if (fit || !right) return Action::Next;
      MoveTo(rect.left() - 40, rect.top());
      return Action::None;
    case Qt::Key_Down:
      if (fit || !below) return Action::Next;
      MoveTo(rect.left(), rect.top() - 40);
      return Action::None;
    case Qt::Key_Delete: return Action::CloseUnlessDocument;
    case Qt::Key_F: return ctrl ? Action::None : Action::Refit;
    case Qt::Key_G: return ctrl ? Action::AskPage : Action::None;
    case Qt::Key_L: return ctrl ? Action::None : Action::TurnLeft;
    case Qt::Key_R: return ctrl ? Action::None : Action::TurnRight;
    case Qt::Key_N: return ctrl ? Action::None : Action::ShowName;
    case Qt::Key_O: return ctrl ? Action::None : Action::ToggleFit;
    case Qt::Key_S: return ctrl ? Action::None : Action::SlideShow;
    case Qt::Key_U: return ctrl ? Action::Upload : Action::None;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return Action::ZoomIn;
    case Qt::Key_Minus: return Action::ZoomOut;
    default: return Action::None;
  }
}

}  // namespace pelko
