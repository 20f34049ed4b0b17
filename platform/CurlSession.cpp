/*
 * Runs HTTP and HTTPS transfers through libcurl, which is loaded on first use. Curl() looks up the
 * library's entry points once, GlobalInit initialises it once, and each CurlSession owns a Share
 * so that its transfers reuse cookies, DNS answers, TLS sessions and connections, each kind
 * guarded by its own mutex. Perform builds one easy handle per request and passes a Transfer on
 * its stack to the header, body, upload and progress callbacks. Afterwards it turns curl's return
 * code and the Transfer's flags into an Outcome. The program-wide proxy sits behind a mutex and is
 * copied into a session only when the session is constructed.
 */
#include "platform/CurlSession.h"

#include <curl/curl.h>

#include <QStringEncoder>

#include <array>
#include <mutex>

#include "base/LazyLibrary.h"

namespace pelko {
namespace {

// libcurl and what it links (TLS, Kerberos, LDAP, SSH: some thirty
// libraries) load with the first session, so that commands that never go
// online start without them.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  bool ok = false;
};

// The static initializer runs once, even when threads race. ok is true only when all eleven
// symbols were found, so a library that lacks any one of them counts as absent. The LazyLibrary is
// a static too, so it lives as long as the pointers taken from it.
const CurlApi& Curl() {
  static const CurlApi api = [] {
    static const LazyLibrary lib("libcurl.so.4");
    CurlApi a;
    a.ok = lib.Get(a.global_init, "curl_global_init") && lib.Get(a.share_init, "curl_share_init") &&
           lib.Get(a.share_setopt, "curl_share_setopt") && lib.Get(a.share_cleanup, "curl_share_cleanup") &&
           lib.Get(a.easy_init, "curl_easy_init") && lib.Get(a.easy_setopt, "curl_easy_setopt") &&
           lib.Get(a.easy_perform, "curl_easy_perform") && lib.Get(a.easy_strerror, "curl_easy_strerror") &&
           lib.Get(a.easy_cleanup, "curl_easy_cleanup") && lib.Get(a.slist_append, "curl_slist_append") &&
           lib.Get(a.slist_free_all, "curl_slist_free_all");
    return a;
  }();
  return api;
}

// call_once keeps curl_global_init to a single call when sessions are built on several threads. If
// libcurl failed to load, nothing is initialised and Perform reports the load failure instead.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (Curl().ok) Curl().global_init(CURL_GLOBAL_DEFAULT);
  });
}

// Function-local statics exist before their first use, whatever order static objects are
// initialised in.
std::mutex& ProxyMutex() {
  static std::mutex m;
  return m;
}
QString& ProxyValue() {
  static QString v;
  return v;
}

// Spaces, control characters, everything from DEL upward (so all non-ASCII) and the listed
// punctuation count as unsafe. '%' is not on the list, so existing escapes pass through: "a%20b"
// stays as it is.
bool IsUnsafeUrlChar(char16_t c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
         c == '{' || c == '|' || c == '}';
}

}  // namespace

// Connections, cookies, DNS and TLS sessions shared by the session's transfers.
struct CurlSession::Share {
  CURLSH* sh = nullptr;
  // One mutex per curl_lock_data kind, so locking cookies never waits on a DNS lookup.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() {
    if (!Curl().ok) return;
    sh = Curl().share_init();
    if (!sh) return;
    Curl().share_setopt(sh, CURLSHOPT_LOCKFUNC, &Lock);
    Curl().share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Unlock);
    // curl hands this pointer back to Lock and Unlock. The Share is held through a unique_ptr, so
    // its address stays fixed for the session's life.
    Curl().share_setopt(sh, CURLSHOPT_USERDATA, this);
    Curl().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    Curl().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    Curl().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    Curl().share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  ~Share() {
    if (sh) Curl().share_cleanup(sh);
  }
  // The access mode is ignored, so every lock is exclusive. The modulo keeps any kind value at or
  // beyond CURL_LOCK_DATA_LAST inside the array.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->locks[size_t(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->locks[size_t(data) % CURL_LOCK_DATA_LAST].unlock();
  }
};

const char* CurlSession::DefaultAgent() {
  return "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:42.0) Gecko/20100101 Firefox/42.0";
}

