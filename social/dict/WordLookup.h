#pragma once
#include <QMap>
#include <QString>

namespace pelko {

class DictionaryShelf;

// What the look-up window does for a word under the mouse.
struct LookupResult {
  enum Kind {
    Nothing,     // leave the window as it is
    Hide,        // no word, or a word not in the dictionary
    ShowPage,    // the online dictionary's page at url
    ShowText,    // html from a local dictionary
    ShowAgain,   // the same word again: move and show without new content
  } kind = Nothing;
  QString dictionary;  // the window's caption
  QString word;        // for the word box (possibly shortened)
  QString html;
  QString url;
  bool tibetan = false;
};

// The look-up behind the mouse hover: the dictionary linked to the book's
// language, the word found (and shortened) there, and the previous word, so
// that resting on the same word changes nothing.
class WordLookup {
 public:
  // links: the "Dic_" + language name settings.
  LookupResult Lookup(const DictionaryShelf& shelf, const QMap<QString, QString>& links, const QString& bookLanguage,
                      const QString& word, const QString& onlineHost = {});
  const QString& Previous() const { return previous_; }

 private:
  QString previous_;
};

// The "Dic_" setting of a language name.
QString DictionaryLinkKey(const QString& languageName);

}  // namespace pelko
