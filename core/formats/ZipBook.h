#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "core/formats/Importers.h"

namespace pelko {

// Page order of scanned books: "cov001" first, "cov002" last, then names
// starting with "bok", "leg", "fow" in that order before the rest, the rest
// case-insensitively by the user's locale.  Names are member names without
// folder and extension.  Negative, zero or positive like strcmp.
int ComparePageNames(const QString& a, const QString& b);
void SortPages(std::vector<ImportedPicture>& pictures);

// A word character as line breaking sees it: the apostrophe, ASCII digits
// and letters, U+00C0..U+00FF and U+0300..U+04FF.
bool IsWordCharacter(QChar c);

// The lines of a decoded text file with every blank line removed.
QStringList NonBlankLines(const QString& text);

// A ZIP or CBZ as book input: the text members joined (each later member
// starting a new page) or, when the archive holds pictures, the pictures in
// page order.  False with a reason when a member is damaged.
bool ArchiveToBook(const QString& path, ListSource& out, QString& error);

}  // namespace pelko
