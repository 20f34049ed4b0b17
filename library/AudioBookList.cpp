/*
 * Builds an audio-book tree from a tag stream, searches it, and turns chapters and list commands
 * into request addresses. ParseAudioBookList walks THtmlParser tokens and keeps two pointers: the
 * current category, which new books go under, and the last book, which chapters attach to.
 * SearchAudioBooks and AudioChapterAddress then read the finished tree through Caption and
 * FileName. Each node owns its children through unique_ptr and points back to its parent, and
 * closing a category uses that pointer to climb.
 */
#include "library/AudioBookList.h"

#include <QUrl>

#include <functional>

#include "base/HtmlParser.h"
#include "library/OnlineLibrary.h"

namespace pelko {

// The returned pointer stays valid while this node lives, because the vector moves the unique_ptr
// and never the node itself.
AudioNode* AudioNode::Add(Kind k, const QString& n, const QString& a) {
  auto node = std::make_unique<AudioNode>();
  node->kind = k;
  node->name = n;
  node->address = a;
  node->parent = this;
  children.push_back(std::move(node));
  return children.back().get();
}

QString AudioNode::FileName() const {
  if (kind != Kind::Chapter) return {};
  // The query and fragment are cut before the last slash is searched for: "/a/b%20c.mp3?x=1" gives
  // "b%20c.mp3", which decodes to "b c.mp3".
  QString path = address.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) path = path.mid(slash + 1);
  return QUrl::fromPercentEncoding(path.toUtf8());
}

QString AudioNode::Caption() const {
  if (!name.isEmpty()) return name;
  const QString file = FileName();
  return file.isEmpty() ? QStringLiteral("?") : file;
}

std::unique_ptr<AudioNode> ParseAudioBookList(const QByteArray& utf8, const QString& searchLabel) {
  std::unique_ptr<AudioNode> root;
  AudioNode* current = nullptr;
  AudioNode* book = nullptr;
  int depth = 0;    // categories open below the root
  int folded = 0;   // of those, how many were too deep to get a node
  THtmlParser parser(QString::fromUtf8(utf8));
  HtmlElement e;
  while (parser.NextToken(e)) {
    if (e.TagId == kTagText) continue;
    const QString tag = e.Name.toLower();
    // Each "pelko" tag starts over with a fresh root whose first child is the search entry, so
    // only the last "pelko" section survives.
    if (tag == QLatin1String("pelko")) {
      root = std::make_unique<AudioNode>();
      root->Add(AudioNode::Kind::Search, searchLabel);
      current = root.get();
      book = nullptr;
      depth = folded = 0;
    } else if (!current) {
      continue;
    } else if (tag == QLatin1String("category")) {
      ++depth;
      // Past kAudioListMaxDepth no node is made and current stays at the deepest real category, so
      // books inside land there; folded counts the closings that must not climb.
      if (depth > kAudioListMaxDepth) ++folded;
      else current = current->Add(AudioNode::Kind::Category, DecodeEntities(AttrValue(e, u"title"), false));
    } else if (tag == QLatin1String("/category")) {
      // A closing tag with nothing open is ignored.
      if (depth == 0) continue;
      --depth;
      // Folded closings are used up first: at depth 66 with folded 2, two closings only lower
      // folded and the third climbs to the parent.
      if (folded > 0) --folded;
      else if (current->parent) current = current->parent;
      // Closing any category forgets the book, so later chapters are not attached to a book in a
      // closed category.
      book = nullptr;
    } else if (tag == QLatin1String("book")) {
      // Chapters seen before any book, or after a category closed, are dropped.
      book = current->Add(AudioNode::Kind::Book, DecodeEntities(AttrValue(e, u"title"), false));
    } else if (tag == QLatin1String("chapter") && book) {
      book->Add(AudioNode::Kind::Chapter, DecodeEntities(AttrValue(e, u"title"), false),
                DecodeEntities(AttrValue(e, u"href"), false).trimmed());
    }
  }
  return root;
}

std::vector<const AudioNode*> SearchAudioBooks(const AudioNode& root, const QString& keyword) {
  std::vector<const AudioNode*> found;
  // An empty keyword finds nothing rather than everything.
  if (keyword.isEmpty()) return found;
  // An explicit stack: the tree comes from a server.
  std::vector<const AudioNode*> todo;
  // Children are pushed in reverse so that popping visits them in document order, giving a
  // pre-order walk.
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) todo.push_back(it->get());
  while (!todo.empty()) {
    const AudioNode* n = todo.back();
    todo.pop_back();
    // Caption is matched, so a nameless chapter is found by its file name.
    if (n->kind != AudioNode::Kind::Search && n->Caption().contains(keyword, Qt::CaseInsensitive)) found.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) todo.push_back(it->get());
  }
  return found;
}

QString AudioChapterAddress(const AudioNode& chapter, const QString& libraryHost1, int codePage,
                            const QString& userName) {
  if (chapter.kind != AudioNode::Kind::Chapter) return {};
  const QString file = chapter.FileName();
  if (file.isEmpty()) return {};
  QString host;
  if (chapter.address.startsWith(QLatin1Char('/'))) {
    host = libraryHost1;
  } else {
    const QUrl u(chapter.address, QUrl::StrictMode);
    // Only well-formed http and https addresses supply a host.
    if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))) return {};
    host = u.host(QUrl::FullyEncoded);
    if (u.port() > 0) host += QLatin1Char(':') + QString::number(u.port());
  }
  // A host is a name and maybe a port, nothing that could add a path.
  if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('@')) ||
      host.contains(QLatin1Char('?')) || host.contains(QLatin1Char('#')) || host.contains(QLatin1Char(' ')) ||
      host.contains(QLatin1Char('&')))
    return {};
  // The request always goes over http, whatever scheme the chapter's own address used.
  return QStringLiteral("http://") + host + QStringLiteral("/log/searchfile2.cgi?b=887&c=") +
         QString::number(codePage) + QStringLiteral("&p=3&u=") + QString::fromLatin1(FormEncode(userName)) +
         QStringLiteral("&F=") + QString::fromLatin1(FormEncode(file));
}

QString AudioListAddress(const QString& command, const QString& host) {
  if (!command.startsWith(QLatin1String("audiobook")) || host.isEmpty()) return {};
  QString path = command;
  path.remove(5, 4);  // the first "book": audiobook2 -> audio2
  // Only ASCII letters and digits may remain, so "audiobook-x" yields an empty address.
  for (const QChar c : path)
    if (!c.isLetterOrNumber() || c.unicode() > 127) return {};
  return QStringLiteral("http://") + host + QLatin1Char('/') + path + QStringLiteral(".pka");
}

}  // namespace pelko
