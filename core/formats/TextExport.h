#pragma once
#include <QString>

namespace pelko {

class ebook;

// Writes the book as UTF-8 text: the byte-order mark, then every paragraph
// of every text item (title and contents pages included; pictures left out)
// followed by CR LF.  The file is replaced atomically: a failed export
// leaves an existing file as it was.  False with a reason in *error.
bool ExportText(const ebook& book, const QString& path, QString* error = nullptr);

}  // namespace pelko
