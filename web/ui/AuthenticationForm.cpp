#include "web/ui/AuthenticationForm.h"

#include "social/Translate.h"

namespace pelko {

TAuthenticationForm::TAuthenticationForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TAuthenticationForm"));
  setWindowTitle(Translate("安全验证"));
  resize(480, 360);
}

}  // namespace pelko
