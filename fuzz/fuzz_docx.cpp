// A Word document opened as a book: the archive, styles, relationships and
// body XML, headings, pictures, all on the page thread as the reader runs it.
#include "core/formats/DocxBook.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::ParseDocxStyles(pelko::fuzz::Bytes(data, size));
  pelko::fuzz::OpenAsBook(pelko::fuzz::WriteTemp(data, size, QStringLiteral(".docx")));
  return 0;
}
