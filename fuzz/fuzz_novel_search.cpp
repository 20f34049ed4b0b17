// A novel site's search-result page (any bytes, decoded as the site's page
// would be) and a domain's navigator answer as the reader prunes it.
#include "fuzz/FuzzUtil.h"
#include "library/LibrarySearch.h"
#include "library/NavigatorTree.h"
#include "library/OnlineLibrary.h"
#include "web/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  const QString page = QString::fromUtf8(bytes);
  const pelko::NovelSearchSite site{QStringLiteral("www.example-novels.test"), QStringLiteral("site"), false};
  for (const auto& query : {QStringLiteral("a"), QString::fromUtf8("星辰"), QString()}) {
    for (const pelko::SearchRecord& r : pelko::ParseNovelSearchPage(page, site, query)) {
      if (r.fields.size() != 7) __builtin_trap();
      if (!r.address.isEmpty() && !pelko::IsWebAddress(r.address)) __builtin_trap();
    }
  }
  pelko::NavNode root;
  pelko::BuildTreeFromXml(root, bytes, {});
  pelko::PruneDomainNodes(root);
  pelko::ForEachNode(root, [](pelko::NavNode& n) {
    if (!n.data || n.data->IsFeed) return;
    const QString url = n.data->Url.startsWith(QLatin1String("br:")) ? n.data->Url.mid(3) : n.data->Url;
    if (!pelko::IsWebAddress(url)) __builtin_trap();
  });
  return 0;
}
