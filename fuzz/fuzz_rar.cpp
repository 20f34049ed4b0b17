// A RAR or CBR opened as a book through libarchive.
#include "core/formats/Importers.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".rar"));
  pelko::ListSource out;
  QString error;
  pelko::ReadRarBook(path, out, error);
  return 0;
}
