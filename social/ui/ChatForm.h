#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace pelko {

// One chat partner's window: the history, the input line, the send button,
// the font link and the group-chat switch.
class TChatForm : public QWidget {
  Q_OBJECT
 public:
  // kind: 100 for a reader, the group number for a group.
  TChatForm(QString partner, int kind, QString logPath, bool groupChat, QWidget* parent = nullptr);

  QString partner() const { return partner_; }
  int kind() const { return kind_; }
  QString logPath() const { return logPath_; }
  // Appends an entry to the history as plain text in that colour, scrolls to
  // the end and appends it to the log.
  void AppendEntry(const QString& entry, const QColor& color);

  QTextEdit* RichEdit1 = nullptr;
  QLineEdit* Msg = nullptr;
  QPushButton* SendBtn = nullptr;
  QLabel* FontLink = nullptr;
  QCheckBox* ckAllowgroupChat = nullptr;

 signals:
  void SendRequested(const QString& text);
  void GroupChatToggled(bool on);

 private:
  void SendBtnClick();
  void ChooseFont();
  QString partner_;
  int kind_;
  QString logPath_;
};

}  // namespace pelko
