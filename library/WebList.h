#pragma once
#include <QString>

#include <functional>

#include "web/ChapterIndex.h"

namespace pelko {

// The items of an RSS 2.0, RSS 1.0 or Atom feed as a list page: the title
// as caption, the date as sub-item, the link (http and https only) as data.
// A document type declaration ends the reading (no entity is expanded).  At
// most kMaxFeedItems items.
inline constexpr int kMaxFeedItems = 200;
ListPage ReadRssList(const QString& xml, const std::function<QString(const QString&)>& translate = {});

// A web list node's page as the list shows it: addresses containing "rss"
// are read as feeds, everything else by the site list reader.
ListPage ReadWebList(const QString& address, const QString& text,
                     const std::function<QString(const QString&)>& translate = {});

}  // namespace pelko
