#include "tests/common/FixtureServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pelko::test {
namespace {

// Unlisted codes get a generic phrase, so any status number still forms a status line.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

QByteArray StatusLine(int status) {
  return "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
}

// A non-empty block gets a trailing CR LF so the header appended after it starts on its own line;
// an empty block stays empty.
QByteArray WithCrLf(const QByteArray& headers) {
  if (headers.isEmpty()) return {};
  return headers.endsWith("\r\n") ? headers : headers + "\r\n";
}

}  // namespace

// Linear scan; when a header repeats, the first one wins.
QByteArray FixtureServer::Request::Header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

FixtureServer::FixtureServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads into port_.
  addr.sin_port = 0;
  // On failure no thread starts and port_ stays 0, so Url yields port 0.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Without the pipe, AcceptLoop still sees stopping_ within its one-second poll timeout.
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) wakePipe_[0] = wakePipe_[1] = -1;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FixtureServer::~FixtureServer() {
  // The accept thread is joined before connections_ is swapped, so no connection thread can be
  // added after the swap.
  stopping_.store(true);
  if (wakePipe_[1] >= 0) (void)!::write(wakePipe_[1], "x", 1);
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown makes a blocked recv return 0 so each connection thread leaves its loop; the
    // threads close their own descriptors.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
  }
  // Joined outside the lock because each connection thread takes mutex_ as it ends.
  for (std::thread& t : threads) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

QString FixtureServer::Url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void FixtureServer::On(const QString& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later call for the same path replaces the handler; lookup happens per request, so changes
  // affect later requests.
  handlers_.insert(path.toUtf8(), std::move(handler));
}

void FixtureServer::Serve(const QString& path, const QByteArray& body, const QByteArray& extraHeaders) {
  On(path, [body, extraHeaders](const Request& r) { return RangeAnswer(r, body, extraHeaders); });
}

// A copy taken under the lock, while connection threads keep appending.
QList<FixtureServer::Request> FixtureServer::Log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void FixtureServer::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

FixtureServer::Reply FixtureServer::Raw(const QByteArray& bytes) {
  Reply r;
  r.bytes = bytes;
  r.keepAlive = false;
  return r;
}

// Content-Length always comes from the body, e.g. "denied" gives Content-Length: 6.
FixtureServer::Reply FixtureServer::Answer(int status, const QByteArray& body, const QByteArray& headers) {
  Reply r;
  r.bytes = StatusLine(status) + WithCrLf(headers) + "Content-Length: " + QByteArray::number(body.size()) +
            "\r\n\r\n" + body;
  return r;
}

FixtureServer::Reply FixtureServer::Redirect(int status, const QByteArray& location) {
  return Answer(status, {}, "Location: " + location);
}

// Each chunk is its size in hex, CR LF, the data and CR LF; a 10-byte body with chunkSize 4 gives
// chunks of 4, 4 and 2, then the terminating 0.
FixtureServer::Reply FixtureServer::Chunked(const QByteArray& body, int chunkSize, const QByteArray& headers) {
  Reply r;
  r.bytes = StatusLine(200) + WithCrLf(headers) + "Transfer-Encoding: chunked\r\n\r\n";
  for (qsizetype i = 0; i < body.size(); i += chunkSize) {
    const QByteArray piece = body.mid(i, chunkSize);
    r.bytes += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
  }
  r.bytes += "0\r\n\r\n";
  return r;
}

FixtureServer::Reply FixtureServer::Unauthorized(const QByteArray& realm) {
  return Answer(401, "denied", "WWW-Authenticate: Basic realm=\"" + realm + "\"");
}

// 16 + MAX_WBITS selects the gzip wrapper; 64 bytes beyond deflateBound leave room for the
// header's name and extra field, one Z_FINISH call compresses everything, and the buffer is
// trimmed to total_out.
QByteArray FixtureServer::Gzip(const QByteArray& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  gz_header head{};
  static char name[] = "page.html";
  static unsigned char extra[] = {'P', 'K', 2, 0, 'x', 'y'};
  head.name = reinterpret_cast<Bytef*>(name);
  head.extra = extra;
  head.extra_len = sizeof extra;
  deflateSetHeader(&zs, &head);
  QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 64), Qt::Uninitialized);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(qsizetype(zs.total_out));
  deflateEnd(&zs);
  return out;
}

