#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TTextSplitForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTextSplitForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
