/*
 * Turns fetched list pages into ListPage rows. Feeds are parsed here with QXmlStreamReader, and
 * every other page goes to ReadListPage. ReadRssList walks the stream once, filling one item
 * between an item or entry start tag and its end tag.
 */
#include "library/WebList.h"

#include <QXmlStreamReader>

#include "web/ChapterText.h"
#include "web/Url.h"

namespace pelko {

ListPage ReadRssList(const QString& xml, const std::function<QString(const QString&)>& translate) {
  auto tr = [&](const char* key) { return translate ? translate(QString::fromUtf8(key)) : QString::fromUtf8(key); };
  ListPage page;
  // Column captions pass through translate when one is given; the widths are fixed.
  page.columns = {{tr("新闻标题"), 400}, {tr("更新时间"), 180}};
  QXmlStreamReader r(xml);
  ListPageItem item;
  bool inItem = false;
  int depth = 0;
  while (!r.atEnd() && page.items.size() < kMaxFeedItems) {
    const auto t = r.readNext();
    if (t == QXmlStreamReader::DTD) break;  // never expand what a server declares
    if (t == QXmlStreamReader::StartElement) {
      // depth counts open elements. readElementText consumes its element's end tag, so each such
      // read is followed by --depth to keep the count even.
      if (++depth > 64) break;
      const QStringView name = r.name();
      if (name == u"item" || name == u"entry") {
        inItem = true;
        // A nested item start discards what the outer one gathered.
        item = {};
      } else if (inItem && name == u"title") {
        item.caption = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        --depth;
      } else if (inItem && (name == u"pubDate" || name == u"updated" || name == u"date" || name == u"published" ||
                        name == u"issued" || name == u"modified")) {
        const QString date = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        // The first date element of an item wins.
        if (item.subItems.isEmpty()) item.subItems << date;
        --depth;
      } else if (inItem && name == u"link") {
        // Atom keeps the address in href (the alternate one wins), RSS in the text.
        QString href = r.attributes().value(QLatin1String("href")).toString();
        const QString rel = r.attributes().value(QLatin1String("rel")).toString();
        if (href.isEmpty()) {
          href = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
          --depth;
        }
        const QString link = SafeRemoteLink(href);
        // The first usable link is kept, unless a later rel="alternate" link replaces it.
        if ((item.data.isEmpty() || rel == u"alternate") && !link.isEmpty()) item.data = link;
      }
    } else if (t == QXmlStreamReader::EndElement) {
      --depth;
      if (inItem && (r.name() == u"item" || r.name() == u"entry")) {
        inItem = false;
        // Without a title the link becomes the caption, and items with neither are dropped. Each
        // kept item ends with exactly one sub-item.
        if (item.caption.isEmpty()) item.caption = item.data;
        if (!item.caption.isEmpty()) {
          if (item.subItems.isEmpty()) item.subItems << QString();
          page.items.append(item);
        }
      }
    }
  }
  return page;
}

ListPage ReadWebList(const QString& address, const QString& text,
                     const std::function<QString(const QString&)>& translate) {
  // "rss" anywhere in the address, in any case, selects the feed reader.
  if (address.contains(QLatin1String("rss"), Qt::CaseInsensitive)) return ReadRssList(text, translate);
  ExtractionContext context;
  // A list page is read from what was fetched; nothing more is fetched.
  context.fetch = [](const QString&, const QString&) { return std::optional<FetchedPage>(); };
  return ReadListPage(address, text, context, translate);
}

}  // namespace pelko
