/*
 * Maps a clicked node's command word to a handler by looking in the exact-word hash first and then
 * asking each word family's matcher in the order they were added; the first match wins. Run and
 * Answers share this one lookup, so a word that answers also runs.
 */
#include "library/ui/NavigatorCommandTable.h"

namespace pelko {

void NavigatorCommandTable::Add(const QString& word, Handler handler) {
  if (!exact_.contains(word)) exact_.insert(word, std::move(handler));
}

void NavigatorCommandTable::Add(std::initializer_list<const char*> words, const Handler& handler) {
  // Each word is read as Latin-1, and each one gets its own copy of the handler through the
  // single-word Add.
  for (const char* w : words) Add(QString::fromLatin1(w), handler);
}

void NavigatorCommandTable::AddFamily(Matcher matches, Handler handler) {
  families_.emplace_back(std::move(matches), std::move(handler));
}

const NavigatorCommandTable::Handler* NavigatorCommandTable::Find(const QString& word) const {
  if (auto it = exact_.constFind(word); it != exact_.constEnd()) return &it.value();
  for (const auto& [matches, handler] : families_)
    if (matches(word)) return &handler;
  return nullptr;
}

bool NavigatorCommandTable::Run(NavNode* node, const QString& word) const {
  const Handler* h = Find(word);
  if (!h) return false;
  (*h)(node, word);
  return true;
}

bool NavigatorCommandTable::Answers(const QString& word) const { return Find(word) != nullptr; }

}  // namespace pelko
