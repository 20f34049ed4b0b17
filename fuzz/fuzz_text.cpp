// Whole-buffer text decoding with the full detector, and the GBK/Big5
// statistics on their own: what every text file and web page goes through.
#include "base/CodePage.h"
#include "base/TextDecoding.h"
#include "core/LineStream.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArrayView bytes = pelko::fuzz::View(data, size);
  const QString text = pelko::DecodeBytes(bytes);
  (void)text.toUtf8();  // surrogates the decoders let through must survive re-encoding
  pelko::DetectGbBig5(bytes);
  pelko::IsValidUtf8(bytes);
  pelko::LooksLikeUtf16Le(bytes);
  pelko::TLineStream::DetectEncoding(bytes, true);
  pelko::TLineStream::DetectEncoding(bytes, false);
  // The pair tables must decode exactly as the converter they were built from.
  for (int cp : {pelko::kCodePageGbk, pelko::kCodePageBig5, 949}) {
    QStringDecoder converter = pelko::MakeDecoder(cp);
    if (pelko::DecodeCodePage(bytes, cp) != converter.decode(bytes)) __builtin_trap();
  }
  return 0;
}
