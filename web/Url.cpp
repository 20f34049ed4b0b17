/*
 * String-level address helpers. NormalizeUrl tidies an address, and ResolveLink uses it and
 * HostEnd to turn a link found on a page into a full address. The other functions pick out the
 * file name, host, site label and scheme, percent-encode and decode, format byte counts, and split
 * text into fields or words. SafeRemoteLink combines edge trimming, IsWebAddress (through
 * UrlScheme) and UrlHost into one filter for addresses from outside. No state is kept between
 * calls; each function works on its own copy or view of the text.
 */
#include "web/Url.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace pelko {
namespace {

bool IsAsciiLetter(QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); }

// Index of the "/" that ends the host, or -1 (no path, or no "://").
qsizetype HostEnd(const QString& s) {
  const qsizetype p = s.indexOf(QLatin1String("://"));
  if (p < 0) return -1;
  return s.indexOf(QLatin1Char('/'), p + 3);
}

// Gives the value of one hexadecimal digit in either case, or -1 for anything else; the decoders
// rely on -1 to leave a malformed "%" as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

QString NormalizeUrl(const QString& address) {
  QString s = address;
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype schemeEnd = s.indexOf(QLatin1String("://"));
  // The host is never eaten by a "..": the walk stops at its end.
  const qsizetype floor = schemeEnd >= 0 ? std::max<qsizetype>(HostEnd(s), schemeEnd + 3) : 0;
  for (;;) {
    const qsizetype up = s.indexOf(QLatin1String("/../"));
    // An index of 0 has no segment before it to remove.
    if (up <= 0) break;
    const qsizetype prev = s.lastIndexOf(QLatin1Char('/'), up - 1);
    if (prev < 0 || prev < floor) break;
    s.remove(prev, up + 3 - prev);
  }
  const qsizetype slash = HostEnd(s);
  if (slash < 0) return s;
  qsizetype start = slash;
  if (slash >= 3 && QStringView(s).mid(slash - 3, 3) == QLatin1String(":80") &&
      !s.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
    s.remove(slash - 3, 3);
    start -= 3;
  }
  qsizetype end = s.indexOf(QLatin1Char('?'), start);
  const qsizetype hash = s.indexOf(QLatin1Char('#'), start);
  if (end < 0 || (hash >= 0 && hash < end)) end = hash;
  if (end < 0) end = s.size();
  QString path = s.mid(start, end - start);
  while (path.contains(QLatin1String("//"))) path.replace(QLatin1String("//"), QLatin1String("/"));
  return s.left(start) + path + s.mid(end);
}

QString ResolveLink(const QString& pageAddress, const QString& rawLink) {
  // The page is normalised first, so the slash and host positions found below match the text that
  // gets returned.
  QString page = NormalizeUrl(pageAddress);
  QString link = rawLink.trimmed();
  // An empty or blank link means the page itself.
  if (link.isEmpty()) return page;
  // A quoted link loses its first and last characters. A link made only of quotes comes back as
  // the two-character text "", not as the page.
  if (link.startsWith(QLatin1Char('"')) || link.startsWith(QLatin1Char('\''))) {
    link = link.size() >= 2 ? link.mid(1, link.size() - 2).trimmed() : QString();
    if (link.isEmpty()) return QStringLiteral("\"\"");
  }
  // Fragments and scheme-relative links are returned untouched, with no page joined on.
  if (link.startsWith(QLatin1Char('#')) || link.startsWith(QLatin1String("//"))) return link;
  if (link.startsWith(QLatin1String("javascript:"))) {
    static const QLatin1String kOpen("javascript:opennew('");
    // Only the opennew call yields a target: the text after "opennew('" up to the next quote of
    // either kind. So "javascript:opennew('a.htm')" gives "a.htm", returned without joining it to
    // the page; other scripts come back unchanged.
    const qsizetype p = link.indexOf(kOpen);
    if (p < 0) return link;
    const qsizetype from = p + kOpen.size();
    qsizetype to = from;
    while (to < link.size() && link[to] != QLatin1Char('\'') && link[to] != QLatin1Char('"')) ++to;
    return link.mid(from, to - from);
  }
  const qsizetype colon = link.indexOf(QLatin1Char(':'));
  if (colon > 0 && std::all_of(link.cbegin(), link.cbegin() + colon, IsAsciiLetter)) return NormalizeUrl(link);

  const qsizetype schemeEnd = page.indexOf(QLatin1String("://"));
  if (schemeEnd >= 0 && HostEnd(page) < 0) page += QLatin1Char('/');
  // Without a scheme, the first slash of the page stands in for the host end.
  const qsizetype hostEnd = schemeEnd >= 0 ? HostEnd(page) : page.indexOf(QLatin1Char('/'));
  // Root-relative links keep only the page's scheme and host; when the page has no slash at all,
  // the whole page is the prefix.
  if (link.startsWith(QLatin1Char('/'))) return NormalizeUrl((hostEnd >= 0 ? page.left(hostEnd) : page) + link);

  // Each leading "../" is stripped and counted, and a single "./" after them is then dropped.
  int ups = 0;
  while (link.startsWith(QLatin1String("../"))) {
    link.remove(0, 3);
    ++ups;
  }
  if (link.startsWith(QLatin1String("./"))) link.remove(0, 2);
  if (page.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) page.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Slashes inside the page's query are never taken as directory separators.
  qsizetype end = page.indexOf(QLatin1Char('?'));
  if (end < 0) end = page.size();
  qsizetype cut = end;
  for (int k = 0; k <= ups; ++k) {
    const qsizetype prev = cut > 0 ? page.lastIndexOf(QLatin1Char('/'), cut - 1) : -1;
    if (prev < 0 || (hostEnd >= 0 && prev < hostEnd)) {
      cut = hostEnd >= 0 ? hostEnd : -1;
      break;
    }
    cut = prev;
  }
  // No slash was found and there is no host end, so the link stands alone.
  if (cut < 0) return NormalizeUrl(link);
  return NormalizeUrl(page.left(cut + 1) + link);
}

