/*
 * Crawls a picture album breadth-first. Run takes entries off a queue, fetches pages over HTTP and
 * pictures through the base thread, and appends each decoded picture to the book. ScanPicturePage
 * turns a page's tags into new entries. Its shared queued set keeps any address from being queued
 * twice across pages.
 */
#include "web/PictureCrawl.h"

#include "base/HtmlParser.h"
#include "base/PageDecoding.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "web/ChapterText.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko {

namespace {

// Names match in any case, and one pair of matching surrounding quotes is stripped; for example, '
// "a.jpg" ' gives a.jpg.
QString Attr(const HtmlElement& e, QLatin1StringView name) {
  for (int i = 0; i < e.AttrCount; ++i)
    if (e.Attrs[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
      QString v = e.Attrs[i].Value.trimmed();
      if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) v = v.mid(1, v.size() - 2);
      return v.trimmed();
    }
  return {};
}

// The last two labels of the host ("img.example.com" -> "example.com").
QString SiteOf(const QString& address) {
  QString host = UrlHost(address).toLower();
  // The port is cut before splitting, so "img.example.com:8080" still gives "example.com"; a host
  // of two labels or fewer is returned whole.
  host = host.left(host.indexOf(u':') < 0 ? host.size() : host.indexOf(u':'));
  const QStringList labels = host.split(u'.');
  return labels.size() <= 2 ? host : labels.mid(labels.size() - 2).join(u'.');
}

bool IsDownload(const QString& address) {
  // An address with a query is never a download, whatever it ends in.
  if (address.contains(u'?')) return false;
  static const char* kExts[] = {".zip", ".rar", ".pdf", ".doc", ".txt", ".exe"};
  for (const char* e : kExts)
    if (address.endsWith(QLatin1String(e), Qt::CaseInsensitive)) return true;
  return false;
}

bool NamesPicture(const QString& address) {
  const QString ext = LowerExtension(UrlFileName(address));
  return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg") || ext == QLatin1String(".png") ||
         ext == QLatin1String(".gif");
}

}  // namespace

QList<CrawlEntry> ScanPicturePage(const QString& pageAddress, const QString& html,
                                  const QRegularExpression* pattern, QSet<QString>& queued) {
  QList<CrawlEntry> out;
  // A later <base href> replaces this, but only for links that come after that tag.
  QString base = pageAddress;
  const QString site = SiteOf(pageAddress);
  auto queue = [&](const QString& link, bool picture) {
    if (link.isEmpty()) return;
    // The &amp; entity is decoded before resolving, and each entry names this page as its referer.
    QString address = ResolveLink(base, QString(link).replace(QLatin1String("&amp;"), QLatin1String("&")));
    if (!IsWebAddress(address) || queued.contains(address)) return;
    queued.insert(address);
    out.append({address, pageAddress, picture});
  };
  THtmlParser parser(html);
  HtmlElement e;
  while (parser.NextToken(e)) {
    if (e.TagId == kTagText || e.Closing) continue;
    const QString name = e.Name.toLower();
    if (name == QLatin1String("base")) {
      const QString href = Attr(e, QLatin1StringView("href"));
      if (IsWebAddress(href)) base = href;
    } else if (e.TagId == kTagA) {
      const QString href = Attr(e, QLatin1StringView("href"));
      if (href.isEmpty() || href.contains(u'#')) continue;
      if (href.startsWith(QLatin1String("javascript"), Qt::CaseInsensitive)) continue;
      const QString address = ResolveLink(base, href);
      // Only anchors are filtered by site or pattern; img and input sources below are queued from
      // any host.
      if (pattern ? !pattern->match(address).hasMatch() : SiteOf(address) != site) continue;
      if (NamesPicture(address)) queue(href, true);
      else if (!IsDownload(address)) queue(href, false);
    } else if (e.TagId == kTagImg) {
      // real_src and file are tried before src, and the first non-empty one wins.
      QString src = Attr(e, QLatin1StringView("real_src"));
      if (src.isEmpty()) src = Attr(e, QLatin1StringView("file"));
      if (src.isEmpty()) src = Attr(e, QLatin1StringView("src"));
      queue(src, true);
    } else if (e.TagId == kTagInput && Attr(e, QLatin1StringView("type")).compare(QLatin1String("image"), Qt::CaseInsensitive) == 0) {
      queue(Attr(e, QLatin1StringView("src")), true);
    }
  }
  return out;
}

