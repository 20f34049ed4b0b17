// A web list node's page: news feeds through the feed reader, other pages
// through the site list reader, as the navigator reads them.
#include "fuzz/FuzzUtil.h"
#include "library/WebList.h"
#include "web/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString text = QString::fromUtf8(pelko::fuzz::Bytes(data, size));
  const pelko::ListPage feed = pelko::ReadWebList(QStringLiteral("http://news.example/rss.xml"), text);
  if (feed.items.size() > pelko::kMaxFeedItems) __builtin_trap();
  for (const auto& item : feed.items)
    if (!item.data.isEmpty() && !pelko::IsWebAddress(item.data)) __builtin_trap();
  (void)pelko::ReadWebList(QStringLiteral("http://top.example/list.html"), text);
  // The review site's results, through the marker rule of its search page.
  const pelko::ListPage reviews =
      pelko::ReadWebList(QStringLiteral("http://review.example/subject_search?search_text=x&cat=1001"), text);
  for (const auto& item : reviews.items)
    if (!item.data.isEmpty() && !pelko::IsWebAddress(item.data)) __builtin_trap();
  return 0;
}
