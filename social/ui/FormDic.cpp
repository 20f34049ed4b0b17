#include "social/ui/FormDic.h"

#include "social/Translate.h"

namespace pelko {

TFormDic::TFormDic(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TFormDic"));
  setWindowTitle(Translate("词典"));
  resize(480, 360);
}

}  // namespace pelko
