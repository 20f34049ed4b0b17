/*
 * Implements the program's HTTP and local-file fetching on CurlSession. HttpGet drives one request
 * per pass of its loop: it follows redirects, resumes a short body with Range requests and
 * inflates gzip. ParallelGet, the page fetcher and the picture helpers build on it.
 * HeadContentLength, FetchImageStream, PostForm and UploadFile call Perform directly. ParallelGet
 * splits a large ranged body over two or four HttpGet threads after a HEAD request. Received
 * bodies are capped at kMaxBodyBytes, and a progress callback that returns false stops the
 * transfer.
 */
#include "web/HttpClient.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "base/PageDecoding.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko {
namespace {

// Splits on every CR or LF and drops empty pieces, so CRLF pairs, blank lines and a trailing break
// leave no empty entries.
QList<QByteArray> SplitHeaderLines(const QByteArray& headers) {
  QList<QByteArray> out;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= headers.size(); ++i) {
    if (i == headers.size() || headers[i] == '\r' || headers[i] == '\n') {
      if (i > start) out += headers.mid(start, i - start);
      start = i + 1;
    }
  }
  return out;
}

bool ContainsCi(const QString& text, QLatin1StringView needle) { return text.contains(needle, Qt::CaseInsensitive); }

// Content-Length as a number; -1 when it is missing, not a number, or negative.
qint64 ParseLength(const QString& value) {
  bool ok = false;
  const qint64 n = value.trimmed().toLongLong(&ok);
  return ok && n >= 0 ? n : -1;
}

// The first byte of a "Range: bytes=F-..." line, 0 without one.
qint64 RangeFirst(const QByteArray& headers) {
  for (const QByteArray& line : SplitHeaderLines(headers)) {
    if (line.toLower().startsWith("range: bytes=")) {
      const QByteArray v = line.mid(13);
      return std::max<qint64>(0, v.left(v.indexOf('-')).toLongLong());
    }
  }
  return 0;
}

bool HasRangeHeader(const QByteArray& headers) {
  for (const QByteArray& line : SplitHeaderLines(headers))
    if (line.toLower().startsWith("range: bytes=")) return true;
  return false;
}

// Replaces the Range line, or appends one.
QByteArray WithRange(const QByteArray& headers, qint64 first, qint64 last) {
  const QByteArray range = "Range: bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last);
  // Every Range line is replaced; the lines are joined with CRLF and no line break at the end.
  QList<QByteArray> lines = SplitHeaderLines(headers);
  bool replaced = false;
  for (QByteArray& line : lines) {
    if (line.toLower().startsWith("range: bytes=")) {
      line = range;
      replaced = true;
    }
  }
  if (!replaced) lines += range;
  return lines.join("\r\n");
}

// Credentials and cookies chosen for one host do not follow a redirect to another.
QByteArray WithoutCredentials(const QByteArray& headers) {
  QList<QByteArray> kept;
  for (const QByteArray& line : SplitHeaderLines(headers)) {
    const QByteArray l = line.toLower();
    // Only Authorization and Cookie lines are dropped; all other caller headers, Range included,
    // go on to the next host.
    if (!l.startsWith("authorization:") && !l.startsWith("cookie:")) kept += line;
  }
  return kept.join("\r\n");
}

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::optional<QByteArray> ReadLocalFile(const QString& address, qint64 keepAtMost, bool* cut) {
  const QString path = QUrl(address).toLocalFile();
  if (path.isEmpty()) return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  // Devices and pipes tell no size: read up to one byte past the limit to
  // know.
  const qint64 limit = keepAtMost > 0 ? std::min(keepAtMost, kMaxBodyBytes) : kMaxBodyBytes;
  QByteArray data;
  if (f.size() > 0) data.reserve(qsizetype(std::min(f.size(), limit + 1)));
  char buf[65536];
  // Reads at most limit + 1 bytes: with keepAtMost 100, a 500-byte file stops at 101, is truncated
  // to 100 and marked cut.
  while (data.size() <= limit) {
    const qint64 n = f.read(buf, std::min<qint64>(sizeof buf, limit + 1 - data.size()));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, qsizetype(n));
  }
  if (data.size() > limit) {
    if (keepAtMost <= 0) return std::nullopt;
    data.truncate(limit);
    *cut = true;
  }
  return data;
}

}  // namespace

