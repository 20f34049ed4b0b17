// A Java phone e-book: the index records and the UTF-16 chapters, laid out
// into one item with its front pages on the page thread.
#include "core/formats/JarBook.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::JarIndex index;
  QString error;
  pelko::ParseJarIndex(pelko::fuzz::View(data, size), index, error);
  pelko::fuzz::OpenAsBook(pelko::fuzz::WriteTemp(data, size, QStringLiteral(".jar")));
  return 0;
}
