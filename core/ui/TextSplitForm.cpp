#include "core/ui/TextSplitForm.h"

#include "social/Translate.h"

namespace pelko {

TTextSplitForm::TTextSplitForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TTextSplitForm"));
  setWindowTitle(Translate("文本分割"));
  resize(480, 360);
}

}  // namespace pelko
