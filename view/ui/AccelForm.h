#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TAccelForm : public QWidget {
  Q_OBJECT
 public:
  explicit TAccelForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
