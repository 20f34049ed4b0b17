/*
 * Tests the URL helpers (resolving links, normalizing, taking parts, encoding), the field
 * splitters, the HTTP header readers and the page decoder. The URL and header tests are tables or
 * single calls checked against literal answers. The decoder tests check both the code-page guess
 * and the decoded text.
 */
#include <gtest/gtest.h>

#include "base/PageDecoding.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko {
namespace {

// A link resolves against the page's directory, and the page's query is ignored. A ".." above the
// root stops at the host. A quoted link loses its blanks and quotes. Fragments and
// protocol-relative links come back unchanged. A javascript call yields its quoted argument as it
// stands.
TEST(Url, ResolveLinkTable) {
  struct Case {
    const char* page;
    const char* link;
    const char* out;
  };
  // Port 80 is dropped from the http page but kept in the HTTPS link, while doubled slashes are
  // collapsed in both.
  const Case cases[] = {
      {"http://h.com/a/b/c.html", "../x.html", "http://h.com/a/x.html"},
      {"http://h.com/a/b/c.html", "/x.html", "http://h.com/x.html"},
      {"http://h.com/a/b/c.html", "x.html", "http://h.com/a/b/x.html"},
      {"http://h.com/a/b/c.html", "./x.html", "http://h.com/a/b/x.html"},
      {"http://h.com/a/b/c.html?q=/z/", "x.html", "http://h.com/a/b/x.html"},
      {"http://h.com/a/", "../../../x.html", "http://h.com/x.html"},
      {"http://h.com", "x.html", "http://h.com/x.html"},
      {"http://h.com/a/", "  'y.html'  ", "http://h.com/a/y.html"},
      {"http://h.com/a/", "''", "\"\""},
      {"http://h.com/a/", "", "http://h.com/a/"},
      {"http://h.com/a/", "#top", "#top"},
      {"http://h.com/a/", "//cdn.com/p.png", "//cdn.com/p.png"},
      {"http://h.com/a/", "javascript:opennew('c/1.html')", "c/1.html"},
      {"http://h.com/a/", "javascript:void(0)", "javascript:void(0)"},
      {"http://h.com/a/", "HTTPS://o.com:80//p//q", "HTTPS://o.com:80/p/q"},
      {"http://h.com:80/a//b/", "c", "http://h.com/a/b/c"},
      {"file:///home/u/b/p.html", "../i.png", "file:///home/u/i.png"},
  };
  // The failure message names the page and link, so a broken row can be found in the table.
  for (const Case& c : cases)
    EXPECT_EQ(ResolveLink(QString::fromUtf8(c.page), QString::fromUtf8(c.link)), QString::fromUtf8(c.out))
        << c.page << " + " << c.link;
}

// NormalizeUrl drops ":80", collapses "//", resolves ".." and turns "\" into "/". It leaves a ".."
// at the root and the whole query as they are.
TEST(Url, NormalizeKeepsHostAndQuery) {
  EXPECT_EQ(NormalizeUrl(QStringLiteral("http://h.com:80/a//b")), QStringLiteral("http://h.com/a/b"));
  EXPECT_EQ(NormalizeUrl(QStringLiteral("http://h.com/../x")), QStringLiteral("http://h.com/../x"));
  EXPECT_EQ(NormalizeUrl(QStringLiteral("http://h.com/a/../b\\c")), QStringLiteral("http://h.com/b/c"));
  EXPECT_EQ(NormalizeUrl(QStringLiteral("http://h.com/go?u=http://x.com//y")), QStringLiteral("http://h.com/go?u=http://x.com//y"));
}

TEST(Url, PartsAndEncoding) {
  // The file name is the last path segment before "?" or "#". It is empty when there is no path or
  // the segment is "..".
  EXPECT_EQ(UrlFileName(QStringLiteral("http://h.com/a/b.txt?x=/y")), QStringLiteral("b.txt"));
  EXPECT_EQ(UrlFileName(QStringLiteral("http://h.com")), QString());
  EXPECT_EQ(UrlFileName(QStringLiteral("http://h.com/a/b.txt#f;x")), QStringLiteral("b.txt"));
  EXPECT_EQ(UrlFileName(QStringLiteral("http://h.com/a/..")), QString());
  EXPECT_EQ(UrlHost(QStringLiteral("https://h.com:8080/a")), QStringLiteral("h.com:8080"));
  EXPECT_EQ(UrlSiteWord(QStringLiteral("http://www.site.com/x")), QStringLiteral("site"));
  EXPECT_EQ(UrlSiteWord(QStringLiteral("http://site.com/x")), QStringLiteral("site"));
  QString host, path;
  // The scheme matches in any case, and an empty path becomes "/".
  SplitHostPath(QStringLiteral("HTTPS://h.com"), &host, &path);
  EXPECT_EQ(host, QStringLiteral("h.com"));
  EXPECT_EQ(path, QStringLiteral("/"));
  // Encoding turns blanks into "+", escapes "&" and high bytes in lower-case hex, and keeps "/".
  // Decoding leaves malformed escapes such as "%zz" or "%4" as text.
  EXPECT_EQ(UrlEncode("a b&c/\xe4"), QByteArray("a+b%26c/%e4"));
  EXPECT_EQ(UrlDecode(QByteArray("a+b%26c%e4%zz")), QByteArray("a b&c\xe4%zz"));
  EXPECT_EQ(UrlDecode(QStringLiteral("%e4+%4")), QString(QChar(0xE4)) + QStringLiteral(" %4"));
  // 512 bytes is 0.50K, so the K unit starts below 1024.
  EXPECT_EQ(FormatSize(512), QStringLiteral("0.50K"));
  EXPECT_EQ(FormatSize(3 << 20), QStringLiteral("3.00M"));
  EXPECT_EQ(FormatSize(qint64(3) << 30), QStringLiteral("3.00G"));
  // Only http and https count, in any case.
  EXPECT_TRUE(IsWebAddress(QStringLiteral("HTTPS://x")));
  EXPECT_FALSE(IsWebAddress(QStringLiteral("file:///etc/passwd")));
  EXPECT_FALSE(IsWebAddress(QStringLiteral("ftp://x")));
}

TEST(Url, FieldSplitting) {
  QStringList f;
  // Leading separators and one trailing separator are dropped, and inner empty fields are kept.
  // The return value is the field count, capped by the last argument.
  EXPECT_EQ(SplitFields(u",,a,,b,", QLatin1Char(','), f, 10), 3);
  EXPECT_EQ(f, (QStringList{"a", "", "b"}));
  EXPECT_EQ(SplitFields(u",,,", QLatin1Char(','), f, 10), 0);
  EXPECT_EQ(SplitTabFields(u"a\tb\tc", f, 2), 2);
  EXPECT_EQ(f, (QStringList{"a", "b"}));
  EXPECT_EQ(SplitWords(u"  a \t b  ", f, 10), 2);
  // A quote groups words, and an unclosed quote runs to the end.
  EXPECT_EQ(SplitQuotedWords(u"x 'a b' \"c", f, 10), 3);
  EXPECT_EQ(f, (QStringList{"x", "a b", "c"}));
}

TEST(Headers, ValuesAndAttachmentNames) {
  const QString raw = QStringLiteral(
      "HTTP/1.1 200 OK\r\nContent-Length: 12\r\ncontent-type: text/html\r\n"
      "Content-Disposition: attachment; filename=\"../../etc/\xe4\xb9\xa6.txt\"\r\n\r\n");
  // HeaderValue needs the name's exact case, while HeaderField matches "content-type" in any case.
  EXPECT_EQ(HeaderValue(raw, u"Content-Length: "), QStringLiteral("12"));
  EXPECT_EQ(HeaderValue(raw, u"Content-Type: "), QString());
  EXPECT_EQ(HeaderField(raw, u"Content-Type"), QStringLiteral("text/html"));
  EXPECT_EQ(HeaderStatus(raw), 200);
  // The attachment name loses its directory part. The lower-case "disposition" and the trailing
  // ";" in the second case are also accepted.
  EXPECT_EQ(AttachmentFileName(raw), QString::fromUtf8("\xe4\xb9\xa6.txt"));
  EXPECT_EQ(AttachmentFileName(QStringLiteral("Content-disposition: inline; filename=\"a.zip\";\r\n")),
            QStringLiteral("a.zip"));
  // CR and LF are removed from the value, so the header stays one line.
  EXPECT_EQ(HeaderLine(u"Referer", u"http://x/\r\nX-Evil: 1"), QByteArray("Referer: http://x/X-Evil: 1"));
}

TEST(PageDecoding, CodePages) {
  // A declared charset or XML encoding decides the page. An RSS page without one is UTF-8, and
  // undeclared text is judged by its non-ASCII bytes.
  EXPECT_EQ(DetectCodePage({}, "<meta content=\"text/html; charset=GB2312\">"), 936);
  EXPECT_EQ(DetectCodePage({}, "<meta content=\"text/html; charset=Shift_JIS\">"), 932);
  EXPECT_EQ(DetectCodePage({}, "<meta content=\"text/html; charset=big5\">"), 950);
  EXPECT_EQ(DetectCodePage({}, "<?xml version='1.0' encoding=\"GBK\"?>"), 936);
  EXPECT_EQ(DetectCodePage({}, "<rss version=\"2.0\">"), 65001);
  EXPECT_EQ(DetectCodePage({}, "plain \xc4\xe3"), 936);
  EXPECT_EQ(DetectCodePage({}, "plain \xe4\xbd\xa0"), 65001);
  // A UTF-8 or UTF-16LE byte order mark is stripped and picks the decoder. Otherwise the body is
  // detected as above.
  EXPECT_EQ(DecodeBody("\xEF\xBB\xBF\xe4\xbd\xa0"), QString::fromUtf8("\xe4\xbd\xa0"));
  EXPECT_EQ(DecodeBody(QByteArray("\xFF\xFE\x60\x4f", 4)), QString::fromUtf8("\xe4\xbd\xa0"));
  EXPECT_EQ(DecodeBody("<p>\xc4\xe3\xba\xc3</p>"), QString::fromUtf8("<p>\xe4\xbd\xa0\xe5\xa5\xbd</p>"));
}

}  // namespace
}  // namespace pelko
