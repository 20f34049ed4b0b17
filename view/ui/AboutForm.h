/*
 * Declares the about window, which keeps a reference to the application state.
 */
#pragma once
#include <QWidget>

namespace pelko {

struct AppState;

class TAboutForm : public QWidget {
  Q_OBJECT
 public:
  explicit TAboutForm(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace pelko
