/*
 * Runs the book search outside the online libraries. The local book folder is matched by file name
 * against up to three query words. Each novel site from the rules is asked for a short key, and
 * its result table is parsed into seven-field rows. Both paths produce SearchRecord rows whose
 * fields line up column by column in the result list, and CopiedRows turns shown rows back into
 * clipboard text.
 */
#include "library/LibrarySearch.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "base/HtmlParser.h"
#include "web/SiteRules.h"
#include "web/Url.h"
#include "web/WebBookUpdate.h"

namespace pelko {

QString BookSizeText(qint64 bytes) {
  // Binary units, two decimals: 1536 bytes give "1.50K" and 5242880 give "5.00M"; anything below 1
  // MiB, even 0 bytes, stays in K ("0.00K").
  const double k = double(bytes) / 1024.0;
  if (k < 1024.0) return QString::asprintf("%0.2fK", k);
  if (k < 1024.0 * 1024.0) return QString::asprintf("%0.2fM", k / 1024.0);
  return QString::asprintf("%0.2fG", k / 1024.0 / 1024.0);
}

QStringList LocalSearchWords(const QString& query) {
  QStringList words;
  const QString q = query.toLower();
  qsizetype i = 0;
  // At most three words are taken and the rest of the query is ignored. Example: `"war and" peace`
  // gives "war and" and "peace". A quote left open takes the rest of the query, and an empty pair
  // of quotes adds nothing.
  while (i < q.size() && words.size() < 3) {
    while (i < q.size() && (q[i] == QLatin1Char(' ') || q[i] == QLatin1Char('\t'))) ++i;
    if (i >= q.size()) break;
    const QChar quote = q[i];
    if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
      const qsizetype end = q.indexOf(quote, i + 1);
      const QString word = q.mid(i + 1, end < 0 ? -1 : end - i - 1);
      if (!word.isEmpty()) words << word;
      i = end < 0 ? q.size() : end + 1;
      continue;
    }
    qsizetype end = i;
    while (end < q.size() && q[end] != QLatin1Char(' ') && q[end] != QLatin1Char('\t')) ++end;
    words << q.mid(i, end - i);
    i = end;
  }
  return words;
}

std::vector<SearchRecord> SearchLocalBooks(const QString& folder, const QString& query) {
  std::vector<SearchRecord> out;
  const QStringList words = LocalSearchWords(query);
  if (words.isEmpty() || folder.isEmpty()) return out;
  const QDir dir(folder);
  // Plain substring tests: a word with "*" or "?" in it is no pattern.
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
    const QString name = fi.fileName().toLower();
    if (!std::all_of(words.begin(), words.end(), [&](const QString& w) { return name.contains(w); })) continue;
    out.push_back({{fi.fileName(), QString(), QString(), BookSizeText(fi.size()),
                    fi.lastModified().toString(QStringLiteral("yy-MM-dd")), QString(), QStringLiteral("-1")},
                   fi.absoluteFilePath()});
  }
  return out;
}

std::vector<NovelSearchSite> NovelSearchSites(const SiteRules& rules) {
  std::vector<NovelSearchSite> out;
  for (const SiteRule& r : rules.Rules()) {
    // A row without a key or without its first value is passed over; the skip flag is true only
    // for the exact text "1".
    if (r.kind != QLatin1String("novel_search") || r.key.isEmpty() || r.values.value(0).isEmpty()) continue;
    out.push_back({r.key, r.values.value(0), r.values.value(1) == QLatin1String("1")});
  }
  return out;
}

QString NovelSearchKey(const NovelSearchSite& site, const QString& query) {
  // Only the first characters are sent, so the site returns a wider set and ParseNovelSearchPage
  // narrows it to rows holding the whole query. An empty query yields an empty key, which
  // SearchNovelSite treats as nothing to ask.
  if (site.shortQueriesSkipped) return query.size() < 3 ? QString() : query.left(2);
  if (query.size() <= 2) return query.left(1);
  return query.left(2);
}

std::vector<SearchRecord> ParseNovelSearchPage(const QString& page, const NovelSearchSite& site,
                                               const QString& query) {
  std::vector<SearchRecord> out;
  qsizetype start = page.indexOf(QStringLiteral("搜索结果</"));
  if (start >= 0) {
    start += 5;
  } else {
    start = page.indexOf(QStringLiteral("<caption>搜索结果"));
    if (start < 0) return out;
  }
  THtmlParser parser(page.mid(start));
  HtmlElement e;
  QStringList cells;
  QString cell;
  QString address;
  bool inRow = false;
  const QString base = QStringLiteral("http://") + site.host + QLatin1Char('/');
  while (parser.NextToken(e)) {
    if (e.TagId == kTagTable && e.Closing) break;
    // Each opening tr starts a fresh row, dropping the cells of any row left unfinished; tokens
    // before the first row are skipped.
    if (e.TagId == kTagTr && !e.Closing) {
      inRow = true;
      cells.clear();
      cell.clear();
      address.clear();
    } else if (!inRow) {
      continue;
    } else if (e.TagId == kTagText) {
      cell += DecodeHtmlText(e.Text, false).trimmed();
    } else if (e.TagId == kTagA && !e.Closing && cells.size() == 1 && address.isEmpty()) {
      const QString href = AttrValue(e, u"href");
      if (!href.isEmpty()) address = ResolveLink(base, href);
    } else if (e.TagId == kTagTd && e.Closing && cells.size() < 7) {
      cells << cell;
      cell.clear();
      if (cells.size() == 6) {
        if (cells[0].contains(query)) {
          QStringList fields = cells;
          fields << site.name;
          // Only web addresses leave a search page.
          out.push_back({fields, SafeRemoteLink(address)});
        }
      }
    }
  }
  return out;
}

std::vector<SearchRecord> SearchNovelSite(const NovelSearchSite& site, const QString& query,
                                          const std::function<bool()>& stopRequested, const SiteFetch& fetch) {
  const QString key = NovelSearchKey(site, query);
  // The stop request is checked only here, before fetching. A missing or empty page gives no rows
  // rather than an error.
  if (key.isEmpty() || (stopRequested && stopRequested())) return {};
  const std::optional<QString> page = fetch ? fetch(site.host, key) : SearchSite(site.host, key);
  if (!page || page->isEmpty()) return {};
  return ParseNovelSearchPage(*page, site, query);
}

QString CopiedRows(const std::vector<std::pair<QString, QString>>& captionAndTitle, bool titlesOnly) {
  QString out;
  for (const auto& [caption, title] : captionAndTitle)
    out += (titlesOnly ? title : caption + QLatin1Char(' ') + title) + QStringLiteral("\r\n");
  return out;
}

}  // namespace pelko
