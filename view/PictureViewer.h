#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelko {

class ebook;
class PictureDocument;

// Steps the picture viewer asks its source for.
constexpr int kStepNext = 1, kStepPrevious = -1, kStepLast = 100, kStepFirst = -100;
// kStepGoto + n - 1 goes to page n.
constexpr int kStepGoto = 1000000;

// Where the viewer's pictures come from: the open book's pictures, the
// pages of a document, or a folder's picture files.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The picture after the step, or nothing (and no change) when the
  // source has none there.
  virtual std::optional<QImage> Step(int step) = 0;
  // "position/count", or the position alone when the count is unknown.
  virtual QString PositionText() const = 0;
  virtual bool IsDocument() const { return false; }
  // The file shown (folder pictures only).
  virtual QString FileName() const { return {}; }
  // Documents: the page drawn again one zoom step in (1) or out (-1).
  virtual std::optional<QImage> Zoom(int) { return std::nullopt; }
};

// The pages of a PDF or DjVu document.  The page shown is kept in the
// book's PDF page and drawn into its first picture item, so that the
// reader shows the same page when the viewer closes.
class DocumentPictureSource : public PictureSource {
 public:
  DocumentPictureSource(ebook& book, const PictureDocument& document, double zoom = 1.0);
  std::optional<QImage> Step(int step) override;
  QString PositionText() const override;
  bool IsDocument() const override { return true; }
  std::optional<QImage> Zoom(int step) override;
  // Draws the page into the book (the reader's open path uses it too).
  std::optional<QImage> Show(int index);
  double ZoomFactor() const { return zoom_; }

 private:
  ebook& book_;
  const PictureDocument& document_;
  double zoom_;
};

// The picture pages of the open book, starting at one of them.
class BookPictureSource : public PictureSource {
 public:
  BookPictureSource(ebook& book, int itemIndex);
  std::optional<QImage> Step(int step) override;
  QString PositionText() const override;
  int ItemIndex() const { return item_; }

 private:
  ebook& book_;
  int item_;
};

// Picture files (a folder chosen in the navigator).
class FilePictureSource : public PictureSource {
 public:
  FilePictureSource(QStringList files, int index);
  std::optional<QImage> Step(int step) override;
  QString PositionText() const override;
  QString FileName() const override;

 private:
  QStringList files_;
  int index_;
};

// A copy of the picture turned by quarter turns counter-clockwise.
QImage TurnPicture(const QImage& picture, int quarterTurns);
// The total frame delay of an animated picture file in ms (0 for a still).
int AnimationDuration(const QString& file);

// The reader's slide show: true when this tick turns the page (the caller
// then remembers the page it shows).  A page turned by the reader since
// the last tick postpones the turn by a tick.
constexpr int kSlideShowNotSeen = -10;
bool SlideShowTurns(int currentPage, int seenPage);

// What the viewer's picture area does: placement, fitting, scrolling and
// panning, and its key table.  No window: TSeePicForm draws what it says.
class PictureViewerState {
 public:
  enum class Cursor { Default, ZoomIn, ZoomOut };
  enum class Action {
    None,        // handled here (scrolled) or ignored
    Close,       // Esc: also stops the slide show
    CloseUnlessDocument,
    Next,
    Previous,
    First,
    Last,
    AskPage,     // Ctrl+G
    TurnLeft,
    TurnRight,
    ShowName,
    ToggleFit,   // O
    Refit,       // F: stretching toggled, fit on
    SlideShow,   // S
    Upload,      // Ctrl+U
    ZoomIn,
    ZoomOut,
  };

  void SetScreen(QSize screen) { screen_ = screen; }
  QSize Screen() const { return screen_; }
  // ShowInViewer: with fit the fit rule, else natural size centred
  // horizontally with its top centred but not above 0.
  void Show(QSize picture, bool fit);
  // O: fit on and off, the zoom cursors swapped.
  void ToggleFit();
  // F: stretching toggled, fit on.
  void ToggleStretch();
  // Mouse or touch panning by a delta, within the picture's bounds.
  void Pan(QPoint delta);
  Action Key(int key, bool ctrl);

  // Touch gestures.  A swipe to the left shows the next picture, to the
  // right the previous one.
  static Action Swipe(bool towardsLeft) { return towardsLeft ? Action::Next : Action::Previous; }
  // A one-finger flick (a quick horizontal drag) while the picture fits the
  // screen, where dragging cannot pan: a swipe.  Anything else: None.
  Action Flick(QPoint from, QPoint to, qint64 ms) const;
  // A pinch, given the gesture's total scale since it began (1 at its
  // start): outside fit mode each further step of 8/7 zooms in, each step
  // of 7/8 out; in fit mode pinching does nothing.
  void PinchBegan() { pinchBase_ = 1.0; }
  Action Pinch(double totalScale);

  QRect rect;  // where the picture is drawn, in window coordinates
  bool fit = true;
  bool stretch = false;
  Cursor cursor = Cursor::Default;

 private:
  void Fit();
  void Natural();
  void MoveTo(int left, int top);
  QSize picture_;
  QSize screen_{800, 600};
  double pinchBase_ = 1.0;
};

}  // namespace pelko
