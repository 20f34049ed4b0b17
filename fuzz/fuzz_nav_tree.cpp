// The navigator's configuration file as a user (or anything) left it: the
// tree builder, then writing the tree back.
#include "fuzz/FuzzUtil.h"
#include "library/NavigatorTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::NavNode root;
  pelko::TreeBuildOptions o;
  o.bookDir = QStringLiteral("/books/");
  o.homeVideoUrl = QStringLiteral("http://example.org/video");
  const pelko::TreeBuildResult r = pelko::BuildTreeFromXml(root, pelko::fuzz::Bytes(data, size), o);
  // A held feed is always a piece of the document.
  if (r.heldFeed.size() > qsizetype(size) * 4 + 4) __builtin_trap();
  pelko::ForEachNode(root, [](pelko::NavNode& n) {
    if (n.parent == nullptr) __builtin_trap();
  });
  return 0;
}
