// A gzip-compressed text opened as a book: every member inflated within the
// size limit, an archive inside refused, the text decoded into lines.
#include "core/formats/GzipText.h"
#include "core/formats/Importers.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".gz"));
  pelko::ListSource out;
  QString error;
  const bool ok = pelko::ReadGzipText(path, out, error);
  // A text read has lines and no reason for refusal; a refusal says why.
  if (ok && (out.paragraphs.isEmpty() || !error.isEmpty())) __builtin_trap();
  if (!ok && error.isEmpty()) __builtin_trap();
  return 0;
}
