/*
 * Checks stored web books for new chapters and runs novel-site searches. FetchChapterIndex makes a
 * GET that can be made conditional with If-Modified-Since (built by RequestDate) and can stop
 * early when the announced length matches the last one. It then reads the page either as a blog
 * space or as a chapter index. PlanUpdate compares the listed chapters with a book's stored
 * addresses, and CheckStoredBook chains both steps for a book file read from its container
 * entries. SearchSite posts one site's search form, and WebSearch gathers several sites' answers
 * into list-page rows.
 */
#include "web/WebBookUpdate.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "base/CodePage.h"
#include "base/PageDecoding.h"
#include "core/BookContainerFormat.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"
#include "web/DownloadThread.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/SiteRules.h"
#include "web/Url.h"

namespace pelko {

QStringList IndexFetch::Chapters() const {
  QStringList lines;
  // Each chapter becomes one line of title, "<|>" and address, the form PlanUpdate splits to find
  // each address.
  for (const chap_rec& c : index.chapters) lines.append(c.text + QStringLiteral("<|>") + c.address);
  return lines;
}

QString RequestDate(const QString& serverDate) {
  // Text with a numeric zone is tried first, as RFC 2822.
  QDateTime t = QDateTime::fromString(serverDate.trimmed(), Qt::RFC2822Date);
  if (!t.isValid()) {
    // "Sun, 13 Dec 2026 14:46:04 GMT" is RFC 1123; Qt's RFC 2822 reader
    // wants a numeric zone.
    QString s = serverDate.trimmed();
    if (s.endsWith(QLatin1String(" GMT")) || s.endsWith(QLatin1String(" UTC"))) s.chop(4);
    // The C locale keeps day and month names in English whatever the user's locale; the parsed
    // time is then taken as UTC.
    t = QLocale::c().toDateTime(s, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    t.setTimeZone(QTimeZone::utc());
  }
  if (!t.isValid()) return {};
  // The output is always UTC with a literal " GMT", so a "+0800" input comes out eight hours
  // earlier.
  return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
}

IndexFetch FetchChapterIndex(const QString& address, const QString& downloadDate, qint64 lastLength,
                             bool allowLocalFile, const SiteRules* rules) {
  IndexFetch f;
  HttpOptions opt;
  opt.allowLocalFile = allowLocalFile;
  // With no stored date, the request is unconditional and the length shortcut is never set up.
  const QString since = downloadDate.isEmpty() ? QString() : RequestDate(downloadDate);
  bool sameLength = false;
  if (!since.isEmpty()) {
    opt.extraHeaders = HeaderLine(u"If-Modified-Since", since);
    if (lastLength >= 0)
      opt.progress = [&](qint64 position, qint64 total) {
        if (position == -1 && total >= 0 && std::llabs(total - lastLength) <= 10) {
          sameLength = true;
          return false;
        }
        return true;
      };
  }
  const HttpReply r = HttpGet(address, opt);
  // Either way the index counts as unchanged and ok stays false.
  if (r.status == 304 || sameLength) {
    f.unchanged = true;
    return f;
  }
  // With no body, neither ok nor unchanged is set, which CheckStoredBook reports as 0.
  if (!r.body || r.body->isEmpty()) return f;
  const FetchedPage page = DecodeHttpReply(address, r);
  f.address = page.address;
  f.serverDate = HeaderField(r.rawHeaders, u"Date").trimmed();
  bool ok = false;
  // A missing or non-numeric length is stored as -1.
  const qint64 length = HeaderField(r.rawHeaders, u"Content-Length").trimmed().toLongLong(&ok);
  f.contentLength = ok ? length : -1;
  ExtractionContext ctx;
  ctx.rules = rules;
  const QList<BlogEntry> entries = ReadBlogSpace(page.address, page.text, ctx.Rules());
  // A blog space page takes precedence over the chapter-index reader. Chapters are numbered from 0
  // in page order, and each entry's lines are kept by address; a repeated address keeps its last
  // lines.
  if (!entries.isEmpty()) {
    f.index.bookTitle = CleanTitle(ExtractPageTitle(page.text));
    if (f.index.bookTitle.isEmpty()) f.index.bookTitle = QStringLiteral("下载的博客");
    for (const BlogEntry& e : entries) {
      f.index.chapters.append({int(f.index.chapters.size()), e.title, e.address});
      f.blogEntries.insert(e.address, e.lines);
    }
    f.ok = true;
    return f;
  }
  // Otherwise the normal index reader runs, and its title is replaced by the page title only when
  // it found none.
  f.index = ExtractChapterIndex(page.address, {}, page.text, ctx);
  if (f.index.bookTitle.isEmpty()) f.index.bookTitle = CleanTitle(ExtractPageTitle(page.text));
  f.ok = true;
  return f;
}

UpdatePlan PlanUpdate(const ebook& book, const QStringList& listed) {
  UpdatePlan plan;
  // A negative chapter count is treated as zero.
  const int fetched = std::max(0, book.webChapterCount.load());
  const bool byAddress = !book.contents.isEmpty() && book.chapterAddresses.size() == book.contents.size();
  if (!byAddress) {
    // With 120 listed and 100 fetched, fresh is 20 and start is 100. More fetched than listed
    // gives fresh 0, with start at the end of the list.
    plan.fresh = CountNewChapters(listed.size(), fetched);
    plan.startIndex = int(listed.size()) - plan.fresh;
    plan.chapters = listed;
    return plan;
  }
  // A book holding A, B, D against a list of A, B, C, D, E gives chapters A, B, D, C, E, with
  // start 3 and fresh 2. Lines with no address are skipped.
  QSet<QString> held;
  for (qsizetype i = 0; i < book.contents.size(); ++i) {
    plan.chapters.append(book.contents[i].first + QStringLiteral("<|>") + book.chapterAddresses[i]);
    held.insert(book.chapterAddresses[i]);
  }
  plan.startIndex = int(plan.chapters.size());
  for (const QString& line : listed) {
    const QString address = SplitChapterLine(line).second;
    if (address.isEmpty() || held.contains(address)) continue;
    held.insert(address);  // a list naming one page twice fetches it once
    plan.chapters.append(line);
  }
  plan.fresh = int(plan.chapters.size()) - plan.startIndex;
  return plan;
}

std::optional<QString> SearchSite(const QString& hostPort, const QString& key) {
  // The key is converted to GBK bytes and then percent-encoded.
  const QByteArray body = "searchtype=articlename&searchkey=" + UrlEncode(EncodeCodePage(key, kCodePageGbk));
  const QString referer = QStringLiteral("http://") + hostPort + QStringLiteral("/");
  const auto answer = PostForm(hostPort, QStringLiteral("/modules/article/search.php"), referer, body);
  if (!answer) return std::nullopt;
  const QString address = referer + QStringLiteral("modules/article/search.php");
  // The code page is detected from the answer and the search address, then used to decode the
  // answer; a failed post gives none.
  return DecodeWithCodePage(*answer, DetectCodePage(address, *answer));
}

ListPage WebSearch(const QString& key, const SiteRules& rules, const SiteSearch& search,
                   const std::function<QString(const QString&)>& translate) {
  ListPage page;
  static const struct {
    const char* caption;
    int width;
  } kColumns[] = {{"书名", 150}, {"最新章节", 300}, {"作者", 100}, {"字数", 80}, {"更新", 100}, {"状态", 80}};
  // The columns are filled even when no search runs, so an empty key still returns a page with
  // headers only.
  for (const auto& c : kColumns) {
    const QString caption = QString::fromUtf8(c.caption);
    page.columns.append({translate ? translate(caption) : caption, c.width});
  }
  if (key.trimmed().isEmpty() || !search) return page;
  // Only the first kWebSearchSites rule keys are asked, one after another, and a site with no
  // answer is skipped.
  const QStringList sites = rules.Keys(u"search_site").mid(0, kWebSearchSites);
  for (const QString& site : sites) {
    const auto answer = search(site, key.trimmed());
    if (!answer) continue;
    ExtractionContext ctx;
    ctx.rules = &rules;
    const QString address = QStringLiteral("http://") + site + QStringLiteral("/modules/article/search.php");
    const ListPage found = ReadListPage(address, *answer, ctx);
    // item is a copy, so rewriting its data does not touch found. Rows with no web address in
    // either link are dropped.
    for (ListPageItem item : found.items) {
      // A result row names the book first (its link leads to the book's
      // chapter list), then its latest chapter.
      if (IsWebAddress(item.captionLink)) item.data = item.captionLink;
      if (!IsWebAddress(item.data)) continue;
      page.items.append(item);
    }
  }
  return page;
}

int CheckStoredBook(const QString& path) {
  const auto ini = ReadEntry(path, QStringLiteral("ini"));
  if (!ini) return -1;
  TNameValueList settings;
  settings.LoadFromText(*ini, SystemCodePage());
  const QString url = settings.Value(QStringLiteral("URL"));
  // Numbered backup copies are not checked, even when they carry a URL.
  if (url.isEmpty() || IsNumberedBackupName(path)) return -1;
  const int lpp = settings.IntValue(QStringLiteral("line_per_page"), 0, 1, 100000);
  const auto items = ReadEntry(path, QStringLiteral("book"));
  const auto net = ReadEntry(path, QStringLiteral("net"));
  ebook book;
  // A missing entry, a line count of 0 or less, or a failed read means the file is not treated as
  // a web book.
  if (lpp <= 0 || !items || !net || !ReadItemStream(book, *items, settings.Value(QStringLiteral("bookie")), lpp) ||
      !ReadNetEntry(book, *net))
    return -1;
  bool hasLength = false;
  // A missing or non-numeric stored length turns the length shortcut off.
  const qint64 lastLength = settings.Value(QStringLiteral("last_content_len")).toLongLong(&hasLength);
  const IndexFetch index =
      FetchChapterIndex(url, settings.Value(QStringLiteral("DownDate")), hasLength ? lastLength : -1);
  // Unchanged and unreachable look the same to the caller: both give 0.
  if (index.unchanged || !index.ok) return 0;
  return PlanUpdate(book, index.Chapters()).fresh;
}

}  // namespace pelko