TPicDownloadThread::TPicDownloadThread(ebook& book, Options options)
    : TDownloadThread(book, [&] {
        options.chapters.clear();
        return std::move(options);
      }()) {
  chapterCount = 50;  // the progress counts pictures against 50
}

TPicDownloadThread::~TPicDownloadThread() { Stop(); }

void TPicDownloadThread::Run() {
  QString start = options_.startAddress;
  std::optional<QRegularExpression> pattern;
  // Everything after the first ';' is the link pattern. An invalid pattern is dropped, but it is
  // still cut from the address.
  if (const qsizetype semi = start.indexOf(u';'); semi >= 0) {
    QRegularExpression re(start.mid(semi + 1));
    if (re.isValid()) pattern = re;
    start = start.left(semi);
  }
  QList<CrawlEntry> queue{{start, QString(), false}};
  QSet<QString> queued{start}, visited;
  int codePage = 0, pictures = 0;
  // Serves as the transfer's progress callback; returning false after an abort ends a page
  // download early.
  const ProgressCallback keepGoing = [this](qint64, qint64) { return !abort_.load(); };
  while (!queue.isEmpty() && !abort_ && !book_.stopPictureDownloads && pagesVisited < kMaxPages &&
         pictures < kMaxPictures) {
    const CrawlEntry entry = queue.takeFirst();
    if (visited.contains(entry.address)) continue;
    visited.insert(entry.address);
    book_.SetStatusText(QStringLiteral("downloading ") + entry.address);
    QImage picture;
    if (entry.picture) {
      picture = FetchPictureWatched(entry.address, kMinPagePictureArea);
    } else {
      // Counted before the fetch, so failed and empty pages also use up kMaxPages.
      ++pagesVisited;
      HttpOptions o;
      o.handle = handle_;
      if (!entry.referer.isEmpty()) o.extraHeaders = HeaderLine(u"Referer", entry.referer);
      o.progress = keepGoing;
      const HttpReply r = HttpGet(entry.address, o);
      if (!r.body || r.body->isEmpty()) continue;
      // A linked page that the server labels as an image is decoded below as a picture instead of
      // being scanned.
      if (!HeaderField(r.rawHeaders, u"Content-Type").contains(QLatin1String("image/"), Qt::CaseInsensitive)) {
        // The first page's code page is reused for every later page.
        if (codePage == 0) codePage = DetectCodePage(entry.address, *r.body);
        const QString html = DecodeWithCodePage(*r.body, codePage);
        // A redirect page leads on first.
        const QString target = FindRedirect(entry.address, html);
        if (!target.isEmpty() && IsWebAddress(target) && !queued.contains(target)) {
          queued.insert(target);
          // prepend makes the redirect target the next entry fetched, ahead of everything already
          // queued.
          queue.prepend({target, entry.address, false});
        }
        queue.append(ScanPicturePage(entry.address, html, pattern ? &*pattern : nullptr, queued));
        continue;
      }
      picture = DecodePicture(*r.body);
    }
    // A picture that finishes after an abort is dropped.
    if (picture.isNull() || abort_) continue;
    book_.AppendDownloadedPicture(picture, UrlFileName(entry.address));
    // linesPerPage is clamped to 1, so a zero value cannot divide by zero.
    book_.pageCount = book_.lineCounter / std::max(1, book_.linesPerPage.load());
    ++pictures;
    ++fetchedCount;
    // Capped at 50 to match chapterCount, so progress never passes its end.
    currentIndex = std::min(pictures, 50);
    {
      std::lock_guard lock(stateMutex_);
      chapterPages_[0] = 1;
    }
    if (GrewTooMuch()) {
      stoppedForMemory = true;
      break;
    }
  }
  book_.SetStatusText(QString());
  stoppedPictures_ = book_.stopPictureDownloads;
  EndRun();
}

}  // namespace pelko
