#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

#include "platform/CurlSession.h"

namespace pelko {

// (position, total) -> continue.  Fetches call it with (-1, total) once the
// length is known, (0, total) before the body, then (bytes so far, total)
// after every block; false asks the operation to stop, and a stopped fetch
// returns nothing.  Callers capture their own context in the closure.
using ProgressCallback = std::function<bool(qint64 position, qint64 total)>;

// Bodies larger than this are refused, announced or not (900 MiB).
inline constexpr qint64 kMaxBodyBytes = 943718400;
// Redirects followed by one fetch before it gives up.
inline constexpr int kMaxRedirects = 10;
// Attempts to complete a body that keeps breaking off.
inline constexpr int kMaxResumes = 512;

struct HttpOptions {
  InternetHandle handle;  // none: a session of its own with the agent and 40 s
  QString agent;
  // Extra request header lines, CR LF separated.  Build lines holding text
  // from pages or books with HeaderLine(), which strips CR and LF.
  QByteArray extraHeaders;
  ProgressCallback progress;
  // file:// is read only for what the user typed or a local page; addresses
  // from pages, redirects and books are fetched only over http and https.
  bool allowLocalFile = false;
  int maxRedirects = kMaxRedirects;
  // For bodies whose beginning is useful on its own (a catalog page): past
  // this many bytes the transfer stops and the first keepAtMost bytes come
  // back with HttpReply::cut set (a gzip body is inflated as far as it
  // came, to at most this size).  0: no such cap; bodies past kMaxBodyBytes
  // are refused either way.
  qint64 keepAtMost = 0;
};

struct HttpReply {
  std::optional<QByteArray> body;  // complete, content-decoded; none on failure
  QString rawHeaders;              // the last answer's headers, CR LF text
  QString finalAddress;            // the last address followed
  QString fileName;                // the attachment's name, when the server gave one
  int status = 0;                  // the last answer's status
  bool cut = false;                // the body is the first HttpOptions::keepAtMost bytes of a longer one
  bool ok() const { return body.has_value(); }
};

// GET with manual redirects (capped), resume by Range after a broken
// connection, the size cap, and gzip inflation.  Never returns a body shorter
// or longer than the length the server announced, except a body cut at
// HttpOptions::keepAtMost.
HttpReply HttpGet(const QString& address, const HttpOptions& options = {});

// HttpGet in 2 (up to 100 KiB) or 4 parallel range pieces for bodies of at
// least 50 KiB from servers that accept ranges; a plain HttpGet otherwise.
HttpReply ParallelGet(const QString& address, const HttpOptions& options = {});

// The Content-Length of a 200 answer to HEAD, or -1.  Uses the address's own
// scheme and port.
qint64 HeadContentLength(const InternetHandle& handle, const QString& agent, const QString& address,
                         QString* rawHeaders = nullptr);

// The page decoded to text (UTF-8 when the answer says so, else detected);
// empty on failure.
QString FetchPageText(const QString& agent, const QString& address, const QString& referer = {},
                      const ProgressCallback& progress = {});

// A picture body: 200, 206 or 302 answers only, complete or nothing.
std::optional<QByteArray> FetchImageStream(const InternetHandle& handle, const QString& address,
                                           const QByteArray& extraHeaders, const ProgressCallback& progress = {},
                                           QString* contentType = nullptr, QString* rawHeaders = nullptr);

// GIF, PNG, BMP or (anything else) JPEG; a null image when it does not load.
QImage DecodePicture(const QByteArray& bytes);
QImage FetchPicture(const QString& address, const QString& referer = {});
// Nothing for pictures of at most minArea pixels (icons, spacers).
QImage FetchPictureChecked(const QString& address, const QString& referer, qint64 minArea);
QImage FetchPictureParallel(const InternetHandle& handle, const QString& address, const QString& referer = {});
QImage FetchPictureRetrying(const InternetHandle& handle, const QString& address, const QString& referer,
                            int extraAttempts, qint64 minArea);

// POSTs url-encoded form bytes to http://host[:port]/path (no redirects).
// The answer's body whatever its status; none when the transfer failed or the
// callback stopped it.
std::optional<QByteArray> PostForm(const QString& hostPort, const QString& path, const QString& referer,
                                   const QByteArray& body, const ProgressCallback& progress = {},
                                   QString* rawHeaders = nullptr);

// The multipart upload of a book to the project server at host[:port].  The
// file is named by its base name.  True only when every byte went out and the
// server answered 2xx.  `handle`, when given, is the session to send it on
// (its cookies carry a log-in).
bool UploadFile(const QString& hostPort, const QString& name, const QString& filePath, const QString& userText,
                const ProgressCallback& progress = {}, const InternetHandle& handle = {});
// The boundary and the two framing parts of that body, for tests and tools.
QByteArray UploadBoundary();
QByteArray UploadHead(const QString& filePath);
QByteArray UploadTail(const QString& userText);

// "bytes first-last/total" -> first and last (0 <= first <= last), or false.
bool ParseContentRange(const QString& value, qint64* first, qint64* last);

// Inflates a gzip body (header fields, several members).  A damaged or cut
// trailer (CRC, size) is ignored as long as the deflate data is whole;
// nothing when that is damaged or the body is not gzip.
std::optional<QByteArray> Gunzip(const QByteArray& body);

}  // namespace pelko
