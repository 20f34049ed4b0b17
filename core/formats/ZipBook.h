#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "core/formats/Importers.h"

namespace pelko {

// Page order of scanned books: "cov001" first, "cov002" last, then names
// starting with "bok", "leg", "fow" in that order before the rest; the rest
// folder by folder (a folder's own pages before its subfolders'), and within
// a folder by name, runs of digits by value (2 before 10), other text
// case-insensitively by the user's locale.  Names are member paths without
// extension ("ch1/002"); the rules above look at the last component only.
// Negative, zero or positive like strcmp.
int ComparePageNames(const QString& a, const QString& b);
// Sorts by each picture's path, or its name when it has none.
void SortPages(std::vector<ImportedPicture>& pictures);
// A member name as ComparePageNames takes it: the extension dropped,
// backslashes turned into slashes.
QString PagePath(const QString& memberName);

// A word character as line breaking sees it: the apostrophe, ASCII digits
// and letters, U+00C0..U+00FF and U+0300..U+04FF.
bool IsWordCharacter(QChar c);

// The lines of a decoded text file with every blank line removed.
QStringList NonBlankLines(const QString& text);

// A ZIP or CBZ as book input: the text members joined (each later member
// starting a new page) or, when the archive holds pictures, the pictures in
// page order.  False with a reason when a member is damaged, or when the text
// members pass what the archive plausibly holds (ImportBudget).
bool ArchiveToBook(const QString& path, ListSource& out, QString& error);

}  // namespace pelko
