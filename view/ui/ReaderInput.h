#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>

#include "view/ui/ReadForm.h"

class QEvent;
class QImage;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace pelko {

enum class Gesture;

// The reader window's input: key presses go through the key table
// (ReaderKeyBindings) to a named command — one of the window's actions or
// one of the key commands below; the mouse turns pages, follows contents
// entries and pictures, selects text and draws caption boxes in edit mode;
// the right button and swipes draw gestures.
class ReaderInput {
 public:
  ReaderInput(ReadForm& form, ReadForm::Impl& d);

  // False when the window's default handling should see the key.
  bool KeyPress(QKeyEvent* e);
  void Wheel(QWheelEvent* e);
  void MousePress(QMouseEvent* e);
  void MouseMove(QMouseEvent* e);
  void MouseRelease(QMouseEvent* e);
  // True when e was a gesture and is handled.
  bool HandleGesture(QEvent* e);
  // Runs a command of the key table by name; false when there is none.
  bool RunCommand(const QString& name);

 private:
  void RegisterKeyCommands();
  void GestureDone(pelko::Gesture gesture);
  void FormClick(QPoint at);
  void ContentsClick(QPoint at);
  void OpenPicture(const QImage& picture);
  void DragPictureOut(int page);
  void SaveCoverPicture();
  void SavePictureUnderCursor();

  ReadForm& form_;
  ReadForm::Impl& d_;
  QHash<QString, std::function<void()>> keyCommands_;

  QPoint pressPoint_;
  bool pressed_ = false;
  bool moved_ = false;
  bool selecting_ = false;
  QVector<QPointF> stroke_;
  bool stroking_ = false;
  QElapsedTimer lastMoveTime_;
  QPoint lastMovePoint_;
};

}  // namespace pelko
