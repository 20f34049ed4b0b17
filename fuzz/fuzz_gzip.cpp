// A gzip-encoded HTTP body (several members, header fields), inflated with
// the body size cap.
#include "fuzz/FuzzUtil.h"
#include "web/HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::Gunzip(pelko::fuzz::Bytes(data, size));
  return 0;
}