bool ParseContentRange(const QString& value, qint64* first, qint64* last) {
  QString v = value.trimmed();
  if (!v.startsWith(QLatin1String("bytes"), Qt::CaseInsensitive)) return false;
  v = v.mid(5).trimmed();
  const qsizetype dash = v.indexOf(QLatin1Char('-'));
  const qsizetype slash = v.indexOf(QLatin1Char('/'));
  if (dash <= 0) return false;
  bool ok1 = false, ok2 = false;
  *first = v.left(dash).toLongLong(&ok1);
  *last = v.mid(dash + 1, slash < 0 ? -1 : slash - dash - 1).toLongLong(&ok2);
  // Negative or unbounded positions would overflow the length computed from
  // them.
  return ok1 && ok2 && *first >= 0 && *last >= *first && *last < std::numeric_limits<qint64>::max();
}

namespace {

// The deflate data of the first member alone, with the trailer's CRC and
// size ignored: servers that send a damaged or cut trailer still deliver a
// whole body.  False when the deflate data itself is damaged.
std::optional<QByteArray> GunzipIgnoringTrailer(const QByteArray& body) {
  // Walks the gzip header by hand, with the flag byte choosing the optional fields. It then
  // inflates raw deflate data, which stops at the deflate end and never reads the trailer.
  const auto* b = reinterpret_cast<const uchar*>(body.constData());
  const qsizetype n = body.size();
  if (n < 10 || b[0] != 0x1F || b[1] != 0x8B || b[2] != 8) return std::nullopt;
  const uchar flags = b[3];
  qsizetype at = 10;
  if (flags & 4) {  // extra field
    if (at + 2 > n) return std::nullopt;
    at += 2 + (b[at] | (b[at + 1] << 8));
  }
  for (const uchar bit : {uchar(8), uchar(16)}) {  // name, comment
    if (!(flags & bit)) continue;
    while (at < n && b[at] != 0) ++at;
    ++at;
  }
  if (flags & 2) at += 2;  // header CRC
  if (at >= n) return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(b + at);
  zs.avail_in = uInt(n - at);
  QByteArray out;
  char buf[65536];
  int rc = Z_OK;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    if (out.size() > kMaxBodyBytes) rc = Z_MEM_ERROR;
  } while (rc == Z_OK);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

namespace {

// The beginning of a gzip body, inflated to at most `limit` bytes; `more`
// tells that it went on (past the limit, or its data was cut short).
// Nothing when not even a beginning inflates.
std::optional<QByteArray> GunzipPrefix(const QByteArray& body, qint64 limit, bool* more) {
  // The gzip wrapper checks each member's trailer. A new member after one ends is inflated too,
  // and zero padding ends the body.
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
  zs.avail_in = uInt(body.size());
  QByteArray out;
  char buf[65536];
  bool damaged = false;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const qsizetype got = qsizetype(sizeof buf - zs.avail_out);
    // The chunk that crosses the limit is cut: with limit 100 and a first chunk of 65536 bytes,
    // 100 are kept and more is set.
    if (out.size() + got > limit) {
      out.append(buf, qsizetype(limit - out.size()));
      *more = true;
      break;
    }
    out.append(buf, got);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0 || *zs.next_in == 0) break;
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_OK) continue;
    // Out of input before the end: the body was cut.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) *more = true;
    else damaged = true;
    break;
  }
  inflateEnd(&zs);
  // Damage after some output still returns that output, marked as going on; damage before any
  // output returns nothing.
  if (damaged && out.isEmpty()) return std::nullopt;
  if (damaged) *more = true;
  return out;
}

}  // namespace

