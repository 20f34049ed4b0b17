/*
 * Turns navigator XML, either the saved configuration or a catalog feed, into a tree of NavNode
 * and writes the configuration back. Builder walks a QXmlStreamReader once, recursing per element.
 * Items become nodes, feed and entry elements become feed nodes with a base URL, and title,
 * content and link elements fill in the enclosing node. A feed with source="pelko" is kept as raw
 * text, which ToXml splices back in place of the topfeed placeholder. NavigatorTree falls back to
 * the embedded default when the file fails.
 */
#include "library/NavigatorTree.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "base/HtmlParser.h"
#include "library/CatalogFeed.h"
#include "resources/Resources.h"
#include "web/Url.h"

namespace pelko {

// Children are held by unique_ptr, so the returned pointer stays valid as the vector grows, for as
// long as the child remains in the tree.
NavNode* NavNode::AddChild(const QString& t) {
  auto n = std::make_unique<NavNode>();
  n->text = t;
  n->parent = this;
  children.push_back(std::move(n));
  return children.back().get();
}

TMyData& NavNode::EnsureData() {
  if (!data) data = std::make_unique<TMyData>();
  return *data;
}

namespace {

// Nesting deeper than this is refused: the builder recurses per element.
constexpr int kMaxDepth = 256;

// The document as text: a byte-order mark dropped, UTF-8 unless the XML
// declaration names another encoding the platform knows.
QString DocumentText(const QByteArray& xml) {
  QByteArrayView bytes(xml);
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
  static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
  // Only the first 200 bytes, read as Latin-1, are searched for the declaration. An encoding name
  // the platform does not know falls back to UTF-8.
  const QString head = QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 200)));
  const auto m = decl.match(head);
  if (m.hasMatch()) {
    const QString enc = m.captured(1).toLower();
    if (enc != QLatin1String("utf-8") && enc != QLatin1String("utf8")) {
      QStringDecoder d(enc.toLatin1().constData());
      if (d.isValid()) return d.decode(bytes);
    }
  }
  return QString::fromUtf8(bytes);
}

QString PlainName(QStringView qualified, bool* atomPrefixed) {
  *atomPrefixed = qualified.startsWith(u"atom:");
  return (*atomPrefixed ? qualified.mid(5) : qualified).toString();
}

QString StripMarkup(const QString& text) {
  // Removes each span from "<" to the next ">"; a "<" with no ">" after it stays.
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  QString s = text;
  s.replace(tag, QString());
  return s;
}

class Builder {
 public:
  Builder(const QString& text, const TreeBuildOptions& o) : text_(text), opt_(o) {
    // Prefixes stay part of qualified names. text_ must outlive the builder, since the reader and
    // the held-feed offsets both refer to it.
    r_.setNamespaceProcessing(false);
    r_.addData(text_);
  }

  TreeBuildResult Run(NavNode& parent) {
    // Top-level elements hang directly on the parent. When a limit or parse error stops the build,
    // nodes already added stay under the parent and ok is false.
    while (Next()) {
      if (r_.isStartElement()) Element(parent, 0);
    }
    TreeBuildResult res;
    res.heldFeed = held_;
    res.rootElement = rootElement_;
    res.nodes = nodes_;
    res.capped = capped_;
    res.refusedLinks = refused_;
    if (r_.hasError()) {
      res.error = r_.errorString();
    } else {
      res.ok = sawElement_;
      if (!sawElement_) res.error = QStringLiteral("no element");
    }
    return res;
  }

 private:
  // One token; false at the end or on an error.  A document type
  // declaration ends the build: entities declared there are never expanded.
  bool Next() {
    if (r_.atEnd()) return false;
    before_ = after_;
    r_.readNext();
    after_ = r_.characterOffset();
    if (r_.tokenType() == QXmlStreamReader::DTD) {
      // Once an error is raised, later calls return false, so every loop in the builder stops and
      // the recursion unwinds.
      r_.raiseError(QStringLiteral("document type declarations are not accepted"));
      return false;
    }
    if (r_.hasError()) return false;
    if (r_.isStartElement() && !sawElement_) {
      sawElement_ = true;
      rootElement_ = r_.qualifiedName().toString();
    }
    return true;
  }

  QString Attr(const char* name) const { return r_.attributes().value(QLatin1String(name)).toString(); }
  bool HasAttr(const char* name) const { return r_.attributes().hasAttribute(QLatin1String(name)); }

  // Consumes the current element through its end tag.
  void Skip() {
    int depth = 1;
    while (depth > 0 && Next()) {
      if (r_.isStartElement()) ++depth;
      else if (r_.isEndElement()) --depth;
    }
  }

