// What a library server sends back: search lines for the result list, and,
// on the server's side, the query of a request.
#include "fuzz/FuzzUtil.h"
#include "library/OnlineLibrary.h"
#include "server/LibraryServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  for (const QStringList& fields : pelko::ParseSearchAnswer(bytes)) {
    if (fields.size() != 7) __builtin_trap();
    pelko::FoundBook b{0, fields};
    pelko::MembershipName(b.status());
    pelko::RequiredMemberLevel(b.status());
  }
  pelko::server::ParseQuery(bytes);
  return 0;
}
