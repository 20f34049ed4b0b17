/*
 * Lets the user pick a command, press a key combination and make it that command's shortcut.
 * Picking a command shows the shortcut of the QAction found by that object name under the widget
 * given to SetTarget. Key presses on the form record a new combination, and Assign applies it to
 * that action and stores it in the settings. Without a target the shortcut is still stored, but no
 * action changes.
 */
#include "view/ui/AccelForm.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "base/Translate.h"
#include "view/AppState.h"
#include "view/ShortcutTable.h"

namespace pelko {

TAccelForm::TAccelForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), commands_(new QComboBox(this)), shortcut_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("TAccelForm"));
  setWindowTitle(Translate("设置快捷键"));
  resize(420, 160);
  commands_->setPlaceholderText(Translate("请选择"));
  commands_->setToolTip(Translate("请选择"));
  for (const AssignableCommand& c : AssignableCommands()) commands_->addItem(Translate(c.caption), c.name);
  // Starting with no selection shows the placeholder, and Assign refuses until a command is
  // picked.
  commands_->setCurrentIndex(-1);
  commands_->setFocusPolicy(Qt::ClickFocus);
  shortcut_->setReadOnly(true);
  // With these focus policies, keys reach the form's keyPressEvent instead of the combo box or
  // button.
  shortcut_->setFocusPolicy(Qt::NoFocus);
  auto* set = new QPushButton(Translate("设置"), this);
  set->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QFormLayout(this);
  layout->addRow(Translate("功能："), commands_);
  layout->addRow(Translate("快捷键："), shortcut_);
  layout->addRow(QString(), set);
  connect(commands_, &QComboBox::currentIndexChanged, this, &TAccelForm::SelectCommand);
  connect(set, &QPushButton::clicked, this, &TAccelForm::Assign);
  setFocusPolicy(Qt::StrongFocus);
}

void TAccelForm::SetTarget(QWidget* reader) { target_ = reader; }

void TAccelForm::SelectCommand(int index) {
  if (index != commands_->currentIndex()) commands_->setCurrentIndex(index);
  // Clearing this keeps a key recorded for the previous command from being assigned to the new
  // one.
  recorded_ = QKeySequence();
  QAction* a = target_ ? target_->findChild<QAction*>(commands_->itemData(index).toString()) : nullptr;
  shortcut_->setText(a ? a->shortcut().toString(QKeySequence::NativeText) : QString());
}

void TAccelForm::RecordKey(int key, Qt::KeyboardModifiers modifiers) {
  // A bare modifier records nothing. Holding Ctrl and then pressing K records Ctrl+K.
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_unknown)
    return;
  // Only Shift, Control and Alt are kept, so Meta and any other modifier are dropped.
  recorded_ = QKeySequence(QKeyCombination(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier),
                                           Qt::Key(key)));
  shortcut_->setText(recorded_.toString(QKeySequence::NativeText));
}

void TAccelForm::keyPressEvent(QKeyEvent* e) { RecordKey(e->key(), e->modifiers()); }

// This may be the selected command's existing shortcut rather than a recorded one.
QString TAccelForm::ShortcutText() const { return shortcut_->text(); }

bool TAccelForm::Assign() {
  const int index = commands_->currentIndex();
  if (index < 0 || recorded_.isEmpty()) return false;
  const QString name = commands_->itemData(index).toString();
  if (QAction* a = target_ ? target_->findChild<QAction*>(name) : nullptr) a->setShortcut(recorded_);
  StoreShortcut(state_.settings, name, recorded_);
  // changed_ is set only after a successful assignment.
  changed_ = true;
  return true;
}

}  // namespace pelko