  // The character data of the current element and its descendants; whether
  // it had child elements.
  QString Text(bool* hadChildren) {
    QString out;
    int depth = 1;
    *hadChildren = false;
    while (depth > 0 && Next()) {
      if (r_.isStartElement()) ++depth, *hadChildren = true;
      else if (r_.isEndElement()) --depth;
      else if (r_.isCharacters()) out += r_.text();
    }
    return out;
  }

  void Children(NavNode& parent, int depth) {
    while (Next()) {
      // Returns at the end tag of the element being read, so each Element call consumes exactly
      // its own element.
      if (r_.isEndElement()) return;
      if (r_.isStartElement()) Element(parent, depth + 1);
    }
  }

  // A new child of `p`, or nullptr (and the build stops) once the options'
  // node limit is reached.
  NavNode* NewNode(NavNode& p, const QString& text) {
    // A maxNodes of zero or less means no limit. The raised error ends the whole build, not just
    // this branch.
    if (opt_.maxNodes > 0 && nodes_ >= opt_.maxNodes) {
      capped_ = true;
      r_.raiseError(QStringLiteral("too many entries"));
      return nullptr;
    }
    ++nodes_;
    return p.AddChild(text);
  }

  static bool IsFeedNode(const NavNode& n) { return n.data && n.data->IsFeed; }
  static QString BaseOf(const NavNode* n) { return n && n->data ? n->data->BaseUrl : QString(); }

  void Element(NavNode& p, int depth) {
    if (depth > kMaxDepth) {
      r_.raiseError(QStringLiteral("nesting too deep"));
      return;
    }
    bool atom = false;
    const QString name = PlainName(r_.qualifiedName(), &atom);
    // The order decides. A non-Atom item makes a configuration node. Feed, entry, title, content
    // and link match with or without the atom prefix. Other atom-prefixed elements are skipped
    // with their content. Anything else, such as the root element, adds no node, and its children
    // attach to p.
    if (name == QLatin1String("item") && !atom) return Item(p, depth);
    if (name == QLatin1String("feed") || name == QLatin1String("entry")) return FeedOrEntry(p, name, depth);
    if (name == QLatin1String("title")) return Title(p);
    if (name == QLatin1String("content")) return Content(p);
    if (name == QLatin1String("link")) return Link(p);
    if (atom) return Skip();
    Children(p, depth);  // transparent
  }

  void Item(NavNode& p, int depth) {
    const QString text = Attr("text");
    QString url = Attr("url");
    bool hasUrl = HasAttr("url");
    // The home video item's address is replaced by the options' one when that is set, even when
    // the item had no url attribute.
    if ((text == QStringLiteral("家庭影院") || text == QLatin1String("home video")) && !opt_.homeVideoUrl.isEmpty()) {
      url = opt_.homeVideoUrl;
      hasUrl = true;
    }
    NavNode* n = NewNode(p, text);
    if (!n) return;
    bool ok = false;
    int v = Attr("imageIndex").toInt(&ok);
    n->imageIndex = ok ? v : -1;
    v = Attr("stateIndex").toInt(&ok);
    n->stateIndex = ok ? v : -1;
    const bool hasExpanded = HasAttr("expanded");
    // Only an explicit "false" collapses; an absent attribute or any other value expands. Only
    // nodes that end up with children get the flag.
    const bool expanded = Attr("expanded") != QLatin1String("false");
    // Data is made only when the url attribute exists, even if it is empty; "." stands for the
    // book folder, mirroring WriteNode.
    if (hasUrl) {
      TMyData& d = n->EnsureData();
      d.Url = url == QLatin1String(".") ? opt_.bookDir : url;
      d.Hint = Attr("hint");
      d.MimeType = Attr("type");
    }
    Children(*n, depth);
    if (!n->children.empty()) n->expanded = hasExpanded ? expanded : true;
  }

  void FeedOrEntry(NavNode& p, const QString& name, int depth) {
    // The reader's offsets may sit a character past a token's edge: find
    // the tag's own "<" and ">" around them.
    const qint64 start = text_.lastIndexOf(QLatin1Char('<') + r_.qualifiedName().toString(), after_);
    const bool held = name == QLatin1String("feed") && Attr("source") == QLatin1String("pelko");
    NavNode* n = NewNode(p, QString());
    if (!n) return;
    TMyData& d = n->EnsureData();
    d.IsFeed = true;
    const QString xmlBase = Attr("xml:base");
    // xml:base is resolved against the options' base URL, not the enclosing node's; without it,
    // the options' base is used as it is.
    d.BaseUrl = xmlBase.isEmpty() ? opt_.baseUrl
                                  : (opt_.baseUrl.isEmpty() ? xmlBase : ResolveLink(opt_.baseUrl, xmlBase));
    Children(*n, depth);
    if (held && !r_.hasError() && start >= 0) {
      // After the children are read, the closing tag's ">" is searched from just before after_, so
      // held_ becomes the whole element text from its "<". A later held feed replaces an earlier
      // one, and nothing is held when the build failed.
      const qsizetype end = text_.indexOf(QLatin1Char('>'), std::max<qint64>(start, after_ - 2));
      if (end > start) held_ = text_.mid(start, end + 1 - start);
    }
  }