FixtureServer::Reply FixtureServer::RangeAnswer(const Request& r, const QByteArray& body, const QByteArray& extra) {
  const QByteArray headers = WithCrLf(extra) + "Accept-Ranges: bytes";
  const QByteArray range = r.Header("Range");
  Reply reply;
  if (range.startsWith("bytes=")) {
    const QByteArray rangeText = range.mid(6);
    const qsizetype dash = rangeText.indexOf('-');
    bool okFirst = false;
    const qint64 first = rangeText.left(dash).toLongLong(&okFirst);
    qint64 last = body.size() - 1;
    if (dash >= 0 && dash + 1 < rangeText.size()) last = std::min<qint64>(last, rangeText.mid(dash + 1).toLongLong());
    if (!okFirst || first > last) {
      reply = Answer(416, {}, "Content-Range: bytes */" + QByteArray::number(body.size()));
    } else {
      reply = Answer(206, body.mid(first, last - first + 1),
                     headers + "\r\nContent-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                         '/' + QByteArray::number(body.size()));
    }
  } else {
    reply = Answer(200, body, headers);
  }
  // HEAD keeps the status line and headers, including the Content-Length of the body it drops.
  if (r.method == "HEAD") reply.bytes.truncate(reply.bytes.indexOf("\r\n\r\n") + 4);
  return reply;
}

void FixtureServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // Poll errors such as an interrupted call are simply retried.
    if (::poll(fds, 2, 1000) < 0) continue;
    if (stopping_.load()) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Pushing the descriptor and starting its thread under one lock means the destructor sees both
    // or neither.
    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { ServeConnection(fd); });
  }
}

bool FixtureServer::WriteAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    // At most 1 MiB per send; MSG_NOSIGNAL turns a closed peer into an error return instead of
    // SIGPIPE.
    const ssize_t n = ::send(fd, data, size_t(std::min<qint64>(size, 1 << 20)), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void FixtureServer::ServeConnection(int fd) {
  // Bytes past one request stay in buffer for the next request on the same connection.
  QByteArray buffer;
  char chunk[65536];
  bool open = true;
  while (open && !stopping_.load()) {
    // One request: the header block, then a Content-Length body.
    qsizetype headerEnd = -1;
    while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, n);
    }
    if (!open) break;
    Request req;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    // Stripping the query lets one handler answer a path with any query.
    req.path = req.target.left(req.target.indexOf('?') < 0 ? req.target.size() : req.target.indexOf('?'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray l = lines[i].trimmed();
      const qsizetype colon = l.indexOf(':');
      // Lines were split on LF, so trimming drops the CR; lines without a name before a colon are
      // ignored.
      if (colon > 0) req.headers += {l.left(colon), l.mid(colon + 1).trimmed()};
    }
    buffer.remove(0, headerEnd + 4);
    // A missing or unparsable Content-Length reads as 0; chunked request bodies are not decoded.
    const qint64 length = req.Header("Content-Length").toLongLong();
    while (buffer.size() < length) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, n);
    }
    if (!open) break;
    req.body = buffer.left(length);
    buffer.remove(0, length);

    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before the handler runs, so a request whose reply is delayed already appears in the
      // log.
      log_ += req;
      handler = handlers_.value(req.path);
    }
    // The handler runs outside the lock, so a slow handler does not block other connections or On.
    const Reply reply = handler ? handler(req) : Answer(404, "not found");
    const qint64 total = reply.dropAfter >= 0 ? std::min<qint64>(reply.dropAfter, reply.bytes.size()) : reply.bytes.size();
    // A 25-byte reply with chunkBytes 10 and delayMs 100 goes out as 10, 10 and 5 bytes, each
    // after a 100 ms wait.
    const qint64 step = reply.chunkBytes > 0 ? reply.chunkBytes : std::max<qint64>(total, 1);
    for (qint64 off = 0; open && off < total; off += step) {
      // Sleeping in 10 ms slices lets destruction cut a long delay short.
      for (int waited = 0; waited < reply.delayMs && !stopping_.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, reply.delayMs - waited)));
      if (stopping_.load()) open = false;
      if (open) open = WriteAll(fd, reply.bytes.constData() + off, std::min(step, total - off));
    }
    // A truncated reply or a Raw reply ends the connection.
    if (reply.dropAfter >= 0 || !reply.keepAlive) open = false;
  }
  ::shutdown(fd, SHUT_RDWR);
  // The descriptor leaves openFds_ before it is closed, so the destructor never shuts down a
  // closed number.
  std::lock_guard<std::mutex> lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

}  // namespace pelko::test
