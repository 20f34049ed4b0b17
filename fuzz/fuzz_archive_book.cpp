// A ZIP or CBZ opened as a book: text members decoded and joined, picture
// members collected as an album.
#include "core/formats/Importers.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".zip"));
  pelko::ListSource out;
  QString error;
  pelko::ReadZipBook(path, out, error);
  return 0;
}
