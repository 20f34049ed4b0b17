#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace pelko {

// Raw response headers are kept as CR LF text, one byte per character.

// The value after name (matched case-sensitively, with its ": ") up to the
// next CR; empty when absent.
QString HeaderValue(const QString& rawHeaders, QStringView name);
// As HeaderValue, but the field name matches in any case ("content-length:"),
// as HTTP/1.1 allows.  name is given without the ": ".
QString HeaderField(const QString& rawHeaders, QStringView name);
// The numeric status of the first status line, 0 when there is none.
int HeaderStatus(const QString& rawHeaders);

// The attachment's file name from Content-Disposition, reduced to a base name
// (a server cannot choose a folder); empty when there is none.
QString AttachmentFileName(const QString& rawHeaders);

// One request header line "Name: value".  CR, LF and NUL are removed from
// both parts, so text from a page or a book cannot add headers of its own.
QByteArray HeaderLine(QStringView name, QStringView value);
// Joins header lines with CR LF.
QByteArray JoinHeaders(const QByteArray& a, const QByteArray& b);

}  // namespace pelko
