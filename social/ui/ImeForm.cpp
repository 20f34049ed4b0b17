#include "social/ui/ImeForm.h"

#include "social/Translate.h"

namespace pelko {

TImeForm::TImeForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TImeForm"));
  setWindowTitle(Translate("蒙古文输入"));
  resize(480, 360);
}

}  // namespace pelko
