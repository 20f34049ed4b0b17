#include "core/ui/FormBookInfo.h"

#include "social/Translate.h"

namespace pelko {

TFormBookInfo::TFormBookInfo(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TFormBookInfo"));
  setWindowTitle(Translate("书籍信息"));
  resize(480, 360);
}

}  // namespace pelko
