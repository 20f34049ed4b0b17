#pragma once
#include <QByteArray>
#include <QString>

namespace pelko {

struct ListSource;

// A text compressed with gzip (Debian's man pages and documents ship so):
// every member inflated, the whole decoded with the text detector and read
// as its lines.  False with a reason for a damaged stream, an archive
// packed inside (.tar.gz), or more text than a book of the file's size may
// hold (ImportBudget).
bool ReadGzipText(const QString& path, ListSource& out, QString& error);

// The inflation itself, for any gzip bytes: all members in turn, at most
// `limit` bytes out.  False when the stream is damaged or too large.
bool InflateGzip(const QByteArray& in, qint64 limit, QByteArray& out, QString& error);

}  // namespace pelko
