#pragma once
#include <QDialog>

#include <optional>

#include "web/DownloadWithProgress.h"

class QLabel;
class QLineEdit;

namespace pelko {

struct AppState;

// Asks for the user name and password of a site that answered 401.  The
// password field never echoes, and nothing typed here is logged.
class TAuthenticationForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAuthenticationForm(AppState& state, QWidget* parent = nullptr);

  // Shows the dialog modally for host; the login, or none when cancelled.
  std::optional<DownloadUi::Login> Ask(const QString& host);

  QLineEdit* EditUsername = nullptr;
  QLineEdit* EditPassword = nullptr;

 private:
  AppState& state_;
  QLabel* prompt_ = nullptr;
};

}  // namespace pelko
