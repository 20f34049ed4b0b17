#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TFormBookInfo : public QWidget {
  Q_OBJECT
 public:
  explicit TFormBookInfo(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
