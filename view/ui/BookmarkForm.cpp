#include "view/ui/BookmarkForm.h"

#include "social/Translate.h"

namespace pelko {

TBookmarkForm::TBookmarkForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TBookmarkForm"));
  setWindowTitle(Translate("书签"));
  resize(480, 360);
}

}  // namespace pelko