// Inflates every gzip member with its trailer checked. A body under 18 bytes, a failed check, a
// cut body or damaged data falls back to GunzipIgnoringTrailer, which yields only the first
// member.
std::optional<QByteArray> Gunzip(const QByteArray& body) {
  if (body.size() < 18) return GunzipIgnoringTrailer(body);
  QByteArray out;
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
  zs.avail_in = uInt(body.size());
  char buf[65536];
  int rc = Z_OK;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    // Crossing the cap counts as an error, so the fallback runs, and its own cap refuses too.
    if (out.size() > kMaxBodyBytes) rc = Z_MEM_ERROR;
    if (rc == Z_STREAM_END) {
      // Another member may follow; trailing zero padding ends the body.
      if (zs.avail_in == 0 || *zs.next_in == 0) break;
      inflateReset(&zs);
      continue;
    }
    if (rc != Z_OK) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return GunzipIgnoringTrailer(body);
  return out;
}

// A redirect, or a short body resumed with a Range request, starts another pass on the same
// session. The body stays empty unless the transfer either matched the expected length, was cut at
// keepAtMost, or completed with no known length.
HttpReply HttpGet(const QString& address, const HttpOptions& options) {
  HttpReply reply;
  reply.finalAddress = address;
  if (address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    if (options.allowLocalFile) reply.body = ReadLocalFile(address, options.keepAtMost, &reply.cut);
    return reply;
  }
  // A cut body stops the transfer here: the rest is never downloaded.
  const qint64 keep = options.keepAtMost > 0 ? std::min(options.keepAtMost, kMaxBodyBytes) : 0;
  bool cut = false;
  QString current = address.trimmed();
  if (!current.contains(QLatin1String("//"))) current = QStringLiteral("http://") + current;
  if (!IsWebAddress(current)) return reply;
  reply.finalAddress = current;
  InternetHandle session = options.handle ? options.handle : OpenInternet(options.agent, CurlSession::kDefaultTimeoutMs);

  // The first byte the caller asked for; resumed ranges and Content-Range checks are counted from
  // it.
  const qint64 rangeFirst = RangeFirst(options.extraHeaders);
  QByteArray headers = options.extraHeaders;
  qint64 expected = 0;  // 0: not known
  int resumes = 0;
  int redirects = 0;
  // Set after a redirect whose Content-Type names gb2312; later request addresses are then encoded
  // with that flag.
  bool gbkPath = false;
  bool haveBody = false;
  QByteArray body;
  int status = 0;

  for (;;) {
    // State of this attempt, filled by the callbacks.
    QString raw;
    status = 0;
    bool chunked = false;
    bool accepted = false;
    bool giveUp = false;  // stopped by the caller, too large, or inconsistent
    // Whether this pass sent a Range line; only then does a 206's Content-Range set the expected
    // length.
    const bool askedRange = HasRangeHeader(headers);

    CurlSession::Request req;
    req.url = EncodeRequestUrl(current, gbkPath);
    if (req.url.isEmpty()) return reply;
    req.headers = SplitHeaderLines(headers);
    req.onHeaders = [&](const QByteArray& rawBytes, int s) {
      raw = QString::fromLatin1(rawBytes);
      status = s;
      if (IsRedirect(s)) return false;  // followed below, without reading its body
      // A status other than 200, 206 or 401 is refused before its body.
      if (s != 200 && s != 206 && s != 401) return false;
      // A 206 that arrives after part of the body checks where it starts. At rangeFirst the server
      // sent from the start again; at rangeFirst + body.size() it continues and is appended.
      // Anywhere else, the pass gives up.
      if (s == 206 && haveBody && !body.isEmpty()) {
        qint64 first = 0, last = 0;
        if (ParseContentRange(HeaderField(raw, u"Content-Range"), &first, &last)) {
          if (first == rangeFirst) {
            body.clear();  // the server started again from the beginning
          } else if (first != rangeFirst + body.size()) {
            giveUp = true;
            return false;
          }
        }
      }
      // The expected length is taken once and kept across resumes. A full reply gives
      // Content-Length; a 206 to a ranged request gives last - first + 1, so bytes 100-599 means
      // 500.
      if (expected == 0) {
        if (s != 206) {
          const qint64 len = ParseLength(HeaderField(raw, u"Content-Length"));
          if (len >= 0) {
            expected = len;
            if (options.progress && !options.progress(-1, expected)) {
              giveUp = true;
              return false;
            }
          }
        } else if (askedRange) {
          qint64 first = 0, last = 0;
          if (ParseContentRange(HeaderField(raw, u"Content-Range"), &first, &last)) expected = last - first + 1;
        }
      }
      // A 401 keeps its status and headers but not its body.
      if (s == 401) return false;
      // Too large is refused only without keepAtMost; with it the body is cut at keep instead.
      if (expected > kMaxBodyBytes && keep == 0) {
        giveUp = true;
        return false;
      }
      chunked = ContainsCi(HeaderField(raw, u"Transfer-Encoding"), QLatin1StringView("chunked"));
      if (expected > 0 && !chunked && options.progress && !options.progress(0, expected)) {
        giveUp = true;
        return false;
      }
      // A full reply replaces any partial body from an earlier pass; a 206 appends to it.
      if (s != 206) body.clear();
      // One allocation for the whole body instead of repeated doubling.
      const qint64 room = keep > 0 ? std::min(expected, keep) : expected;
      if (room > 0 && !chunked && body.capacity() < room) body.reserve(room);
      haveBody = true;
      accepted = true;
      return true;
    };
    req.onData = [&](const char* data, qsizetype n) {
      // Keeps exactly keep bytes and stops the transfer: with keep 1000, 900 held and 300
      // arriving, 100 are appended.
      if (keep > 0 && body.size() + n > keep) {
        body.append(data, qsizetype(keep - body.size()));
        cut = true;
        return false;
      }
      if (body.size() + n > kMaxBodyBytes) {
        giveUp = true;
        return false;
      }
      body.append(data, n);
      if (expected > 0 && !chunked && options.progress && !options.progress(body.size(), expected)) {
        giveUp = true;
        return false;
      }
      return true;
    };
    const CurlSession::Result r = session->Perform(req);
    if (!raw.isEmpty()) reply.rawHeaders = raw;
    reply.status = status;
    // A cut body skips the resume and length checks below.
    if (cut) break;
    // Aborted, given up, or no status at all: the reply keeps what headers it has and no body.
    if (r.outcome == CurlSession::Outcome::Aborted || giveUp || status == 0) return reply;

    if (IsRedirect(status)) {
      const QString location = HeaderField(raw, u"Location");
      // A missing Location or a bare "/" ends the fetch. So does a redirect to the same address,
      // to a non-web address, or past maxRedirects.
      if (location.isEmpty() || location == QLatin1String("/")) return reply;
      const QString next = ResolveLink(current, location);
      if (next == current || !IsWebAddress(next) || ++redirects > options.maxRedirects) return reply;
      if (ContainsCi(HeaderField(raw, u"Content-Type"), QLatin1StringView("gb2312"))) gbkPath = true;
      if (UrlHost(next).compare(UrlHost(current), Qt::CaseInsensitive) != 0) headers = WithoutCredentials(headers);
      current = next;
      reply.finalAddress = current;
      continue;
    }
    if (accepted && (status == 200 || status == 206)) {
      const QString name = AttachmentFileName(raw);
      if (!name.isEmpty()) reply.fileName = name;
    }
    if (accepted) {
      const bool shortBody = expected > 0 && body.size() < expected;
      // Example: with rangeFirst 0, expected 1000 and 400 bytes held, the next pass asks for
      // bytes=400-999, and a matching 206 is appended.
      if (shortBody && resumes < kMaxResumes) {
        // After a few tries, only a server that has shown range support is asked again.
        const bool rangesShown = ContainsCi(raw, QLatin1StringView("Accept-Ranges: bytes")) ||
                                 raw.contains(QLatin1String("206 Partial Content"));
        if (resumes < 6 || rangesShown) {
          headers = WithRange(headers, rangeFirst + body.size(), rangeFirst + expected - 1);
          ++resumes;
          continue;
        }
      }
      // Without a known length, a transfer that broke off is incomplete too.
      if (expected == 0 && r.outcome != CurlSession::Outcome::Complete) return reply;
    }
    break;
  }
  // No accepted response, or a 401, returns headers and status without a body.
  if (!haveBody || status == 401) return reply;
  if (!cut && expected > 0 && body.size() != expected) return reply;
  // A gzip body is inflated; with keepAtMost only its beginning, up to keep. A body that does not
  // inflate is returned as it arrived.
  if (HeaderField(reply.rawHeaders, u"Content-Encoding").compare(QLatin1String("gzip"), Qt::CaseInsensitive) == 0) {
    if (keep > 0) {
      bool more = false;
      if (auto inflated = GunzipPrefix(body, keep, &more)) {
        body = std::move(*inflated);
        cut = cut || more;
      }
    } else if (auto inflated = Gunzip(body)) {
      body = std::move(*inflated);
    }
  }
  reply.cut = cut;
  reply.body = std::move(body);
  return reply;
}

