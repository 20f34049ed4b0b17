/*
 * Builds the bookmark dialog's list and three buttons, and turns each press into a call of the
 * matching callback with the selected row, if that callback is set. The dialog holds no bookmarks
 * of its own: SetTitles replaces the whole list, and the callbacks decide what a row means.
 */
#include "view/ui/BookmarkForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Translate.h"

namespace pelko {

TBookmarkForm::TBookmarkForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Dialog), state_(state), list_(new QListWidget(this)) {
  setObjectName(QStringLiteral("TBookmarkForm"));
  setWindowTitle(Translate("书签"));
  setWindowModality(Qt::ApplicationModal);
  resize(480, 360);
  list_->setObjectName(QStringLiteral("ListBox1"));
  auto* add = new QPushButton(Translate("增加"), this);
  auto* jump = new QPushButton(Translate("跳转"), this);
  auto* del = new QPushButton(Translate("删除"), this);
  add->setObjectName(QStringLiteral("AddBtn"));
  jump->setObjectName(QStringLiteral("JumpBtn"));
  del->setObjectName(QStringLiteral("DeleteBtn"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(jump);
  buttons->addWidget(del);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, &TBookmarkForm::AddBtnClick);
  connect(jump, &QPushButton::clicked, this, &TBookmarkForm::JumpBtnClick);
  connect(del, &QPushButton::clicked, this, &TBookmarkForm::DeleteBtnClick);
  // A double click goes to the same handler as the jump button, and the click has already made
  // that item the current row.
  connect(list_, &QListWidget::itemDoubleClicked, this, &TBookmarkForm::JumpBtnClick);
}

void TBookmarkForm::SetTitles(const QStringList& titles) {
  list_->clear();
  list_->addItems(titles);
}

void TBookmarkForm::AddBtnClick() {
  // Adding closes the dialog; the list is filled again when it opens.
  close();
  if (onAdd) onAdd();
}

void TBookmarkForm::JumpBtnClick() {
  const int row = list_->currentRow();
  // With no selected row, currentRow is -1, so nothing happens and the dialog stays open.
  if (row < 0) return;
  close();
  if (onJump) onJump(row);
}

void TBookmarkForm::DeleteBtnClick() {
  const int row = list_->currentRow();
  if (row < 0) return;
  // The callback runs before the item is removed, so the row it gets still matches the list the
  // user saw. takeItem only detaches the item, which is why it is deleted here.
  if (onDelete) onDelete(row);
  delete list_->takeItem(row);
}

}  // namespace pelko
