#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TFormDic : public QWidget {
  Q_OBJECT
 public:
  explicit TFormDic(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