// Sends HEAD and returns Content-Length. It returns -1 for a bad address, a status other than 200,
// or no valid length. Once a request was sent, the raw headers are handed back whatever the
// status.
qint64 HeadContentLength(const InternetHandle& handle, const QString& agent, const QString& address,
                         QString* rawHeaders) {
  QString url = address.trimmed();
  if (!url.contains(QLatin1String("//"))) url = QStringLiteral("http://") + url;
  if (!IsWebAddress(url)) return -1;
  InternetHandle session = handle ? handle : OpenInternet(agent, CurlSession::kDefaultTimeoutMs);
  CurlSession::Request req;
  req.method = "HEAD";
  req.url = EncodeRequestUrl(url);
  if (req.url.isEmpty()) return -1;
  const CurlSession::Result r = session->Perform(req);
  const QString raw = QString::fromLatin1(r.rawHeaders);
  if (rawHeaders) *rawHeaders = raw;
  if (r.status != 200) return -1;
  return ParseLength(HeaderField(raw, u"Content-Length"));
}

// A HEAD request decides the way. No headers returns an empty reply. A server without
// "Accept-Ranges: bytes", a length under 51200, or an unknown length (-1) gets a single HttpGet on
// the same session.
HttpReply ParallelGet(const QString& address, const HttpOptions& options) {
  QString headRaw;
  InternetHandle session = options.handle ? options.handle : OpenInternet(options.agent, CurlSession::kDefaultTimeoutMs);
  const qint64 total = HeadContentLength(session, options.agent, address, &headRaw);
  if (headRaw.isEmpty()) return {};
  HttpOptions opt = options;
  opt.handle = session;
  if (!ContainsCi(headRaw, QLatin1StringView("Accept-Ranges: bytes")) || total < 51200) return HttpGet(address, opt);

  // Up to 102400 bytes uses two pieces, more uses four, and the last piece takes the remainder.
  // For example, total 200003 gives q 50000 and pieces 0-49999, 50000-99999, 100000-149999 and
  // 150000-200002.
  const int n = total <= 102400 ? 2 : 4;
  const qint64 q = total / n;
  struct Piece {
    qint64 first = 0, last = 0;
    std::atomic<qint64> received{0};
    std::atomic<bool> done{false};
    HttpReply reply;
  };
  std::vector<Piece> pieces(static_cast<size_t>(n));
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < n; ++i) {
    Piece& p = pieces[size_t(i)];
    p.first = i * q;
    p.last = i == n - 1 ? total - 1 : (i + 1) * q - 1;
    workers.emplace_back([&, i] {
      Piece& me = pieces[size_t(i)];
      HttpOptions po = opt;
      // Each piece is an ordinary HttpGet with its own Range, so its resumes stay inside its span.
      po.extraHeaders = JoinHeaders(options.extraHeaders, "Range: bytes=" + QByteArray::number(me.first) + '-' +
                                                              QByteArray::number(me.last));
      // Reports bytes received to the polling loop; once stop is set, each piece's next progress
      // call aborts its transfer.
      po.progress = [&](qint64 pos, qint64) {
        if (pos > 0) me.received.store(pos);
        return !stop.load();
      };
      me.reply = HttpGet(address, po);
      me.done.store(true);
    });
  }
  qint64 lastSum = -1;
  // Polls every 5 ms and calls the caller's progress only when the summed count changed; a false
  // answer sets stop.
  for (;;) {
    bool all = true;
    qint64 sum = 0;
    for (Piece& p : pieces) {
      all = all && p.done.load();
      sum += p.received.load();
    }
    if (sum != lastSum && options.progress) {
      lastSum = sum;
      if (!options.progress(sum, total)) stop.store(true);
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& t : workers) t.join();
  // Headers and status come from the last piece. A body is built only if nothing stopped and each
  // piece holds exactly its span.
  HttpReply out = pieces.back().reply;
  out.body.reset();
  if (stop.load()) return out;
  QByteArray body;
  body.reserve(total);
  for (Piece& p : pieces) {
    if (!p.reply.body || p.reply.body->size() != p.last - p.first + 1) return out;
    body += *p.reply.body;
  }
  out.body = std::move(body);
  return out;
}