// An empty agent takes the default, and a timeout of zero or below becomes 40000 ms. CR and LF are
// removed from the agent because it goes out as a header line. The proxy is read once here, so
// later SetProgramProxy calls do not change this session.
CurlSession::CurlSession(const QString& agent, int timeoutMs)
    : agent_(agent.isEmpty() ? QByteArray(DefaultAgent()) : agent.toUtf8()),
      timeoutMs_(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs) {
  GlobalInit();
  agent_.replace('\r', "").replace('\n', "");
  proxy_ = ProgramProxy().toUtf8();
  share_ = std::make_unique<Share>();
}

CurlSession::~CurlSession() = default;

bool CurlSession::SetProgramProxy(const QString& proxy) {
  // A line break in the proxy is refused, and the stored proxy is left as it was.
  if (proxy.contains(QLatin1Char('\r')) || proxy.contains(QLatin1Char('\n'))) return false;
  std::lock_guard<std::mutex> lock(ProxyMutex());
  ProxyValue() = proxy;
  return true;
}

QString CurlSession::ProgramProxy() {
  std::lock_guard<std::mutex> lock(ProxyMutex());
  return ProxyValue();
}

namespace {

// A Transfer lives for one easy_perform. curl gives it to every callback through the *DATA
// options.
struct Transfer {
  CurlSession* session = nullptr;
  const CurlSession::Request* request = nullptr;
  QByteArray raw;  // headers of the answer being read
  int status = 0;
  bool headersDone = false;
  bool stopped = false;
  qint64 sent = 0;

  // curl calls this once per header line, line end included. The status comes from the status
  // line: for "HTTP/1.1 200 OK" the space is at 8 and mid(9, 3) gives 200. A 1xx answer's blank
  // line is passed over, and the next status line clears raw, so onHeaders sees only the final
  // answer. Returning anything other than len makes curl abort the transfer.
  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    const QByteArray line(data, qsizetype(len));
    if (line.startsWith("HTTP/")) {  // a new answer (after 100 Continue, say)
      t->raw.clear();
      t->headersDone = false;
      const qsizetype sp = line.indexOf(' ');
      t->status = sp > 0 ? line.mid(sp + 1, 3).toInt() : 0;
    }
    // The limit is 262144 bytes of headers gathered so far.
    if (t->raw.size() > (1 << 18)) return 0;  // no honest header block is this long
    t->raw += line;
    if (line == "\r\n" || line == "\n") {
      if (t->status >= 100 && t->status < 200) return len;
      t->headersDone = true;
      if (t->request->onHeaders && !t->request->onHeaders(t->raw, t->status)) {
        t->stopped = true;
        return 0;
      }
    }
    return len;
  }

  // Returning 0 aborts the transfer. A closed session stops here as well, on the next block of
  // body data.
  static size_t OnData(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t len = size * n;
    if (t->session->IsClosed()) return 0;
    if (t->request->onData && !t->request->onData(data, qsizetype(len))) {
      t->stopped = true;
      return 0;
    }
    return len;
  }

  // A count of 0 from bodyReader ends the upload. A negative count marks the transfer as stopped
  // and aborts it.
  static size_t OnRead(char* buffer, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->session->IsClosed()) return CURL_READFUNC_ABORT;
    const qint64 got = t->request->bodyReader(buffer, qint64(size * n));
    if (got < 0) {
      t->stopped = true;
      return CURL_READFUNC_ABORT;
    }
    t->sent += got;
    return size_t(got);
  }

  // curl calls this at intervals even when no data flows, so Close() also ends a stalled transfer.
  // A nonzero return aborts it.
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->session->IsClosed() ? 1 : 0;
  }
};

}  // namespace

