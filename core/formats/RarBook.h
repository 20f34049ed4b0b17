#pragma once
#include <QString>

#include "core/formats/Importers.h"

namespace pelko {

// A RAR or CBR as book input, read in-process with libarchive: text members
// joined (with a generated member list in front when there are several), or
// the pictures in page order.  Encrypted members cannot be decrypted and are
// skipped with a notice in out.messages; reading stops, with a notice, at
// the member whose text passes what the archive plausibly holds
// (ImportBudget).  False when nothing readable was found.
bool RarToBook(const QString& path, ListSource& out, QString& error);

// Replaces the common named and all numeric character references.
QString DecodeBasicEntities(const QString& text);

}  // namespace pelko