// Fetches a page as text with an optional Referer, or an empty string on any failure. A
// Content-Type with charset=utf-8 picks the fixed code page; any other body goes to DecodeBody.
QString FetchPageText(const QString& agent, const QString& address, const QString& referer,
                      const ProgressCallback& progress) {
  HttpOptions opt;
  opt.agent = agent;
  opt.progress = progress;
  if (!referer.isEmpty()) opt.extraHeaders = HeaderLine(u"Referer", referer);
  const HttpReply r = HttpGet(address, opt);
  if (!r.body) return {};
  if (ContainsCi(HeaderField(r.rawHeaders, u"Content-Type"), QLatin1StringView("charset=utf-8")))
    return DecodeWithCodePage(*r.body, 65001);
  return DecodeBody(*r.body);
}

// Fetches raw picture bytes without HttpGet's redirects, resumes or gzip; statuses 200, 206 and
// 302 are taken as they are. Once a request was sent, the Content-Type (cut to 127 characters) and
// raw headers are handed back even on failure.
std::optional<QByteArray> FetchImageStream(const InternetHandle& handle, const QString& address,
                                           const QByteArray& extraHeaders, const ProgressCallback& progress,
                                           QString* contentType, QString* rawHeaders) {
  QString url = address.trimmed();
  const QString lower = url.toLower();
  if (!lower.contains(QLatin1String("http://")) && !lower.contains(QLatin1String("https://")))
    url = QStringLiteral("http://") + url;
  if (!IsWebAddress(url)) return std::nullopt;
  InternetHandle session = handle ? handle : OpenInternet({}, CurlSession::kDefaultTimeoutMs);
  CurlSession::Request req;
  req.url = EncodeRequestUrl(url);
  if (req.url.isEmpty()) return std::nullopt;
  req.headers = SplitHeaderLines(extraHeaders);
  QByteArray body;
  qint64 length = 0;
  bool giveUp = false;
  QString type;
  req.onHeaders = [&](const QByteArray& raw, int status) {
    if (status != 200 && status != 206 && status != 302) return false;
    const QString text = QString::fromLatin1(raw);
    type = HeaderField(text, u"Content-Type").left(127);
    // A missing length is 0 and is then passed to progress as the total.
    length = std::max<qint64>(0, ParseLength(HeaderField(text, u"Content-Length")));
    if (length > kMaxBodyBytes || (length > 0 && progress && !progress(0, length))) {
      giveUp = true;
      return false;
    }
    return true;
  };
  req.onData = [&](const char* data, qsizetype n) {
    if (body.size() + n > kMaxBodyBytes) {
      giveUp = true;
      return false;
    }
    body.append(data, n);
    if (progress && !progress(body.size(), length)) {
      giveUp = true;
      return false;
    }
    return true;
  };
  const CurlSession::Result r = session->Perform(req);
  if (contentType) *contentType = type;
  if (rawHeaders) *rawHeaders = QString::fromLatin1(r.rawHeaders);
  if (giveUp || r.outcome != CurlSession::Outcome::Complete) return std::nullopt;
  if (r.status != 200 && r.status != 206 && r.status != 302) return std::nullopt;
  if (length > 0 && body.size() != length) return std::nullopt;
  return body;
}

