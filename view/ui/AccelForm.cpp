#include "view/ui/AccelForm.h"

#include "social/Translate.h"

namespace pelko {

TAccelForm::TAccelForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TAccelForm"));
  setWindowTitle(Translate("快捷键"));
  resize(480, 360);
}

}  // namespace pelko
