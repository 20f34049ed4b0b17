#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace pelko {

// One "internet handle": a user agent, time-outs, a proxy, and connections
// and cookies shared by every transfer made through it.  Transfers may run on
// several threads at once (the range workers do).  Any thread may Close() the
// session: pending transfers then fail within about a second and later ones
// fail at once.  That is how a cancel button or a watchdog stops a fetch.
class CurlSession {
 public:
  static constexpr int kDefaultTimeoutMs = 40000;
  static const char* DefaultAgent();

  CurlSession(const QString& agent, int timeoutMs);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  const QByteArray& Agent() const { return agent_; }
  int TimeoutMs() const { return timeoutMs_; }

  // Aborts every pending and later transfer of this session.
  void Close() { closed_.store(true, std::memory_order_relaxed); }
  bool IsClosed() const { return closed_.load(std::memory_order_relaxed); }

  struct Request {
    QByteArray method = "GET";  // GET, HEAD or POST
    QByteArray url;             // absolute, ASCII (see EncodeRequestUrl)
    QList<QByteArray> headers;  // "Name: value" lines without CR LF
    // A POST body: either the bytes, or bodySize bytes pulled from
    // bodyReader (which returns the count written, 0 at the end, -1 to stop).
    QByteArray body;
    qint64 bodySize = -1;
    std::function<qint64(char* buffer, qint64 max)> bodyReader;
    // The final answer's raw headers (CR LF text, status line first) and its
    // status, before any body; false stops the transfer.
    std::function<bool(const QByteArray& raw, int status)> onHeaders;
    // Each block of the (transfer-decoded, still content-encoded) body; false stops.
    std::function<bool(const char* data, qsizetype size)> onData;
  };

  enum class Outcome {
    Complete,  // the answer ended as the protocol says it should
    Stopped,   // a callback said stop
    Aborted,   // the session was closed
    Failed,    // connection, time-out or protocol error (a short body too)
  };
  struct Result {
    Outcome outcome = Outcome::Failed;
    int status = 0;
    QByteArray rawHeaders;
    QString error;
  };

  Result Perform(const Request& request);

  // The proxy of this program (not of the desktop), used by sessions opened
  // afterwards: "" means the environment's (http_proxy and friends), "direct"
  // means none.  Returns false for a proxy address curl cannot use.
  static bool SetProgramProxy(const QString& proxy);
  static QString ProgramProxy();

 private:
  struct Share;
  QByteArray agent_;
  int timeoutMs_;
  QByteArray proxy_;
  std::atomic<bool> closed_{false};
  std::unique_ptr<Share> share_;
};

using InternetHandle = std::shared_ptr<CurlSession>;

// Opens a session; the default agent when agent is empty.
InternetHandle OpenInternet(const QString& agent = {}, int timeoutMs = CurlSession::kDefaultTimeoutMs);

// The address as curl takes it: non-ASCII and unsafe characters
// percent-encoded (as UTF-8, or GBK when gbkPath is set).  Empty when the
// address holds control characters, which could split a request line.
QByteArray EncodeRequestUrl(const QString& address, bool gbkPath = false);

}  // namespace pelko
