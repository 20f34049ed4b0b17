// A UMD book: records, data blocks, the compressed text and the chapter
// tables, then the paragraphs or pictures handed to the page thread.
#include "core/formats/Importers.h"
#include "core/formats/UmdFile.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::UMDFile umd;
  umd.Parse(pelko::fuzz::Bytes(data, size));
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".umd"));
  pelko::ListSource out;
  QString error;
  pelko::UmdToBook(path, out, error);
  return 0;
}
