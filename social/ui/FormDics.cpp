#include "social/ui/FormDics.h"

#include "social/Translate.h"

namespace pelko {

TFormDics::TFormDics(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TFormDics"));
  setWindowTitle(Translate("词典设置"));
  resize(480, 360);
}

}  // namespace pelko
