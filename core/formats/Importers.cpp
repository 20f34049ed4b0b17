// Formats whose readers are not built yet fail cleanly.  Each reader replaces
// its function here with one in a file of its own.
#include "core/formats/Importers.h"

namespace pelko {

bool ReadUmdBook(const QString&, ListSource&, QString&) { return false; }
bool ImportDocx(ebook&, const QString&, QString&) { return false; }
bool ImportJar(ebook&, const QString&, QString&) { return false; }
QString DocxSampleText(const QString&) { return {}; }

}  // namespace pelko
