#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TSettingsForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSettingsForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