  void Title(NavNode& p) {
    bool children = false;
    const QString t = Text(&children).trimmed();
    // Only feed nodes take a title, passed through NormalizeWhitespace; a title inside other
    // elements is read and discarded.
    if (IsFeedNode(p)) p.text = NormalizeWhitespace(t);
  }

  void Content(NavNode& p) {
    bool children = false;
    const QString t = Text(&children);
    const QString plain = t.trimmed();
    // Short plain content extends a feed's title: title "Book" (4 characters) and content "Vol 2"
    // (5 ≤ 6) give "Book Vol 2". Longer content, or content with child elements, becomes the hint
    // of any node with data.
    if (IsFeedNode(p) && !children && plain.size() <= p.text.size() + 2) {
      p.text = p.text + QLatin1Char(' ') + plain;
      return;
    }
    if (!p.data) return;
    // Markup removed twice: escaped HTML inside the element is text to XML.
    p.data->Hint = DecodeEntities(StripMarkup(StripMarkup(t)), false).trimmed();
  }

  void Link(NavNode& p) {
    const QString href = Attr("href");
    const bool hasHref = HasAttr("href");
    const QString type = Attr("type");
    const QString rel = Attr("rel");
    // Attributes are read before Skip, which moves the reader past the link's end tag.
    Skip();
    if (!p.data || !hasHref) return;
    NavNode* parent = p.parent;
    const bool parentHasData = parent && parent->data;
    // Thumbnails need a parent with data. PNG or GIF base64 data is decoded in place, other data:
    // links are ignored, and remote links are resolved against the parent's base.
    if (type.startsWith(QLatin1String("image/")) && rel.contains(QLatin1String("thumbnail"))) {
      if (!parentHasData) return;
      if (href.startsWith(QLatin1String("data:image/png;base64")) ||
          href.startsWith(QLatin1String("data:image/gif;base64"))) {
        const qsizetype comma = href.indexOf(QLatin1Char(','));
        if (comma > 0) p.thumbnail = DecodeThumbnailData(href.mid(comma + 1).toLatin1());
      } else if (!href.startsWith(QLatin1String("data:"))) {
        p.thumbnailUrl = SafeRemoteLink(ResolveFeedLink(BaseOf(parent), href));
      }
      return;
    }
    if (rel == QLatin1String("search")) {
      // A search link makes a child search node only under a feed node, and only when it carries
      // {searchTerms}. A template that is not a web address is counted as refused.
      if (IsFeedNode(p) && href.contains(QLatin1String("{searchTerms}"))) {
        const QString templ = SafeRemoteLink(ResolveFeedLink(p.data->BaseUrl, href));
        if (templ.isEmpty()) {
          ++refused_;
          return;
        }
        NavNode* s = NewNode(p, QStringLiteral("搜索书籍"));
        if (!s) return;
        s->imageIndex = NavNode::kSearchImage;
        TMyData& d = s->EnsureData();
        d.Url = templ;
        d.BaseUrl = p.data->BaseUrl;
        d.MimeType = QStringLiteral("application/atom+xml");
        d.IsFeed = true;
      }
      return;
    }
    if (type.startsWith(QLatin1String("image/"))) return;
    if (!parentHasData) return;
    const FeedKind current = KindOfMimeType(p.data->MimeType);
    if (current == FeedKind::Epub) return;
    // The first link the navigator can open wins; an EPUB link is never
    // replaced and replaces any other.
    const FeedKind kind = KindOfMimeType(type);
    if (current != FeedKind::None && kind != FeedKind::Epub) return;
    // A link that is not a web address is dropped as if it were not there:
    // a later one may still serve.
    const QString link = SafeRemoteLink(ResolveFeedLink(BaseOf(parent), href));
    if (link.isEmpty()) {
      ++refused_;
      return;
    }
    p.data->Url = link;
    p.data->MimeType = type;
  }

  const QString& text_;
  const TreeBuildOptions& opt_;
  QXmlStreamReader r_;
  qint64 before_ = 0, after_ = 0;
  bool sawElement_ = false;
  QString rootElement_;
  QString held_;
  int nodes_ = 0;
  bool capped_ = false;
  int refused_ = 0;
};

