/*
 * Builds one chat window and passes its user actions outward. The send button and Enter in the
 * input line both go to SendBtnClick, which hands non-empty text to whoever listens on
 * SendRequested instead of sending it itself. The group-chat box forwards its toggles through
 * GroupChatToggled, and the font link opens a font dialog. AppendEntry is the only way into the
 * history: it adds plain coloured text at the end, keeps the view scrolled down and writes the
 * same entry to the chat log file.
 */
#include "social/ui/ChatForm.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "social/chat/ChatProtocol.h"
#include "social/chat/ChatView.h"

namespace pelko {

TChatForm::TChatForm(QString partner, int kind, QString logPath, bool groupChat, QWidget* parent)
    : QWidget(parent, Qt::Window), partner_(std::move(partner)), kind_(kind), logPath_(std::move(logPath)) {
  setObjectName(QStringLiteral("TChatForm"));
  setWindowTitle(Translate("聊天"));
  resize(420, 360);
  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setReadOnly(true);
  RichEdit1->setAcceptRichText(false);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Msg = new QLineEdit(this);
  Msg->setObjectName(QStringLiteral("Msg"));
  // Longer texts do not fit the receiver's datagram.
  Msg->setMaxLength(chat::kMaxTextChars);
  SendBtn = new QPushButton(Translate("发送"), this);
  SendBtn->setObjectName(QStringLiteral("SendBtn"));
  FontLink = new QLabel(QStringLiteral("<a href=\"font\">%1</a>").arg(Translate("字体").toHtmlEscaped()), this);
  FontLink->setObjectName(QStringLiteral("FontLink"));
  ckAllowgroupChat = new QCheckBox(Translate("群聊"), this);
  ckAllowgroupChat->setObjectName(QStringLiteral("ckAllowgroupChat"));
  ckAllowgroupChat->setChecked(groupChat);

  auto* row = new QHBoxLayout;
  row->addWidget(Msg, 1);
  row->addWidget(SendBtn);
  auto* options = new QHBoxLayout;
  options->addWidget(FontLink);
  options->addStretch(1);
  options->addWidget(ckAllowgroupChat);
  auto* v = new QVBoxLayout(this);
  v->addWidget(RichEdit1, 1);
  v->addLayout(row);
  v->addLayout(options);

  connect(SendBtn, &QPushButton::clicked, this, &TChatForm::SendBtnClick);
  connect(Msg, &QLineEdit::returnPressed, this, &TChatForm::SendBtnClick);
  connect(FontLink, &QLabel::linkActivated, this, &TChatForm::ChooseFont);
  connect(ckAllowgroupChat, &QCheckBox::toggled, this, &TChatForm::GroupChatToggled);
}

void TChatForm::SendBtnClick() {
  // Empty input raises nothing. The input line is not cleared here, so clearing it is up to the
  // receiver of SendRequested.
  if (Msg->text().isEmpty()) return;
  emit SendRequested(Msg->text());
}

void TChatForm::ChooseFont() {
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, RichEdit1->font(), this);
  if (!ok) return;
  setFont(f);
  RichEdit1->setFont(f);
}

void TChatForm::AppendEntry(const QString& entry, const QColor& color) {
  QTextCursor c(RichEdit1->document());
  c.movePosition(QTextCursor::End);
  QTextCharFormat format;
  format.setForeground(color);
  // A peer's text is only ever text: never markup, never a link.
  c.insertText(QString(entry).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), format);
  // Scrolling to the maximum after the insert keeps the newest entry in view.
  RichEdit1->verticalScrollBar()->setValue(RichEdit1->verticalScrollBar()->maximum());
  chat::AppendChatLog(logPath_, entry);
}

}  // namespace pelko
