#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TAuthenticationForm : public QWidget {
  Q_OBJECT
 public:
  explicit TAuthenticationForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
