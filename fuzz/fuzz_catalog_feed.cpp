// A catalog page from a server: the Atom/OPDS builder under a feed node,
// then the entry list pelko-cli prints.
#include "fuzz/FuzzUtil.h"
#include "library/CatalogFeed.h"
#include "web/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::NavNode node;
  node.EnsureData().IsFeed = true;
  node.data->Url = QStringLiteral("http://example.org/opds/root.xml");
  pelko::BuildCatalogPage(node, pelko::fuzz::Bytes(data, size), node.data->Url);
  for (const pelko::CatalogEntry& e : pelko::CatalogEntries(node)) {
    if (e.kind == pelko::FeedKind::None) __builtin_trap();
    // Only web addresses ever leave a catalog.
    if (pelko::SafeRemoteLink(e.link) != e.link) __builtin_trap();
    pelko::EpubTargetPath(pelko::fuzz::TempFolder(), e.title);
  }
  return 0;
}
