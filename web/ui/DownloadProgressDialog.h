#pragma once
#include <QPointer>
#include <QProgressDialog>

#include <atomic>

#include "web/DownloadWithProgress.h"

namespace pelko {

class TAuthenticationForm;

// The modal bar of DownloadWithProgress: progress 0..100 with a cancel button.
// SetPercent and Finish may be called from the worker thread.
class DownloadProgressDialog : public DownloadUi {
 public:
  DownloadProgressDialog(QWidget* owner, TAuthenticationForm* login);
  ~DownloadProgressDialog() override;

  bool RunModal(const QString& caption, const QString& prompt) override;
  void SetPercent(int percent) override;
  void Finish() override;
  bool Cancelled() const override { return cancelled_.load(); }
  std::optional<Login> AskLogin(const QString& host) override;

 private:
  QWidget* owner_;
  TAuthenticationForm* login_;
  QPointer<QProgressDialog> dialog_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace pelko
