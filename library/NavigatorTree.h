#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelko {

// The data behind a navigator tree node that has a command or address.
struct TMyData {
  QString Url;       // command word, local path, ".set" category, web or feed address
  QString Hint;      // tool-tip key, translated when shown
  QString BaseUrl;   // base for a feed's relative links
  QString MimeType;  // "bookset" for a category container; a feed entry's media type
  bool Cached = false;
  bool IsFeed = false;
};

// One node of the navigator tree.  The tree is plain data: the window maps
// it onto its tree view, tests and pelko-cli read it directly.
struct NavNode {
  QString text;
  int imageIndex = -1;
  int stateIndex = -1;
  bool expanded = true;
  std::unique_ptr<TMyData> data;  // none for plain headings
  // A thumbnail asked for by a feed entry: the resolved address, or the
  // picture decoded from a "data:" address.
  QString thumbnailUrl;
  QImage thumbnail;
  NavNode* parent = nullptr;
  std::vector<std::unique_ptr<NavNode>> children;

  NavNode* AddChild(const QString& text = {});
  TMyData& EnsureData();
  bool IsSearchNode() const { return data && data->IsFeed && imageIndex == kSearchImage; }
  static constexpr int kSearchImage = 4;
};

// What the XML builder needs to know about the running program.
struct TreeBuildOptions {
  QString bookDir;       // "." in a "url" attribute, with a trailing "/"
  QString homeVideoUrl;  // the setting homevideourl
  QString baseUrl;       // base for feed links (the page's address)
  // Nodes one build may add; past it the build stops and keeps what it
  // made (0: no limit, for the configuration).
  int maxNodes = 0;
};

struct TreeBuildResult {
  bool ok = false;           // the document was well formed to its end
  QString error;             // the reader's message when not
  QString heldFeed;          // the online-library feed ("source" = "pelko"), as XML
  QString rootElement;       // the document element's name
  int nodes = 0;             // nodes added
  bool capped = false;       // stopped at TreeBuildOptions::maxNodes
  int refusedLinks = 0;      // feed links dropped for not being http or https
};

// Builds nodes under `parent` from an XML document: the navigator
// configuration (root "pelko", "item" elements, an Atom feed) or a catalog
// page (Atom/OPDS).  A document type declaration is refused before any
// entity could be expanded; whatever was built before an error stays.
// Feed links, search templates and thumbnail addresses are kept only when
// they are http or https addresses (SafeRemoteLink), whoever wrote the
// document.
TreeBuildResult BuildTreeFromXml(NavNode& parent, const QByteArray& xml, const TreeBuildOptions& options);

// The embedded default configuration.
QByteArray DefaultNavigatorConfig();

// The navigator's tree with its configuration file.
class NavigatorTree {
 public:
  NavigatorTree();

  // Loads `configPath` unless forceDefault or the file is missing; a file
  // that is broken (not well formed, a DTD, no "pelko" root) falls back to
  // the embedded configuration, and is then left alone until the user
  // changes the tree.
  void Load(const QString& configPath, bool forceDefault, const TreeBuildOptions& options);

  NavNode& Root() { return root_; }
  const NavNode& Root() const { return root_; }
  bool LoadedFromFile() const { return fromFile_; }
  bool FellBack() const { return fellBack_; }
  QString LoadError() const { return loadError_; }

  // A category or any other user change; only a changed tree is saved.
  void MarkChanged() { changed_ = true; }
  bool Changed() const { return changed_; }

  // The configuration XML of the current tree: top-level "在线书库"
  // (`onlineLibraryLabel`, the translated label) is written as the held
  // feed text; labels as shown.
  QByteArray ToXml(const QString& bookDir, const QString& onlineLibraryLabel) const;
  // Writes ToXml atomically when the tree was changed; true when nothing
  // needed writing or the write succeeded.
  bool Save(const QString& configPath, const QString& bookDir, const QString& onlineLibraryLabel) const;

 private:
  NavNode root_;
  QString heldFeed_;
  bool changed_ = false;
  bool fromFile_ = false;
  bool fellBack_ = false;
  QString loadError_;
};

// Depth-first visit of every node under (not including) `root`.
void ForEachNode(NavNode& root, const std::function<void(NavNode&)>& fn);
// The first node whose data's Url equals `url`, or nullptr.
NavNode* FindNodeByUrl(NavNode& root, const QString& url);
NavNode* FindNodeByText(NavNode& root, const QString& text);

}  // namespace pelko
