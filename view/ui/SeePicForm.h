#pragma once
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "view/PictureViewer.h"

class QTimer;

namespace pelko {

struct AppState;
class ebook;
class PictureDocument;
class UserPrompt;

// The picture viewer: a borderless full-screen window showing one picture
// at a time from its source (the book's pictures, a document's pages or
// picture files), with fitting, panning, turning, document zoom and its
// own slide show.  The key table and the placement rules are
// PictureViewerState's; this window draws and dispatches.
class TSeePicForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSeePicForm(AppState& state, QWidget* parent = nullptr);
  ~TSeePicForm() override;

  // The viewer made at start-up, or one made now for callers without it.
  static TSeePicForm* Instance(AppState& state);

  // A picture file given on the command line; the other pictures of its
  // folder follow it.
  bool LoadPicture(const QString& path);
  // A picture page of the open book (item index), fit on.
  void ShowBookPicture(ebook& book, int itemIndex);
  // The pages of a document from the book's current PDF page, natural size.
  void ShowDocument(ebook& book, const PictureDocument& document, double zoom = 1.0);
  // Picture files, starting at index.
  void ShowFiles(const QStringList& files, int index);
  // Shows the viewer full screen and returns once it is closed.
  void Exec();
  // Shows the viewer full screen without waiting.
  void Present();

  void SetPrompt(UserPrompt* prompt) { prompt_ = prompt; }
  QDateTime lastInteraction;

  // For tests and the reader: what is shown and where.
  const QImage& Picture() const { return picture_; }
  const PictureViewerState& ViewState() const { return view_; }
  QString PositionText() const { return position_; }
  bool SlideShowRunning() const;
  int SlideShowInterval() const;

 signals:
  void UploadRequested();
  void Closed();

 protected:
  bool event(QEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void SetSource(std::unique_ptr<PictureSource> source, const QImage& first, bool fit);
  void ShowPicture(const QImage& picture, bool fit);
  void StepTo(int step);
  void RunAction(PictureViewerState::Action action);
  void RestartSlideShow();
  void ApplyCursor();
  int SlideInterval() const;

  AppState& state_;
  UserPrompt* prompt_ = nullptr;
  std::unique_ptr<PictureSource> source_;
  PictureViewerState view_;
  QImage picture_;   // as shown (turned by L / R)
  QImage original_;  // as the source gave it
  int turns_ = 0;
  QString position_;
  bool djvu_ = false;
  QTimer* slideTimer_;
  QPoint dragStart_;
  QPoint pressPoint_;      // where the button went down, for flicks
  QElapsedTimer pressed_;  // since then
  bool dragging_ = false;
  QElapsedTimer lastPan_;
  bool closing_ = false;
};

}  // namespace pelko
