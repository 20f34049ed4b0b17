#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class Tsearchform : public QWidget {
  Q_OBJECT
 public:
  explicit Tsearchform(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
