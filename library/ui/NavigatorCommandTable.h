#pragma once
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace pelko {

struct NavNode;

// The tree's command words.  Each pane or module of the navigator adds the
// words it answers; a clicked node's word is looked up here before the node
// is treated as a folder, a list, a web list and so on.
class NavigatorCommandTable {
 public:
  using Handler = std::function<void(NavNode* node, const QString& word)>;
  using Matcher = std::function<bool(const QString& word)>;

  // One exact word.  A word added twice keeps its first handler.
  void Add(const QString& word, Handler handler);
  void Add(std::initializer_list<const char*> words, const Handler& handler);
  // A family of words (a prefix, a suffix, a list kept elsewhere).  Families
  // are asked in the order they were added, after the exact words.
  void AddFamily(Matcher matches, Handler handler);

  // Runs the handler that answers `word`; false when none does.
  bool Run(NavNode* node, const QString& word) const;
  bool Answers(const QString& word) const;

 private:
  const Handler* Find(const QString& word) const;

  QHash<QString, Handler> exact_;
  std::vector<std::pair<Matcher, Handler>> families_;
};

}  // namespace pelko
