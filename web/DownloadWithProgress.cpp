/*
 * Runs one HTTP GET on a worker thread while the UI thread shows a modal progress bar, and retries
 * with Basic credentials after a 401. The worker reports percent and calls Finish() to close the
 * bar. A cancel closes the session so the worker ends, and the reply is read only after the join.
 */
#include "web/DownloadWithProgress.h"

#include <atomic>
#include <thread>

#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko {
namespace {

std::atomic<bool> g_running{false};

// Only the caller that found the flag clear owns it, and only the owner clears it again.
struct RunningGuard {
  bool owned = false;
  RunningGuard() {
    bool expected = false;
    owned = g_running.compare_exchange_strong(expected, true);
  }
  ~RunningGuard() {
    if (owned) g_running.store(false);
  }
};

// The worker writes reply and the UI thread reads it only after join(). Headers and the cut flag
// come back even without a body, so the caller can see a 401.
DownloadResult RunOnce(DownloadUi& ui, const QString& caption, const QString& prompt, const QString& address,
                       const QString& agent, const QByteArray& authorization, qint64 keepAtMost) {
  InternetHandle session = OpenInternet(agent, CurlSession::kDefaultTimeoutMs);
  HttpReply reply;
  std::thread worker([&] {
    HttpOptions opt;
    opt.handle = session;
    opt.agent = agent;
    opt.extraHeaders = authorization;
    opt.keepAtMost = keepAtMost;
    opt.progress = [&](qint64 pos, qint64 total) {
      if (ui.Cancelled()) return false;
      if (total > 0 && pos >= 0 && pos <= total) ui.SetPercent(int(pos * 100 / total));
      return true;
    };
    reply = HttpGet(address, opt);
    ui.Finish();
  });
  const bool finished = ui.RunModal(caption, prompt);
  if (!finished) session->Close();  // the worker's transfer fails at once
  worker.join();
  DownloadResult result;
  result.rawHeaders = reply.rawHeaders;
  result.cut = reply.cut;
  if (finished && !ui.Cancelled()) result.body = std::move(reply.body);
  return result;
}

}  // namespace

DownloadResult DownloadWithProgress(DownloadUi& ui, CredentialList& credentials, const QString& caption,
                                    const QString& prompt, const QString& address, const QString& agent,
                                    qint64 keepAtMost) {
  RunningGuard guard;
  // Another download is running: nothing is fetched.
  if (!guard.owned) return {};
  QByteArray authorization = credentials.AuthorizationFor(address);
  DownloadResult result = RunOnce(ui, caption, prompt, address, agent, authorization, keepAtMost);
  // A cancelled prompt or cancelled bar ends the loop with the last 401 result. A token is stored
  // only once it has brought a body.
  while (!result.body && !ui.Cancelled() && HeaderStatus(result.rawHeaders) == 401) {
    const auto login = ui.AskLogin(UrlHost(address));
    if (!login) break;
    const QByteArray token = CredentialList::Encode(login->user, login->password);
    authorization = HeaderLine(u"Authorization", QString(QLatin1String("Basic ") + QString::fromLatin1(token)));
    result = RunOnce(ui, caption, prompt, address, agent, authorization, keepAtMost);
    if (result.body) credentials.Store(address, token);
  }
  return result;
}

}  // namespace pelko
