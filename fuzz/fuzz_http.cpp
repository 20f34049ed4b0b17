// What a server sends back besides the body: header values, status,
// Content-Range, the attachment name, and links resolved against the page.
// Input: raw headers, page address and link separated by zero bytes.
#include "fuzz/FuzzUtil.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QList<QByteArray> parts = pelko::fuzz::SplitParts(pelko::fuzz::View(data, size), 3);
  const QString raw = QString::fromLatin1(parts[0]);
  pelko::HeaderValue(raw, u"Content-Type");
  pelko::HeaderStatus(raw);
  qint64 first = 0, last = 0;
  if (pelko::ParseContentRange(pelko::HeaderField(raw, u"Content-Range"), &first, &last)) {
    // The caller computes the length from it.
    if (first < 0 || last < first || last - first + 1 <= 0) __builtin_trap();
  }
  const QString name = pelko::AttachmentFileName(raw);
  pelko::JoinHeaders(parts[0], parts[1]);

  const QString page = QString::fromUtf8(parts[1]);
  const QString link = QString::fromUtf8(parts[2]);
  const QString resolved = pelko::ResolveLink(page, link);
  pelko::NormalizeUrl(resolved);
  pelko::NormalizeUrl(link);
  pelko::UrlFileName(resolved);
  pelko::UrlHost(resolved);
  pelko::UrlSiteWord(resolved);
  QString host, path;
  pelko::SplitHostPath(resolved, &host, &path);
  pelko::UrlDecode(parts[2]);
  pelko::UrlDecode(link);
  pelko::UrlEncode(parts[2]);
  QStringList fields;
  pelko::SplitQuotedWords(link, fields, 16);
  return 0;
}
