#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TFormDics : public QWidget {
  Q_OBJECT
 public:
  explicit TFormDics(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
