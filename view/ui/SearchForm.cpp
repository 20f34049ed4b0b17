#include "view/ui/SearchForm.h"

#include "social/Translate.h"

namespace pelko {

Tsearchform::Tsearchform(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("Tsearchform"));
  setWindowTitle(Translate("查找"));
  resize(480, 360);
}

}  // namespace pelko