// The leading bytes choose a format hint, JPEG by default; if that decode fails, Qt chooses from
// the data itself.
QImage DecodePicture(const QByteArray& bytes) {
  const char* format = "JPEG";
  if (bytes.startsWith("GIF8"))
    format = "GIF";
  else if (bytes.startsWith("\x89PNG"))
    format = "PNG";
  else if (bytes.startsWith("BM"))
    format = "BMP";
  QImage image;
  if (!image.loadFromData(bytes, format)) image.loadFromData(bytes);  // servers mislabel; let the bytes decide
  return image;
}

QImage FetchPicture(const QString& address, const QString& referer) {
  QString a = address.trimmed();
  a.replace(QLatin1String("&amp;"), QLatin1String("&"));
  HttpOptions opt;
  if (!referer.isEmpty()) opt.extraHeaders = HeaderLine(u"Referer", referer);
  const HttpReply r = HttpGet(a, opt);
  return r.body ? DecodePicture(*r.body) : QImage();
}

QImage FetchPictureChecked(const QString& address, const QString& referer, qint64 minArea) {
  QImage img = FetchPicture(address, referer);
  // A picture of at most minArea pixels becomes null: with 14400, 120x120 is dropped and 121x120
  // is kept.
  if (!img.isNull() && qint64(img.width()) * img.height() <= minArea) return {};
  return img;
}