void WriteNode(QXmlStreamWriter& w, const NavNode& n, const QString& bookDir, const QString& onlineLabel, bool top) {
  // At the top level, the node whose text equals the online-library label becomes a topfeed
  // placeholder, which ToXml replaces with the held feed.
  if (top && n.text == onlineLabel) {
    w.writeEmptyElement(QStringLiteral("topfeed"));
    return;
  }
  if (n.data && n.data->IsFeed) return;  // catalog pages are loaded per run
  w.writeStartElement(QStringLiteral("item"));
  w.writeAttribute(QStringLiteral("text"), n.text);
  w.writeAttribute(QStringLiteral("imageIndex"), QString::number(n.imageIndex));
  w.writeAttribute(QStringLiteral("stateIndex"), QString::number(n.stateIndex));
  w.writeAttribute(QStringLiteral("expanded"), n.expanded ? QStringLiteral("true") : QStringLiteral("false"));
  if (n.data) {
    // The book folder is written as ".", which Item turns back into the folder on load; expanded
    // is always written, so a reload keeps it.
    w.writeAttribute(QStringLiteral("url"), n.data->Url == bookDir ? QStringLiteral(".") : n.data->Url);
    if (!n.data->Hint.isEmpty()) w.writeAttribute(QStringLiteral("hint"), n.data->Hint);
    if (!n.data->MimeType.isEmpty()) w.writeAttribute(QStringLiteral("type"), n.data->MimeType);
  }
  for (const auto& c : n.children) WriteNode(w, *c, bookDir, onlineLabel, false);
  w.writeEndElement();
}

}  // namespace

TreeBuildResult BuildTreeFromXml(NavNode& parent, const QByteArray& xml, const TreeBuildOptions& options) {
  const QString text = DocumentText(xml);
  Builder b(text, options);
  return b.Run(parent);
}

QByteArray DefaultNavigatorConfig() { return ReadResource(QStringLiteral("config")); }

NavigatorTree::NavigatorTree() = default;

void NavigatorTree::Load(const QString& configPath, bool forceDefault, const TreeBuildOptions& options) {
  root_.children.clear();
  heldFeed_.clear();
  fromFile_ = fellBack_ = false;
  loadError_.clear();
  changed_ = false;
  if (!forceDefault && !configPath.isEmpty() && QFileInfo::exists(configPath)) {
    QFile f(configPath);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    const TreeBuildResult r = BuildTreeFromXml(root_, bytes, options);
    // A parsed file is accepted only with root element pelko. An unreadable file gives empty bytes
    // and so the "no element" error.
    if (r.ok && r.rootElement == QLatin1String("pelko")) {
      heldFeed_ = r.heldFeed;
      fromFile_ = true;
      return;
    }
    // A broken file: the embedded tree, and the file stays as it is.
    loadError_ = r.error.isEmpty() ? QStringLiteral("not a navigator configuration") : r.error;
    fellBack_ = true;
    // Nodes built before the failure are dropped before the default is built. changed_ stays
    // false, so Save leaves the file alone.
    root_.children.clear();
  }
  const TreeBuildResult r = BuildTreeFromXml(root_, DefaultNavigatorConfig(), options);
  heldFeed_ = r.heldFeed;
}

QByteArray NavigatorTree::ToXml(const QString& bookDir, const QString& onlineLibraryLabel) const {
  QString out;
  QXmlStreamWriter w(&out);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("pelko"));
  for (const auto& c : root_.children) WriteNode(w, *c, bookDir, onlineLibraryLabel, true);
  w.writeEndElement();
  w.writeEndDocument();
  const qsizetype at = out.indexOf(QLatin1String("<topfeed/>"));
  // The held feed goes in after writing, so its raw markup is copied as it is rather than escaped
  // by the writer. 10 is the length of "<topfeed/>". Only the first placeholder is replaced, and
  // an empty held feed removes it.
  if (at >= 0) out.replace(at, 10, heldFeed_);
  return out.toUtf8();
}

bool NavigatorTree::Save(const QString& configPath, const QString& bookDir, const QString& onlineLibraryLabel) const {
  if (!changed_) return true;
  QSaveFile f(configPath);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = ToXml(bookDir, onlineLibraryLabel);
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

void ForEachNode(NavNode& root, const std::function<void(NavNode&)>& fn) {
  // Pre-order, parents before children; the root itself is not visited.
  for (auto& c : root.children) {
    fn(*c);
    ForEachNode(*c, fn);
  }
}

NavNode* FindNodeByUrl(NavNode& root, const QString& url) {
  NavNode* found = nullptr;
  // The first match in pre-order wins; the walk still visits the rest of the tree.
  ForEachNode(root, [&](NavNode& n) {
    if (!found && n.data && n.data->Url == url) found = &n;
  });
  return found;
}

NavNode* FindNodeByText(NavNode& root, const QString& text) {
  NavNode* found = nullptr;
  ForEachNode(root, [&](NavNode& n) {
    if (!found && n.text == text) found = &n;
  });
  return found;
}

}  // namespace pelko
