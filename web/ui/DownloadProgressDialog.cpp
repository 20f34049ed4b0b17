/*
 * Implements DownloadUi with a progress bar. RunModal blocks in exec() on the GUI thread while a
 * worker calls SetPercent and Finish, which queue their work onto the dialog and skip it once the
 * dialog is gone. A cancel rejects the dialog and sets the flag that Cancelled reads; AskLogin
 * forwards to the login form, if there is one.
 */
#include "web/ui/DownloadProgressDialog.h"

#include <QMetaObject>

#include "base/Translate.h"
#include "web/ui/AuthenticationForm.h"

namespace pelko {

DownloadProgressDialog::DownloadProgressDialog(QWidget* owner, TAuthenticationForm* login)
    : owner_(owner), login_(login) {
  dialog_ = new QProgressDialog(owner);
  dialog_->setRange(0, 100);
  // Reaching 100 neither resets nor closes the bar, so only Finish's accept or a cancel ends
  // exec().
  dialog_->setAutoReset(false);
  dialog_->setAutoClose(false);
  dialog_->setMinimumDuration(0);
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setCancelButtonText(Translate("取消"));
  QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, &QDialog::reject);
}

// The QPointer is null if the owner has already deleted the dialog, and deleting null does
// nothing.
DownloadProgressDialog::~DownloadProgressDialog() { delete dialog_.data(); }

bool DownloadProgressDialog::RunModal(const QString& caption, const QString& prompt) {
  cancelled_.store(false);
  dialog_->setWindowTitle(caption);
  dialog_->setLabelText(prompt);
  dialog_->setValue(0);
  // Finish() posts accept(); a cancel gives reject().
  const bool ok = dialog_->exec() == QDialog::Accepted;
  if (!ok) cancelled_.store(true);
  return ok;
}

void DownloadProgressDialog::SetPercent(int percent) {
  QPointer<QProgressDialog> d = dialog_;
  QMetaObject::invokeMethod(
      d.data(), [d, percent] { if (d) d->setValue(percent); }, Qt::QueuedConnection);
}

void DownloadProgressDialog::Finish() {
  QPointer<QProgressDialog> d = dialog_;
  // Queued, so a worker that ends before exec() starts still closes the bar.
  QMetaObject::invokeMethod(
      d.data(), [d] { if (d) d->accept(); }, Qt::QueuedConnection);
}

std::optional<DownloadUi::Login> DownloadProgressDialog::AskLogin(const QString& host) {
  return login_ ? login_->Ask(host) : std::nullopt;
}

}  // namespace pelko
