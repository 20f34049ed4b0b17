/*
 * Splits a multipart/form-data request body into its parts. ParseMultipart takes the boundary from
 * the content type through Boundary. It then walks the body one delimiter at a time, reading each
 * part's Content-Disposition header through DispositionValue and taking the bytes up to the next
 * CRLF plus delimiter as that part's data. UploadedName turns a sent file name into a book name by
 * keeping the text after its last slash or backslash and passing that to SafeBaseName.
 */
#include "server/Multipart.h"

#include <QList>

#include "library/SafeNames.h"

namespace pelko::server {
namespace {

// The search runs on a lower-cased copy, but the value is cut from the original, so the boundary
// keeps its case. Example: `multipart/form-data; boundary="Ab1"` gives Ab1. An empty result means
// there is no usable boundary.
QByteArray Boundary(const QByteArray& contentType) {
  const QByteArray lower = contentType.toLower();
  if (!lower.trimmed().startsWith("multipart/form-data")) return {};
  const qsizetype at = lower.indexOf("boundary=");
  if (at < 0) return {};
  // 9 is the length of "boundary=".
  QByteArray b = contentType.mid(at + 9);
  const qsizetype semi = b.indexOf(';');
  if (semi >= 0) b.truncate(semi);
  b = b.trimmed();
  if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"')) b = b.mid(1, b.size() - 2);
  // RFC 2046 limits a boundary to 70 characters.
  if (b.isEmpty() || b.size() > 70) return {};
  return b;
}

// The value of `key="..."` (or unquoted) in a Content-Disposition line.
QByteArray DispositionValue(const QByteArray& line, const QByteArray& key) {
  // The loop goes on past matches that sit inside a longer parameter name. Example: for key name
  // in `form-data; filename="a"; name="f"`, the first hit follows 'e' and is skipped, and the
  // second gives f.
  qsizetype from = 0;
  while (true) {
    const qsizetype at = line.indexOf(key + '=', from);
    if (at < 0) return {};
    // Whole parameter names only: "name=" must not match inside "filename=".
    const char before = at == 0 ? ';' : line[at - 1];
    if (before != ';' && before != ' ' && before != '\t') {
      from = at + 1;
      continue;
    }
    // p is just past the '='. A quoted value ends at the next quote with no escapes, and an
    // unclosed quote gives an empty value.
    qsizetype p = at + key.size() + 1;
    if (p < line.size() && line[p] == '"') {
      const qsizetype end = line.indexOf('"', p + 1);
      if (end < 0) return {};
      return line.mid(p + 1, end - p - 1);
    }
    qsizetype end = line.indexOf(';', p);
    if (end < 0) end = line.size();
    return line.mid(p, end - p).trimmed();
  }
}

}  // namespace

// The body must begin with the delimiter itself. The CRLF before each later delimiter belongs to
// that delimiter, not to the data. Anything after the closing "--" is ignored.
std::optional<std::vector<FormPart>> ParseMultipart(const QByteArray& contentType, const QByteArray& body) {
  const QByteArray boundary = Boundary(contentType);
  if (boundary.isEmpty()) return std::nullopt;
  const QByteArray delimiter = "--" + boundary;
  const QByteArray between = "\r\n" + delimiter;
  if (!body.startsWith(delimiter)) return std::nullopt;
  std::vector<FormPart> parts;
  qsizetype pos = delimiter.size();
  while (true) {
    if (body.mid(pos, 2) == "--") return parts;  // the closing delimiter
    if (body.mid(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
    if (headersEnd < 0) return std::nullopt;
    FormPart part;
    // Lines are split at '\n' and trimmed, which drops the '\r'. A later Content-Disposition line
    // overrides an earlier one, and a part without one keeps empty names.
    for (const QByteArray& line : body.mid(pos, headersEnd - pos).split('\n')) {
      const QByteArray l = line.trimmed();
      if (!l.toLower().startsWith("content-disposition:")) continue;
      part.name = QString::fromUtf8(DispositionValue(l, "name"));
      part.fileName = QString::fromUtf8(DispositionValue(l, "filename"));
    }
    const qsizetype dataStart = headersEnd + 4;
    const qsizetype dataEnd = body.indexOf(between, dataStart);
    if (dataEnd < 0) return std::nullopt;
    part.data = body.mid(dataStart, dataEnd - dataStart);
    parts.push_back(std::move(part));
    pos = dataEnd + between.size();
  }
}

QString UploadedName(const QString& sent) {
  // When neither separator occurs, cut is -1 and the whole string is kept. Example:
  // "C:\books\a.txt" gives "a.txt".
  const qsizetype cut = std::max(sent.lastIndexOf(QLatin1Char('/')), sent.lastIndexOf(QLatin1Char('\\')));
  return SafeBaseName(sent.mid(cut + 1));
}

}  // namespace pelko::server
