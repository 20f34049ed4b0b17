#pragma once
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLineEdit;

namespace pelko {

struct AppState;

// "设置快捷键": assigns a new shortcut to one of the reader's commands and
// keeps it in the settings as "shortcut_" + the menu item's name.
class TAccelForm : public QWidget {
  Q_OBJECT
 public:
  explicit TAccelForm(AppState& state, QWidget* parent = nullptr);

  // The window whose actions (found by object name) receive the shortcuts.
  void SetTarget(QWidget* reader);
  // Records a key as if pressed in the dialog (also used by tests).
  void RecordKey(int key, Qt::KeyboardModifiers modifiers);
  // The "设置" button.
  bool Assign();
  void SelectCommand(int index);
  QString ShortcutText() const;
  bool Changed() const { return changed_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  AppState& state_;
  QPointer<QWidget> target_;
  QComboBox* commands_;
  QLineEdit* shortcut_;
  QKeySequence recorded_;
  bool changed_ = false;
};

}  // namespace pelko
