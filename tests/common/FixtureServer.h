#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelko::test {

// A loopback HTTP server for tests and benchmarks.  It listens on 127.0.0.1
// at an ephemeral port, runs on its own threads (one per connection), logs
// every request, and answers with exactly the bytes a handler scripts, so a
// test can send broken, slow, chunked or truncated answers.
class FixtureServer {
 public:
  struct Request {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;    // without the query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The value of a header (name in any case), empty when absent.
    QByteArray Header(const QByteArray& name) const;
  };

  struct Reply {
    QByteArray bytes;        // written exactly as given
    qint64 dropAfter = -1;   // close the connection after this many bytes
    int chunkBytes = 0;      // write in pieces of this size (0: at once) ...
    int delayMs = 0;         // ... pausing this long before each piece
    bool keepAlive = true;   // read another request on the connection afterwards
  };
  using Handler = std::function<Reply(const Request&)>;

  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  quint16 Port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  QString Url(const QString& path) const;

  // Answers requests for path (query ignored); unknown paths get 404.
  void On(const QString& path, Handler handler);
  // A resource served with Accept-Ranges, single byte ranges (206) and HEAD.
  void Serve(const QString& path, const QByteArray& body, const QByteArray& extraHeaders = {});

  QList<Request> Log() const;
  void ClearLog();

  // Reply builders.  Header blocks are CR LF separated lines without the final blank line.
  static Reply Raw(const QByteArray& bytes);  // the connection closes after it
  static Reply Answer(int status, const QByteArray& body, const QByteArray& headers = {});
  static Reply Redirect(int status, const QByteArray& location);
  static Reply Chunked(const QByteArray& body, int chunkSize, const QByteArray& headers = {});
  static Reply Unauthorized(const QByteArray& realm);
  // A gzip member with a file name and an extra field in its header.
  static QByteArray Gzip(const QByteArray& data);
  static Reply RangeAnswer(const Request& r, const QByteArray& body, const QByteArray& extraHeaders = {});

 private:
  void AcceptLoop();
  void ServeConnection(int fd);
  bool WriteAll(int fd, const char* data, qint64 size);

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  quint16 port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;  // guards everything below
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  QMap<QByteArray, Handler> handlers_;
  QList<Request> log_;
};

}  // namespace pelko::test
