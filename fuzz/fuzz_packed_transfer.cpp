// A downloaded body that claims to be packed ("PLKZ", LZO or scrambled).
#include "fuzz/FuzzUtil.h"
#include "library/PackedTransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  if (const auto out = pelko::UnpackTransfer(bytes, {}, 1 << 20))
    if (out->size() > (1 << 20)) __builtin_trap();
  return 0;
}