QImage FetchPictureParallel(const InternetHandle& handle, const QString& address, const QString& referer) {
  QString a = address.trimmed();
  a.replace(QLatin1String("&amp;"), QLatin1String("&"));
  HttpOptions opt;
  opt.handle = handle;
  if (!referer.isEmpty()) opt.extraHeaders = HeaderLine(u"Referer", referer);
  const HttpReply r = ParallelGet(a, opt);
  return r.body ? DecodePicture(*r.body) : QImage();
}

QImage FetchPictureRetrying(const InternetHandle& handle, const QString& address, const QString& referer,
                            int extraAttempts, qint64 minArea) {
  QImage img;
  // Tries once, plus max(0, extraAttempts) more times, until a picture decodes. It stops early
  // once another thread has closed the handle.
  for (int i = 0; i <= std::max(0, extraAttempts) && img.isNull(); ++i) {
    if (handle && handle->IsClosed()) break;
    img = FetchPictureParallel(handle, address, referer);
  }
  if (!img.isNull() && qint64(img.width()) * img.height() <= minArea) return {};
  return img;
}

namespace {

QString ServerUrl(const QString& hostPort, const QString& path) {
  QString base = hostPort.contains(QLatin1String("://")) ? hostPort : QStringLiteral("http://") + hostPort;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

}  // namespace

// POSTs a form body on a new session and returns the answer, up to kMaxBodyBytes. Only a stopped
// or incomplete transfer gives nothing; the status is not checked. Raw headers are handed back
// either way.
std::optional<QByteArray> PostForm(const QString& hostPort, const QString& path, const QString& referer,
                                   const QByteArray& body, const ProgressCallback& progress, QString* rawHeaders) {
  const QString url = ServerUrl(hostPort, path);
  if (!IsWebAddress(url)) return std::nullopt;
  InternetHandle session = OpenInternet();
  CurlSession::Request req;
  req.method = "POST";
  req.url = EncodeRequestUrl(url);
  if (req.url.isEmpty()) return std::nullopt;
  req.headers = {"Content-Type: application/x-www-form-urlencoded", "Expect:"};
  if (!referer.isEmpty()) req.headers += HeaderLine(u"Referer", referer);
  req.body = body;
  QByteArray answer;
  bool stopped = false;
  req.onData = [&](const char* data, qsizetype n) {
    if (progress && !progress(answer.size(), answer.size())) {
      stopped = true;
      return false;
    }
    if (answer.size() + n > kMaxBodyBytes) {
      stopped = true;
      return false;
    }
    answer.append(data, n);
    return true;
  };
  const CurlSession::Result r = session->Perform(req);
  if (rawHeaders) *rawHeaders = QString::fromLatin1(r.rawHeaders);
  if (stopped || r.outcome != CurlSession::Outcome::Complete) return std::nullopt;
  return answer;
}

QByteArray UploadBoundary() { return "---------------------------7d82751e2bc0858"; }

// Quotes, apostrophes and line breaks are removed from the file name so it cannot end the quoted
// filename or the header line.
QByteArray UploadHead(const QString& filePath) {
  QString name = QFileInfo(filePath).fileName();
  name.remove(QLatin1Char('"'));
  name.remove(QLatin1Char('\''));
  name.remove(QLatin1Char('\r'));
  name.remove(QLatin1Char('\n'));
  return "--" + UploadBoundary() + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name.toUtf8() +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// Ends the file part, adds a "user" field with the text, then the closing boundary with its
// trailing "--".
QByteArray UploadTail(const QString& userText) {
  return "\r\n--" + UploadBoundary() + "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\n" +
         userText.toUtf8() + "\r\n--" + UploadBoundary() + "--\r\n\r\n";
}

// Sends head, file and tail as one multipart body whose size is declared up front from the file's
// size at opening. It succeeds only on a complete transfer with a 2xx status in which exactly that
// many bytes went out, so a file that changes size on the way fails.
bool UploadFile(const QString& hostPort, const QString& name, const QString& filePath, const QString& userText,
                const ProgressCallback& progress, const InternetHandle& handle) {
  if (hostPort.isEmpty()) return false;
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = UploadHead(filePath);
  const QByteArray tail = UploadTail(userText);
  const qint64 total = head.size() + file.size() + tail.size();
  const QString url =
      ServerUrl(hostPort, QStringLiteral("/log/searchfile2.cgi?u=2&dul=") + QString::fromLatin1(UrlEncode(name.toUtf8())));
  if (!IsWebAddress(url)) return false;
  InternetHandle session = handle ? handle : OpenInternet();
  CurlSession::Request req;
  req.method = "POST";
  req.url = EncodeRequestUrl(url);
  if (req.url.isEmpty()) return false;
  req.headers = {"Content-Type: multipart/form-data; boundary=" + UploadBoundary(), "Expect:"};
  req.bodySize = total;
  if (progress && !progress(0, total)) return false;
  // Head, file and tail go out in that order; the file in 4 KiB blocks.
  qint64 written = 0;
  QByteArray pending = head;
  bool fileDone = false, tailSent = false;
  // Serves pending first, then refills it with the next file block, then with the tail once the
  // file is done. Returning 0 ends the body; -1, from a read error or a false from progress,
  // aborts the transfer.
  req.bodyReader = [&](char* buffer, qint64 max) -> qint64 {
    if (pending.isEmpty()) {
      if (!fileDone) {
        pending = file.read(4096);
        if (pending.isEmpty()) {
          fileDone = true;
          if (file.error() != QFileDevice::NoError) return -1;
        }
      }
      if (pending.isEmpty() && fileDone && !tailSent) {
        pending = tail;
        tailSent = true;
      }
      if (pending.isEmpty()) return 0;
    }
    const qint64 n = std::min<qint64>(max, pending.size());
    std::memcpy(buffer, pending.constData(), size_t(n));
    pending.remove(0, n);
    written += n;
    if (progress && !progress(written, total)) return -1;
    return n;
  };
  req.onData = [](const char*, qsizetype) { return true; };
  const CurlSession::Result r = session->Perform(req);
  return r.outcome == CurlSession::Outcome::Complete && written == total && r.status >= 200 && r.status < 300;
}

}  // namespace pelko
