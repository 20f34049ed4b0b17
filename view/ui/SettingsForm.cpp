#include "view/ui/SettingsForm.h"

#include "social/Translate.h"

namespace pelko {

TSettingsForm::TSettingsForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TSettingsForm"));
  setWindowTitle(Translate("设置"));
  resize(480, 360);
}

}  // namespace pelko
