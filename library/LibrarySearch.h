#pragma once
// The sources of the book search besides the online libraries: the local
// book folder and the novel web sites.  The web sites are data: rows of the
// kind "novel_search" in the site rules, each giving a host, the name shown
// as the result's source and whether short queries are skipped.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace pelko {

class SiteRules;

// A result row: the seven fields of a search answer, and for a web row the
// address of the book's page.
struct SearchRecord {
  QStringList fields;
  QString address;
};

// The local worker: up to three lower-cased words of the query (split at
// blanks, each perhaps quoted); the book folder's files whose lower-cased
// name holds every word, as records of the name, two empty fields, the size
// ("%0.2fK/M/G"), the date ("yy-MM-dd"), an empty field and "-1".
std::vector<SearchRecord> SearchLocalBooks(const QString& folder, const QString& query);
QStringList LocalSearchWords(const QString& query);
QString BookSizeText(qint64 bytes);

struct NovelSearchSite {
  QString host;
  QString name;
  bool shortQueriesSkipped = false;
};
// Every "novel_search" row of the rules, in file order.
std::vector<NovelSearchSite> NovelSearchSites(const SiteRules& rules);
// The key a site is asked for: from the first two characters of the query
// (the whole of a one-character query, the first of a two-character one);
// empty when the site skips queries shorter than three characters.
QString NovelSearchKey(const NovelSearchSite& site, const QString& query);
// A site's search-result page as rows: reading starts after "搜索结果</"
// (else "<caption>搜索结果"; neither gives none) and ends at the first
// closing table tag.  A row is kept when its first cell holds the whole
// query; its address is the link of the second cell, resolved against the
// site.
std::vector<SearchRecord> ParseNovelSearchPage(const QString& page, const NovelSearchSite& site,
                                               const QString& query);

// One web-site worker: the key, the site's answer through `fetch` (the site
// search of the web download by default), the rows.  A stop request is
// honoured before the request goes out.
using SiteFetch = std::function<std::optional<QString>(const QString& hostPort, const QString& key)>;
std::vector<SearchRecord> SearchNovelSite(const NovelSearchSite& site, const QString& query,
                                          const std::function<bool()>& stopRequested = {}, const SiteFetch& fetch = {});

// What Right Shift on the result list's header copies: one line per row
// (CR LF), the first sub-item alone with the left Shift also held, else the
// caption, a space and the first sub-item.
QString CopiedRows(const std::vector<std::pair<QString, QString>>& captionAndTitle, bool titlesOnly);

}  // namespace pelko