QString UrlFileName(const QString& address) {
  QString s = address;
  // The query is cut first, so a "/" inside it is not taken as the last path slash.
  const qsizetype q = s.indexOf(QLatin1Char('?'));
  if (q >= 0) s.truncate(q);
  const qsizetype last = s.lastIndexOf(QLatin1Char('/'));
  const qsizetype scheme = s.indexOf(QLatin1String("://"));
  // When the last slash is the second one of "://", the address is a bare host with no path.
  if (scheme >= 0 && last == scheme + 2) return {};
  QString name = s.mid(last + 1);
  const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[#;]")));
  if (cut >= 0) name.truncate(cut);
  if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return name;
}

QString UrlHost(const QString& address) {
  const qsizetype p = address.indexOf(QLatin1String("://"));
  // With no "://", the host is read from the start of the text; with no slash after it, everything
  // to the end is the host.
  const qsizetype start = p >= 0 ? p + 3 : 0;
  const qsizetype slash = address.indexOf(QLatin1Char('/'), start);
  return address.mid(start, slash < 0 ? -1 : slash - start);
}

QString UrlSiteWord(const QString& address) {
  QString host = UrlHost(address);
  // The last label goes, then everything up to the first remaining dot: "w.y.z" and "y.z" both
  // give "y". With four labels the middle two stay joined, so "a.b.c.d" gives "b.c".
  const qsizetype lastDot = host.lastIndexOf(QLatin1Char('.'));
  if (lastDot >= 0) host.truncate(lastDot);
  const qsizetype firstDot = host.indexOf(QLatin1Char('.'));
  if (firstDot >= 0) host.remove(0, firstDot + 1);
  return host;
}

void SplitHostPath(const QString& address, QString* host, QString* path) {
  QString s = address;
  if (s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
    s.remove(0, 7);
  else if (s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    s.remove(0, 8);
  const qsizetype slash = s.indexOf(QLatin1Char('/'));
  // Either pointer may be null to skip that output; the scheme match above ignores case.
  if (host) *host = slash < 0 ? s : s.left(slash);
  if (path) *path = slash < 0 ? QStringLiteral("/") : s.mid(slash);
}

QByteArray UrlEncode(const QByteArray& bytes) {
  static const char kHex[] = "0123456789abcdef";
  QByteArray out;
  // Reserves a guess of one and a half times the input; the array grows past that as needed.
  out.reserve(bytes.size() * 3 / 2);
  for (char ch : bytes) {
    const uchar c = uchar(ch);
    // The zero test keeps a NUL byte out of strchr, which would otherwise match the string's
    // terminator and let the byte through unencoded.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr("!$'()*-./:@_", c))) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // Byte 0xE4 becomes "%e4": its high nibble 14 picks 'e' and its low nibble 4 picks '4'.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

QByteArray UrlDecode(const QByteArray& bytes) {
  QByteArray out;
  out.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // A "%" counts only when two hex digits follow it, so "a%2" and "%zz" keep their "%"
    // literally. A literal plus therefore has to arrive as "%2b".
    if (c == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 && HexValue(bytes[i + 2]) >= 0) {
      out += char(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
  return out;
}

QString UrlDecode(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // Units above 127 are refused before the narrowing to char, so a character whose low byte
    // looks like a digit is not read as one.
    const auto hex = [&](qsizetype k) { return text[k].unicode() < 128 ? HexValue(char(text[k].unicode())) : -1; };
    if (c == QLatin1Char('%') && i + 2 < text.size() && hex(i + 1) >= 0 && hex(i + 2) >= 0) {
      // Each pair gives one unit of value 0..255, so "%e4%b8" yields two units rather than one
      // decoded character.
      out += QChar(char16_t(hex(i + 1) * 16 + hex(i + 2)));
      i += 2;
    } else {
      out += c == QLatin1Char('+') ? QLatin1Char(' ') : c;
    }
  }
  return out;
}

QString FormatSize(qint64 bytes) {
  // The thresholds are 1 GiB and 1 MiB: 1536 gives "1.50K" and 3145728 gives "3.00M". Zero and
  // negative counts fall in the K branch.
  if (bytes >= (qint64(1) << 30)) return QString::asprintf("%0.2fG", double(bytes) / double(qint64(1) << 30));
  if (bytes < (qint64(1) << 20)) return QString::asprintf("%0.2fK", double(bytes) / 1024.0);
  return QString::asprintf("%0.2fM", double(bytes) / double(1 << 20));
}

QString UrlScheme(const QString& address) {
  const qsizetype p = address.indexOf(QLatin1String("://"));
  // No "://", or "://" at position 0, means no scheme. A scheme holding any non-letter, such as
  // "svn+ssh", also gives empty.
  if (p <= 0) return {};
  const QString scheme = address.left(p);
  return std::all_of(scheme.cbegin(), scheme.cend(), IsAsciiLetter) ? scheme.toLower() : QString();
}

bool IsWebAddress(const QString& address) {
  const QString s = UrlScheme(address);
  return s == QLatin1String("http") || s == QLatin1String("https");
}

namespace {

// Blanks and control characters: what browsers drop around an address.
bool IsEdgeJunk(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control || c.unicode() == 0xFEFF; }

}  // namespace

QString SafeRemoteLink(const QString& link) {
  qsizetype from = 0, to = link.size();
  while (from < to && IsEdgeJunk(link[from])) ++from;
  while (to > from && IsEdgeJunk(link[to - 1])) --to;
  const QString a = link.mid(from, to - from);
  // A browser drops tabs and line breaks inside an address, which could
  // make a scheme out of what was checked as something else.
  for (const QChar c : a)
    if (c.category() == QChar::Other_Control) return {};
  if (!IsWebAddress(a) || UrlHost(a).isEmpty()) return {};
  return a;
}

// Leading separators are skipped once; after that every separator ends a field, so "\ta\t\tb"
// gives "a", "", "b". A trailing separator adds no empty field, and once max fields are out the
// rest of the text is ignored.
int SplitFields(QStringView text, QChar separator, QStringList& out, int max) {
  out.clear();
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == separator) ++i;
  while (i < n && out.size() < max) {
    const qsizetype j = text.indexOf(separator, i);
    if (j < 0) {
      out += text.mid(i).toString();
      i = n;
    } else {
      out += text.mid(i, j - i).toString();
      i = j + 1;
    }
  }
  return int(out.size());
}

int SplitTabFields(QStringView text, QStringList& out, int max) { return SplitFields(text, QLatin1Char('\t'), out, max); }

namespace {

bool IsWordBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Runs of spaces and tabs separate words. With quotes on, a word that opens with " or ' runs to
// the next same mark, spaces included and with no escapes. An unclosed quote takes the rest of the
// text and ends the split, so x "a b" 'c gives x, a b, c.
int SplitWordsImpl(QStringView text, QStringList& out, int max, bool quotes) {
  out.clear();
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (out.size() < max) {
    while (i < n && IsWordBlank(text[i])) ++i;
    if (i >= n) break;
    const QChar q = text[i];
    if (quotes && (q == QLatin1Char('"') || q == QLatin1Char('\''))) {
      const qsizetype close = text.indexOf(q, i + 1);
      if (close < 0) {
        out += text.mid(i + 1).toString();
        break;
      }
      out += text.mid(i + 1, close - i - 1).toString();
      // Text right after a closing quote starts the next word with no blank needed: "a"b gives a
      // and b.
      i = close + 1;
      continue;
    }
    const qsizetype start = i;
    while (i < n && !IsWordBlank(text[i])) ++i;
    out += text.mid(start, i - start).toString();
  }
  return int(out.size());
}

}  // namespace

// With quotes off, quote marks are ordinary word characters.
int SplitWords(QStringView text, QStringList& out, int max) { return SplitWordsImpl(text, out, max, false); }
int SplitQuotedWords(QStringView text, QStringList& out, int max) { return SplitWordsImpl(text, out, max, true); }

}  // namespace pelko