// A closed session returns Aborted without touching curl. An unloadable library returns Failed
// with an error text, and a failed easy_init returns Failed with an empty error.
CurlSession::Result CurlSession::Perform(const Request& request) {
  Result result;
  if (IsClosed()) {
    result.outcome = Outcome::Aborted;
    return result;
  }
  const CurlApi& curl = Curl();
  if (!curl.ok) {
    result.error = QStringLiteral("libcurl cannot be loaded");
    return result;
  }
  CURL* h = curl.easy_init();
  if (!h) return result;
  Transfer t;
  t.session = this;
  t.request = &request;
  curl_slist* headers = nullptr;
  for (const QByteArray& line : request.headers) {
    // A header line holding CR, LF or NUL is skipped without notice.
    if (line.contains('\r') || line.contains('\n') || line.contains('\0')) continue;
    headers = curl.slist_append(headers, line.constData());
  }
  const QByteArray url = request.url;
  curl.easy_setopt(h, CURLOPT_URL, url.constData());
  curl.easy_setopt(h, CURLOPT_SHARE, share_->sh);
  curl.easy_setopt(h, CURLOPT_USERAGENT, agent_.constData());
  curl.easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are the caller's
  curl.easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // gzip is inflated by the caller
  curl.easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookies on, kept in the share
  // Timeouts are then enforced without signals, which curl needs when transfers run on several
  // threads.
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
  curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs_));
  // A receive time-out: fail when nothing arrives for that long.
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Below 1 byte a second for this many seconds, the transfer fails. 40000 ms gives 40 s, and 500
  // ms rounds down to 0, then is lifted to 1 s.
  curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max(1, timeoutMs_ / 1000)));
  // "direct" sets an empty proxy, which turns off proxying, environment variables included. An
  // empty proxy_ leaves the option unset, so curl reads http_proxy and the like.
  if (proxy_ == "direct")
    curl.easy_setopt(h, CURLOPT_PROXY, "");
  else if (!proxy_.isEmpty())
    curl.easy_setopt(h, CURLOPT_PROXY, proxy_.constData());
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // The progress callback is only called while NOPROGRESS is 0.
  curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl.easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  if (request.method == "HEAD") {
    curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl.easy_setopt(h, CURLOPT_POST, 1L);
    // A streamed body is sent with bodySize as its length. A byte body is not copied by curl, but
    // request.body outlives the call because request is held for the whole of Perform.
    if (request.bodyReader) {
      curl.easy_setopt(h, CURLOPT_READFUNCTION, &Transfer::OnRead);
      curl.easy_setopt(h, CURLOPT_READDATA, &t);
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodySize));
    } else {
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      curl.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    }
  }
  char error[CURL_ERROR_SIZE] = {0};
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl.easy_perform(h);
  result.status = t.status;
  result.rawHeaders = t.raw;
  // Complete needs both success and a finished header block. Closing is checked before the
  // callback stop, so Close() wins when both happened.
  if (rc == CURLE_OK && t.headersDone)
    result.outcome = Outcome::Complete;
  else if (IsClosed())
    result.outcome = Outcome::Aborted;
  else if (t.stopped)
    result.outcome = Outcome::Stopped;
  else
    result.outcome = Outcome::Failed;
  // The error is set only on failure. The detailed text in the error buffer is preferred, and
  // curl's generic message for the code is the fallback.
  if (rc != CURLE_OK) result.error = QString::fromUtf8(error[0] ? error : curl.easy_strerror(rc));
  // The handle is cleaned up before the header list it points at is freed.
  curl.easy_cleanup(h);
  curl.slist_free_all(headers);
  return result;
}

InternetHandle OpenInternet(const QString& agent, int timeoutMs) {
  return std::make_shared<CurlSession>(agent, timeoutMs);
}

// Escapes each unsafe character as uppercase hex bytes. With UTF-8, "a é" becomes "a%20%C3%A9".
QByteArray EncodeRequestUrl(const QString& address, bool gbkPath) {
  static const char kHex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(address.size() + 16);
  for (qsizetype i = 0; i < address.size(); ++i) {
    const char16_t c = address[i].unicode();
    // A control character, anything below space or DEL, empties the whole result. Space itself is
    // encoded as %20.
    if (c < 0x20 || c == 0x7F) return {};
    if (!IsUnsafeUrlChar(c)) {
      out += char(c);
      continue;
    }
    // One character (a surrogate pair counts as one) at a time.
    const qsizetype len = (QChar::isHighSurrogate(c) && i + 1 < address.size()) ? 2 : 1;
    const QStringView piece = QStringView(address).mid(i, len);
    i += len - 1;
    QByteArray bytes;
    // GBK is used only for non-ASCII characters. A character GBK cannot hold falls back to UTF-8
    // for that character alone.
    if (gbkPath && c >= 0x80) {
      QStringEncoder enc("GBK");
      bytes = enc(piece);
      if (enc.hasError()) bytes = piece.toUtf8();
    } else {
      bytes = piece.toUtf8();
    }
    for (char b : bytes) {
      out += '%';
      out += kHex[uchar(b) >> 4];
      out += kHex[uchar(b) & 15];
    }
  }
  return out;
}

}  // namespace pelko
