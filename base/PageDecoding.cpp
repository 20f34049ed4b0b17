#include "base/PageDecoding.h"

#include <mutex>

#include "base/CodePage.h"
#include "base/TextDecoding.h"

namespace pelko {
namespace {

std::mutex& HostsMutex() {
  static std::mutex m;
  return m;
}
QStringList& Hosts() {
  static QStringList h;
  return h;
}

// The charset text after the first of the markers found, or empty.
QByteArray DeclaredCharset(const QByteArray& b) {
  if (b.contains("<?xml ")) {
    const qsizetype p = b.indexOf("encoding=");
    if (p >= 0) return b.mid(p + 9 + 1, 32);
  }
  for (const char* marker : {"text/html; charset=", "text/html;charset=", "xml; charset="}) {
    const qsizetype p = b.indexOf(marker);
    if (p >= 0) return b.mid(p + qsizetype(qstrlen(marker)), 32);
  }
  return {};
}

// The value of an HTML5 <meta charset=...> (any case, quoted or not), or of
// a charset= inside any <meta> tag, within the head of the page.
QByteArray MetaCharset(const QByteArray& b) {
  const QByteArray head = b.left(64 * 1024).toLower();
  for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
    const qsizetype close = head.indexOf('>', at);
    const QByteArray tag = head.mid(at, close < 0 ? 512 : close - at);
    const qsizetype p = tag.indexOf("charset");
    if (p < 0) continue;
    qsizetype i = p + 7;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '"' || tag[i] == '\'')) ++i;
    return tag.mid(i, 40);
  }
  return {};
}

// The charset name at the start of a declared value: up to a quote, space,
// ';', '/', '>' or '?'.
QByteArray CharsetToken(const QByteArray& value) {
  qsizetype end = 0;
  while (end < value.size() && !QByteArrayView("\"' \t\r\n;/>?&,").contains(value[end])) ++end;
  return value.left(end).toLower();
}

// The Part's own short list first (compared on the first letters), then
// every name the converters know; unknown names give GBK.
int CodePageOfDeclared(const QByteArray& value) {
  const QByteArray cs = value.toLower();
  if (cs.startsWith("gb2312") || cs.startsWith("gbk")) return kCodePageGbk;
  if (cs.startsWith("big5")) return kCodePageBig5;
  if (cs.startsWith("utf-8")) return kCodePageUtf8;
  if (cs.startsWith("euc-kr")) return 949;
  // iso-8859-15 and its kin are not Latin-1.
  const int cp = CodePageOfCharset(CharsetToken(cs));
  // A declaration readable as ASCII is not in UTF-16, whatever it says.
  if (cp == kCodePageUtf16Le || cp == kCodePageUtf16Be) return kCodePageUtf8;
  return cp > 0 ? cp : kCodePageGbk;
}

}  // namespace

QStringList Utf8WheneverValidHosts() {
  std::lock_guard<std::mutex> lock(HostsMutex());
  return Hosts();
}

void SetUtf8WheneverValidHosts(const QStringList& hosts) {
  std::lock_guard<std::mutex> lock(HostsMutex());
  Hosts() = hosts;
}

int DetectCodePage(const QString& address, const QByteArray& b) {
  bool utf8Host = false;
  if (!address.isEmpty()) {
    for (const QString& h : Utf8WheneverValidHosts())
      if (!h.isEmpty() && address.contains(h, Qt::CaseInsensitive)) utf8Host = true;
  }
  if ((utf8Host && IsValidUtf8(b)) || b.startsWith("\xEF\xBB\xBF") || b.contains("encoding='utf-8'") ||
      b.contains("<meta charset=\"UTF-8\""))
    return kCodePageUtf8;
  QByteArray cs = DeclaredCharset(b);
  if (cs.isEmpty()) {
    if (b.contains("<rss version=")) return kCodePageUtf8;
    cs = MetaCharset(b);
  }
  if (cs.isEmpty()) return IsValidUtf8(b) ? kCodePageUtf8 : kCodePageGbk;
  return CodePageOfDeclared(cs);
}

QString DecodeBody(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  if (bytes.size() > 3 && bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
    const qsizetype units = bytes.size() / 2 - 1;
    QString s(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
      s[i] = QChar(char16_t(uchar(bytes[2 + 2 * i]) | (uchar(bytes[3 + 2 * i]) << 8)));
    return s;
  }
  return DecodeWithCodePage(bytes, DetectCodePage({}, bytes));
}

QString DecodeWithCodePage(const QByteArray& bytes, int codePage) {
  if (bytes.isEmpty()) return {};
  if (codePage == kCodePageUtf8) return QString::fromUtf8(bytes);
  return DecodeCodePage(bytes, codePage);
}

}  // namespace pelko
