#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "web/ChapterIndex.h"

namespace pelko {

class ebook;

// One fetch of a web book's chapter index.
struct IndexFetch {
  bool ok = false;         // a body arrived and was read
  bool unchanged = false;  // not modified (304), or the same length as last time
  QString address;         // after redirects
  QString serverDate;      // the answer's Date header, as the server wrote it
  qint64 contentLength = -1;
  ChapterIndexResult index;
  // A blog space page: its entries, already read, by address (the chapter
  // list is their titles and addresses, in page order).
  QHash<QString, QList<ChapterLine>> blogEntries;
  QStringList Chapters() const;  // "title<|>address" per chapter
};

// The server's date reformatted for "If-Modified-Since"; empty when the
// text is not a date (a stored value is never pasted into a request).
QString RequestDate(const QString& serverDate);

// Fetches and reads the index page.  With a known download date the request
// is conditional, and with a known length (lastLength >= 0) an answer whose
// announced length is within 10 bytes of it is not downloaded.
// A blog space page (a "blog_space" rule) is read whole into its entries.
// rules: none for the shipped rules.
IndexFetch FetchChapterIndex(const QString& address, const QString& downloadDate = {}, qint64 lastLength = -1,
                             bool allowLocalFile = false, const SiteRules* rules = nullptr);

// New chapters of an ordered list: those beyond the fetched count.
inline int CountNewChapters(qsizetype listed, int fetchedCount) {
  return listed > fetchedCount ? int(listed - fetchedCount) : 0;
}

// What an update of a stored web book fetches.  `chapters` is the book's own
// chapters ("title<|>address", in the book's order) followed by the chapters
// of the index the book does not hold; the download starts at startIndex.
struct UpdatePlan {
  QStringList chapters;
  int startIndex = 0;
  int fresh = 0;  // new chapters
};

// New chapters are the listed addresses the book does not hold, so a chapter
// skipped in the middle of an earlier download is fetched again and a site
// that reorders its list is not fetched twice.  A book without one stored
// address per contents entry falls back to (listed - fetched count).
UpdatePlan PlanUpdate(const ebook& book, const QStringList& listed);

// A novel site's book search: the answer page to a search for book names
// holding key (sent in the site's GBK), decoded; none when the site fails.
std::optional<QString> SearchSite(const QString& hostPort, const QString& key);

// The navigator's book search over the novel sites of the site rules
// ("search_site" rows, the first four): each site's answer page is read by
// the list-page readers into rows under the six search columns ("书名",
// "最新章节", "作者", "字数", "更新", "状态"; captions through translate).
// search: the site search (SearchSite unless a test passes its own).
using SiteSearch = std::function<std::optional<QString>(const QString& hostPort, const QString& key)>;
inline constexpr int kWebSearchSites = 4;
ListPage WebSearch(const QString& key, const SiteRules& rules, const SiteSearch& search = SearchSite,
                   const std::function<QString(const QString&)>& translate = {});

// The update check of a stored book without opening it: the number of new
// chapters, 0 when there is no news or the site cannot be reached, -1 when
// the file is not a downloaded web book.
int CheckStoredBook(const QString& path);

}  // namespace pelko
