#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelko {

// The code page of a fetched page: a signature or a declared charset first,
// else GBK (936) for bytes that are not valid UTF-8 and UTF-8 (65001) for
// bytes that are.  Unknown charsets give 936.
int DetectCodePage(const QString& address, const QByteArray& bytes);
// A UTF-8 or UTF-16LE signature, else the detected code page.
QString DecodeBody(const QByteArray& bytes);
// Decodes with a code page (65001 = UTF-8); undecodable bytes become U+FFFD.
QString DecodeWithCodePage(const QByteArray& bytes, int codePage);

// Hosts whose pages are UTF-8 whenever the bytes are valid UTF-8, whatever
// they declare.
QStringList Utf8WheneverValidHosts();
void SetUtf8WheneverValidHosts(const QStringList& hosts);

}  // namespace pelko
