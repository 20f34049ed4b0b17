#pragma once
#include <QStringList>
#include <QWidget>

class QLabel;

namespace pelko {

// The navigator's picture page: one picture of its folder at a time, fitted
// to the page, with its name, size and place below.  Left and Right (or
// Space) step through the folder, L and R turn the shown picture, Delete
// moves the file to the trash.
class PicturePane : public QWidget {
  Q_OBJECT
 public:
  explicit PicturePane(QWidget* parent = nullptr);

  // The picture at `path`, with the other pictures of its folder to step to.
  void ShowPicture(const QString& path);
  // The picture at `index` of the folder's, wrapping at both ends.
  void ShowPictureAt(int index);

 signals:
  // A picture is about to show: the window brings this page forward.
  void ShowMe();
  void StatusMessage(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool TurnOrTrash(int key);

  QLabel* picture_ = nullptr;
  QLabel* caption_ = nullptr;
  QStringList pictures_;
  int index_ = -1;
};

}  // namespace pelko
