/*
 * Classifies catalog feed nodes by media type, builds fetched catalog pages into the navigator
 * tree, lists their entries, caches thumbnails and names saved EPUB files. BuildCatalogPage hands
 * parsing to BuildTreeFromXml, with the page address as base and a node cap; CatalogEntries then
 * reads the feed nodes it added, keeping only links SafeRemoteLink accepts. ThumbnailCache keeps
 * one image per address, null ones included, so an address that failed is not fetched again.
 */
#include "library/CatalogFeed.h"

#include <QBuffer>
#include <QImageReader>

#include "library/SafeNames.h"
#include "web/HttpClient.h"
#include "web/Url.h"

namespace pelko {

FeedKind KindOfMimeType(const QString& type) {
  // "Application/Atom+XML; profile=opds-catalog" becomes "application/atom+xml", a feed.
  const QString base = type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (base == QLatin1String("application/atom+xml")) return FeedKind::Feed;
  if (base == QLatin1String("application/epub+zip")) return FeedKind::Epub;
  if (base == QLatin1String("text/html") || base == QLatin1String("application/xhtml+xml")) return FeedKind::Html;
  return FeedKind::None;
}

FeedKind KindOfNode(const NavNode& n) {
  if (!n.data || n.data->Url.isEmpty()) return FeedKind::None;
  // The search check comes before the media type, so a search node counts as Search whatever type
  // it declares.
  if (n.IsSearchNode()) return FeedKind::Search;
  return KindOfMimeType(n.data->MimeType);
}

QString FeedKindName(FeedKind k) {
  switch (k) {
    case FeedKind::Feed: return QStringLiteral("feed");
    case FeedKind::Epub: return QStringLiteral("epub");
    case FeedKind::Html: return QStringLiteral("html");
    case FeedKind::Search: return QStringLiteral("search");
    case FeedKind::None: break;
  }
  return {};
}

QString ResolveFeedLink(const QString& base, const QString& href) {
  const QString h = href.trimmed();
  if (base.isEmpty()) return h;
  return ResolveLink(base, h);
}

QImage DecodeThumbnailData(const QByteArray& base64) {
  const auto bytes = QByteArray::fromBase64Encoding(base64.trimmed());
  // Text that is not valid base64 gives a null image.
  if (!bytes) return {};
  const QImage img = DecodePicture(*bytes);
  // Pictures are only shrunk, never enlarged, and keep their shape: 64×32 becomes 16×8.
  if (img.width() <= kThumbnailSize && img.height() <= kThumbnailSize) return img;
  return img.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString FillSearchTemplate(const QString& templ, const QString& query) {
  QString out = templ;
  // Every "{searchTerms}" is replaced in a copy, which leaves the template untouched.
  out.replace(QLatin1String("{searchTerms}"), QString::fromLatin1(UrlEncode(query.toUtf8())));
  return out;
}

CatalogPage BuildCatalogPage(NavNode& node, const QByteArray& body, const QString& pageAddress, bool bodyCut,
                             int maxNodes) {
  TreeBuildOptions o;
  o.baseUrl = pageAddress;
  o.maxNodes = maxNodes;
  // The node may already hold children, so built compares against the count taken before this
  // build.
  const size_t before = node.children.size();
  const TreeBuildResult r = BuildTreeFromXml(node, body, o);
  CatalogPage page;
  page.built = node.children.size() > before;
  page.nodes = r.nodes;
  page.cut = bodyCut || r.capped;
  page.refusedLinks = r.refusedLinks;
  return page;
}

static void CollectEntries(const NavNode& feed, std::vector<CatalogEntry>& out) {
  for (const auto& c : feed.children) {
    const FeedKind k = KindOfNode(*c);
    // Nodes of kind None are skipped without reading their URL; for the rest only what
    // SafeRemoteLink returns is kept.
    const QString link = k == FeedKind::None ? QString() : SafeRemoteLink(c->data->Url);
    if (!link.isEmpty()) out.push_back({c->text, k, link});
  }
}

std::vector<CatalogEntry> CatalogEntries(const NavNode& node) {
  std::vector<CatalogEntry> out;
  for (const auto& c : node.children)
    if (c->data && c->data->IsFeed && !c->IsSearchNode()) CollectEntries(*c, out);
  return out;
}

QImage ThumbnailCache::Get(const QString& address) {
  // A hit returns the stored image even when it is null; only misses count as fetches.
  auto it = images_.constFind(address);
  if (it != images_.constEnd()) return *it;
  ++fetches_;
  // Without a fetch function the address is stored with a null image and counts as tried.
  return Store(address, fetch_ ? fetch_(address) : std::nullopt);
}

QImage ThumbnailCache::Store(const QString& address, const std::optional<QByteArray>& bytes) {
  QImage img;
  if (bytes) {
    img = DecodePicture(*bytes);
    // Unlike DecodeThumbnailData, every decoded picture is scaled to the icon size, small ones
    // enlarged too.
    if (!img.isNull()) img = img.scaled(iconSize_, iconSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  images_.insert(address, img);
  return img;
}

QString EpubTargetPath(const QString& bookDir, const QString& title) {
  QString name = SafeBaseName(title);
  // A title with no safe name left is saved as "book.epub".
  if (name.isEmpty()) name = QStringLiteral("book");
  return UniquePathIn(bookDir, name + QStringLiteral(".epub"));
}

}  // namespace pelko
