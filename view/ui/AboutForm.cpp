/*
 * Builds the about window as its own top-level window, with a translated title and a starting size
 * of 480 by 360.
 */
#include "view/ui/AboutForm.h"

#include "base/Translate.h"

namespace pelko {

TAboutForm::TAboutForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TAboutForm"));
  setWindowTitle(Translate("关于"));
  resize(480, 360);
}

}  // namespace pelko
