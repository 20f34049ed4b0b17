#pragma once
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace pelko::server {

struct FormPart {
  QString name;
  QString fileName;  // as sent (UTF-8), not yet made safe; empty for plain fields
  QByteArray data;
};

// The parts of a multipart/form-data body.  Nothing when the content type
// names no boundary or the body is not well framed (missing closing
// delimiter, a part without its blank line).
std::optional<std::vector<FormPart>> ParseMultipart(const QByteArray& contentType, const QByteArray& body);

// The book name an upload's file name gives: its last part after any "/" or
// "\", made a safe base name; empty when nothing usable is left.
QString UploadedName(const QString& sent);

}  // namespace pelko::server
