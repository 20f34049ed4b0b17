#pragma once
#include <QDateTime>
#include <QImage>
#include <QWidget>

namespace pelko {

struct AppState;

// The picture viewer.
class TSeePicForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSeePicForm(AppState& state, QWidget* parent = nullptr);
  bool LoadPicture(const QString& path);
  QDateTime lastInteraction;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AppState& state_;
  QImage picture_;
};

}  // namespace pelko
