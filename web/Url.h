#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace pelko {

// "\" becomes "/", "seg/../" pairs go (never past the host), a ":80" before
// the first path slash of an http address goes, and doubled slashes in the
// path collapse (the query is left alone: it may carry an address).
QString NormalizeUrl(const QString& address);

// The absolute address of a link found on the page at pageAddress.  Links
// with a scheme come back normalised, "#..." and "//..." unchanged,
// "javascript:" links unchanged except the target of "javascript:opennew('".
QString ResolveLink(const QString& pageAddress, const QString& link);

// The last path segment, without query, fragment or ";" parameters; empty
// for a bare host, ".", "..".
QString UrlFileName(const QString& address);
// The text after "://" up to the first "/", port included.
QString UrlHost(const QString& address);
// The site's distinctive label: x.y.z -> y, y.z -> y.
QString UrlSiteWord(const QString& address);
// Drops a leading http:// or https://; path starts with "/".
void SplitHostPath(const QString& address, QString* host, QString* path);

// Letters, digits and ! $ ' ( ) * - . / : @ _ stay, a space becomes "+",
// every other byte "%xx" (lower-case hexadecimal).
QByteArray UrlEncode(const QByteArray& bytes);
// "%xx" becomes that byte, "+" a space.
QByteArray UrlDecode(const QByteArray& bytes);
// "%xx" becomes the UTF-16 unit of that value (not a UTF-8 decoding).
QString UrlDecode(const QString& text);

// "0.50K", "1.25M", "2.00G".
QString FormatSize(qint64 bytes);

// The scheme in lower case ("http"), or empty when the address has none.
QString UrlScheme(const QString& address);
// True for http:// and https:// addresses: the only ones fetched when the
// address came from a page, a redirect or a book.
bool IsWebAddress(const QString& address);
// The one check for an address that came from outside (a feed, a web list,
// a domain listing, a page, a server's answer): the address with blanks and
// control characters around it dropped, when what remains is an http or
// https address with a host and no control character inside; empty
// otherwise ("javascript:", "file:", "data:", "vbscript:" and anything else,
// in any case).  Only such addresses may reach the browser page or a
// download.
QString SafeRemoteLink(const QString& link);

// Field splitting for line protocols and list files; each returns the number
// of fields written to out (which is cleared first), at most max.
int SplitFields(QStringView text, QChar separator, QStringList& out, int max);
int SplitTabFields(QStringView text, QStringList& out, int max);
int SplitWords(QStringView text, QStringList& out, int max);
int SplitQuotedWords(QStringView text, QStringList& out, int max);

}  // namespace pelko
