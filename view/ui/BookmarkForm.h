#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TBookmarkForm : public QWidget {
  Q_OBJECT
 public:
  explicit TBookmarkForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
