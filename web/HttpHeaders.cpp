/*
 * Reads values out of raw answer header text and builds request header lines. HeaderValue matches
 * a name as plain case-sensitive text, HeaderField matches a whole line's name in any case, and
 * AttachmentFileName tries fixed Content-Disposition spellings through HeaderValue. HeaderLine
 * drops CR, LF and NUL so a value cannot start another header, and JoinHeaders puts one CR LF
 * between blocks.
 */
#include "web/HttpHeaders.h"

#include "base/CodePage.h"
#include "base/TextDecoding.h"

namespace pelko {

QString HeaderValue(const QString& rawHeaders, QStringView name) {
  // The first occurrence anywhere wins, even in the middle of another line; with no CR after it
  // the value runs to the end of the text.
  const qsizetype p = rawHeaders.indexOf(name);
  if (p < 0) return {};
  const qsizetype from = p + name.size();
  const qsizetype cr = rawHeaders.indexOf(QLatin1Char('\r'), from);
  return rawHeaders.mid(from, cr < 0 ? -1 : cr - from);
}

QString HeaderField(const QString& rawHeaders, QStringView name) {
  qsizetype lineStart = 0;
  while (lineStart < rawHeaders.size()) {
    qsizetype lineEnd = rawHeaders.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0) lineEnd = rawHeaders.size();
    QStringView line = QStringView(rawHeaders).mid(lineStart, lineEnd - lineStart);
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // The colon must follow the name directly, so "Host: x" matches the name "host" and gives "x",
    // but "Host : x" does not match.
    if (line.size() > name.size() && line[name.size()] == QLatin1Char(':') &&
        line.left(name.size()).compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(name.size() + 1).trimmed().toString();
    lineStart = lineEnd + 1;
  }
  return {};
}

int HeaderStatus(const QString& rawHeaders) {
  if (!rawHeaders.startsWith(QLatin1String("HTTP/"))) return 0;
  const qsizetype sp = rawHeaders.indexOf(QLatin1Char(' '));
  if (sp < 0) return 0;
  bool ok = false;
  // Three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, and non-digits
  // give 0.
  const int status = QStringView(rawHeaders).mid(sp + 1, 3).toInt(&ok);
  return ok ? status : 0;
}

QString AttachmentFileName(const QString& rawHeaders) {
  struct Form {
    const char* text;
    bool quoted;
  };
  static const Form kForms[] = {
      {"Content-Disposition: attachment; filename=", true}, {"Content-Disposition: attachment;filename=", true},
      {"Content-Disposition: ; filename=", true},           {"Content-Disposition: attachment; filename=", false},
      {"Content-Disposition: attachment;filename=", false}, {"Content-disposition: inline; filename=", true},
  };
  QString name;
  // Each quoted spelling comes before the unquoted one of the same prefix, since the unquoted key
  // would also match and keep the opening quote.
  for (const Form& f : kForms) {
    QString key = QLatin1String(f.text);
    if (f.quoted) key += QLatin1Char('"');
    name = HeaderValue(rawHeaders, key);
    if (!name.isEmpty()) break;
  }
  if (name.isEmpty()) return {};
  while (name.endsWith(QLatin1Char('"')) || name.endsWith(QLatin1Char(';'))) name.chop(1);
  // The header holds raw bytes: UTF-8 when they are valid UTF-8, else the
  // legacy code page the server most likely meant.
  const QByteArray bytes = name.toLatin1();
  name = IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : DecodeCodePage(bytes, kCodePageSystem);
  // A server names a file, never a folder.
  const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // "../a/b.txt" becomes "b.txt".
  if (slash >= 0) name.remove(0, slash + 1);
  if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return name;
}

QByteArray HeaderLine(QStringView name, QStringView value) {
  QString line = name.toString() + QLatin1String(": ") + value.toString();
  line.remove(QLatin1Char('\r'));
  line.remove(QLatin1Char('\n'));
  line.remove(QChar(0));
  return line.toUtf8();
}

QByteArray JoinHeaders(const QByteArray& a, const QByteArray& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  // "A: 1" and "B: 2" give "A: 1\r\nB: 2"; a first block already ending in CR LF gets no second
  // one.
  return a.endsWith("\r\n") ? a + b : a + "\r\n" + b;
}

}  // namespace pelko
