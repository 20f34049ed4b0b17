/*
 * A modal login dialog. The constructor lays out a wrapping prompt label, a user name field, a
 * hidden password field and OK/Cancel buttons. Ask puts the host in the prompt, runs the dialog,
 * and returns both fields' texts, or none when the dialog is not accepted.
 */
#include "web/ui/AuthenticationForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/Translate.h"

namespace pelko {

TAuthenticationForm::TAuthenticationForm(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("TAuthenticationForm"));
  setWindowTitle(Translate("安全验证"));
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel(this);
  prompt_->setWordWrap(true);
  layout->addWidget(prompt_);
  auto* form = new QFormLayout;
  EditUsername = new QLineEdit(this);
  EditUsername->setObjectName(QStringLiteral("EditUsername"));
  EditPassword = new QLineEdit(this);
  EditPassword->setObjectName(QStringLiteral("EditPassword"));
  EditPassword->setEchoMode(QLineEdit::Password);
  form->addRow(Translate("用户名"), EditUsername);
  form->addRow(Translate("密码"), EditPassword);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(360, 160);
}

std::optional<DownloadUi::Login> TAuthenticationForm::Ask(const QString& host) {
  prompt_->setText(host);
  // The password is cleared before showing and again after reading it, so a typed password never
  // stays in the field between asks.
  EditPassword->clear();
  EditUsername->setFocus();
  const bool ok = exec() == QDialog::Accepted;
  DownloadUi::Login login{EditUsername->text(), EditPassword->text()};
  EditPassword->clear();
  if (!ok) return std::nullopt;
  return login;
}

}  // namespace pelko
