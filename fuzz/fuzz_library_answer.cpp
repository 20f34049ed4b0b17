// What a library server sends back: search lines, the newest/hot/forum lists
// and the proofreading queue for the client; on the server's side, the
// query of a request and an upload's multipart body.
#include "fuzz/FuzzUtil.h"
#include "library/OnlineLibrary.h"
#include "server/LibraryServer.h"
#include "server/Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  for (const QStringList& fields : pelko::ParseSearchAnswer(bytes)) {
    if (fields.size() != 7) __builtin_trap();
    pelko::FoundBook b{0, fields};
    pelko::MembershipName(b.status());
    pelko::RequiredMemberLevel(b.status());
  }
  pelko::ParseNewestList(bytes);
  pelko::ParseHotList(bytes);
  pelko::ParseForumList(bytes);
  for (const QStringList& row : pelko::ParseCheckList(bytes))
    if (row.size() != 3) __builtin_trap();
  pelko::server::ParseQuery(bytes);
  // The first line is the Content-Type, the rest the body.
  const qsizetype nl = bytes.indexOf('\n');
  if (nl >= 0)
    if (const auto parts = pelko::server::ParseMultipart(bytes.left(nl), bytes.mid(nl + 1)))
      for (const auto& p : *parts) {
        const QString name = pelko::server::UploadedName(p.fileName);
        if (name.contains(QLatin1Char('/')) || name == QLatin1String("..")) __builtin_trap();
      }
  return 0;
}
