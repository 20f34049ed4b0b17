// An audio-book list as a library host sends it (after unpacking): the tree,
// a search over it and the addresses its chapters would stream from.
#include "fuzz/FuzzUtil.h"
#include "library/AudioBookList.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const auto root = pelko::ParseAudioBookList(pelko::fuzz::Bytes(data, size), QStringLiteral("[s]"));
  if (!root) return 0;
  if (root->children.empty() || root->children[0]->kind != pelko::AudioNode::Kind::Search) __builtin_trap();
  std::vector<std::pair<const pelko::AudioNode*, int>> todo{{root.get(), 0}};
  while (!todo.empty()) {
    const auto [n, depth] = todo.back();
    todo.pop_back();
    if (depth > pelko::kAudioListMaxDepth + 2) __builtin_trap();
    if (n->kind == pelko::AudioNode::Kind::Chapter) {
      const QString a = pelko::AudioChapterAddress(*n, QStringLiteral("lib.example"), 936, QStringLiteral("u"));
      // Whatever the list says, the request is one line to an http host with
      // the file name inside the query.
      if (!a.isEmpty() && (!a.startsWith(QLatin1String("http://")) || a.contains(QLatin1Char('\n')) ||
                           a.contains(QLatin1Char(' ')) || a.count(QLatin1String("&F=")) != 1))
        __builtin_trap();
    }
    for (const auto& c : n->children) {
      if (c->parent != n) __builtin_trap();
      todo.push_back({c.get(), depth + 1});
    }
  }
  (void)pelko::SearchAudioBooks(*root, QStringLiteral("a"));
  return 0;
}
