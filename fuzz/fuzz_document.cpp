// PDF and DjVu documents from outside bytes, opened and drawn small through
// the same code as the picture viewer: refused or drawn, never a crash.
#include <QFile>

#include "fuzz/FuzzUtil.h"
#include "platform/DjvuDocument.h"
#include "platform/PdfDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  // The first byte picks the kind so that both share the corpus.
  if (!bytes.isEmpty() && (bytes[0] & 1)) {
    pelko::DjvuDocument djvu;
    if (djvu.Load(pelko::fuzz::WriteTemp(data, size, QStringLiteral(".djvu"))))
      for (int i = 0; i < djvu.PageCount() && i < 4; ++i) (void)djvu.RenderPage(i, 0.25);
  } else {
    pelko::PdfDocument pdf;
    if (pdf.LoadData(bytes) == pelko::PdfDocument::kOk)
      for (int i = 0; i < pdf.PageCount() && i < 4; ++i) (void)pdf.RenderPage(i, 0.25);
  }
  return 0;
}
