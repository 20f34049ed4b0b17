#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "library/NavigatorTree.h"

namespace pelko {

// Catalog servers are asked with this user agent.
inline constexpr char kCatalogAgent[] = "Stanza/3.0.3 iPhone OS/4.2.1/iPad catalog/3.0.3";

// A catalog page is read this far and no further (the fetch stops there)…
inline constexpr qint64 kMaxCatalogBytes = qint64(16) << 20;
// …and adds at most this many nodes to the tree; what came before either
// limit is kept.
inline constexpr int kMaxCatalogEntries = 10000;
// Feed thumbnails are kept at the tree's icon size.
inline constexpr int kThumbnailSize = 16;

// What opening a feed node does, by its media type (parameters such as
// ";profile=opds-catalog" ignored).
enum class FeedKind { None, Feed, Epub, Html, Search };
FeedKind KindOfMimeType(const QString& type);
FeedKind KindOfNode(const NavNode& node);
QString FeedKindName(FeedKind kind);  // "feed", "epub", "html", "search", ""

// A feed link made absolute against its base (unchanged without a base).
QString ResolveFeedLink(const QString& base, const QString& href);
// A thumbnail carried in a "data:image/...;base64," address, made no
// larger than kThumbnailSize once.
QImage DecodeThumbnailData(const QByteArray& base64);

// The search template with "{searchTerms}" replaced by the query, UTF-8 and
// form-encoded.  The template itself is left as it is, so that the search
// node can be used again.
QString FillSearchTemplate(const QString& templ, const QString& query);

// What building a catalog page did.
struct CatalogPage {
  bool built = false;    // at least one node was added
  int nodes = 0;         // the nodes added
  bool cut = false;      // the page was larger than the limits: only its first part is shown
  int refusedLinks = 0;  // links dropped for not being http or https addresses
};
// Builds a fetched catalog page under `node`; `pageAddress` is the base of
// its relative links.  Nodes built before an XML error stay.  At most
// `maxNodes` nodes are added; `bodyCut` tells that the fetch already stopped
// at kMaxCatalogBytes (the page then ends in the middle).
CatalogPage BuildCatalogPage(NavNode& node, const QByteArray& body, const QString& pageAddress, bool bodyCut = false,
                             int maxNodes = kMaxCatalogEntries);

// One line of `pelko-cli catalog`.
struct CatalogEntry {
  QString title;
  FeedKind kind = FeedKind::None;
  QString link;
};
// The entries a loaded page put under `node`: the children of the feed
// nodes built there (search nodes included), in document order; entries the
// navigator cannot open, or whose link is not an http or https address, are
// left out.
std::vector<CatalogEntry> CatalogEntries(const NavNode& node);

// Thumbnails by address: each address is fetched once per run, failures
// included; the picture is scaled to the tree's icon size.
class ThumbnailCache {
 public:
  using Fetch = std::function<std::optional<QByteArray>(const QString& address)>;
  explicit ThumbnailCache(Fetch fetch, int iconSize = kThumbnailSize) : fetch_(std::move(fetch)), iconSize_(iconSize) {}
  // The picture of the address (null when it could not be had), fetched
  // now when not yet tried.
  QImage Get(const QString& address);
  bool Tried(const QString& address) const { return images_.contains(address); }
  QImage Cached(const QString& address) const { return images_.value(address); }
  // Records the outcome of a fetch made elsewhere (a worker thread).
  QImage Store(const QString& address, const std::optional<QByteArray>& bytes);
  int FetchCount() const { return fetches_; }

 private:
  Fetch fetch_;
  int iconSize_;
  int fetches_ = 0;
  QHash<QString, QImage> images_;
};

// The EPUB file an acquisition entry is saved as: its label made safe, with
// ".epub", never replacing an existing file in `bookDir`.
QString EpubTargetPath(const QString& bookDir, const QString& title);

}  // namespace pelko
