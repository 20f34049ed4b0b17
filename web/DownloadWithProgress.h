#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

#include "web/CredentialList.h"

namespace pelko {

// What the modal download needs from a window.  The Qt dialog lives in
// web/ui/; tests answer with a fake.
class DownloadUi {
 public:
  virtual ~DownloadUi() = default;
  // Shows the modal bar until Finish() closes it (true) or the user cancels
  // (false).  Runs on the UI thread.
  virtual bool RunModal(const QString& caption, const QString& prompt) = 0;
  // Called from the worker thread; must be safe from there.
  virtual void SetPercent(int percent) = 0;
  virtual void Finish() = 0;
  // True once the user has cancelled (any thread).
  virtual bool Cancelled() const = 0;

  struct Login {
    QString user;
    QString password;
  };
  // The user name and password for a host that answered 401, or none.
  virtual std::optional<Login> AskLogin(const QString& host) = 0;
};

struct DownloadResult {
  std::optional<QByteArray> body;
  QString rawHeaders;
  bool cut = false;  // the body stopped at keepAtMost (HttpOptions::keepAtMost)
};

// Fetches the address while the modal bar shows progress; on 401 asks for a
// login and retries, remembering an answer that worked.  Nothing when
// cancelled, failed, refused, or when another such download is running.
// With keepAtMost, a longer body stops downloading there and its beginning
// is kept.
DownloadResult DownloadWithProgress(DownloadUi& ui, CredentialList& credentials, const QString& caption,
                                    const QString& prompt, const QString& address, const QString& agent = {},
                                    qint64 keepAtMost = 0);

}  // namespace pelko
