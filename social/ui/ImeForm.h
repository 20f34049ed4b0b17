#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TImeForm : public QWidget {
  Q_OBJECT
 public:
  explicit TImeForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
