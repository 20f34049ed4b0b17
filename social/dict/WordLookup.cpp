/*
 * Decides what the look-up window does for a word. The book's language selects the linked
 * dictionary; the word then goes either to the online page or to the shelf. The word shown is
 * remembered in previous_, so resting on the same word leaves the window alone.
 */
#include "social/dict/WordLookup.h"

#include "social/dict/Dictionary.h"
#include "social/dict/WordFinder.h"

namespace pelko {

QString DictionaryLinkKey(const QString& languageName) { return QStringLiteral("Dic_") + languageName.trimmed(); }

LookupResult WordLookup::Lookup(const DictionaryShelf& shelf, const QMap<QString, QString>& links,
                                const QString& bookLanguage, const QString& word, const QString& onlineHost) {
  LookupResult r;
  const QString dictionary = links.value(DictionaryLinkKey(DictionaryLanguageName(bookLanguage, word)));
  // With no linked dictionary the result is Nothing, even for an empty word; an empty word with a
  // linked dictionary hides the window.
  if (dictionary.isEmpty()) return r;
  if (word.isEmpty()) {
    r.kind = LookupResult::Hide;
    return r;
  }
  // The raw word equal to the last shown one gives Nothing and leaves previous_ as it is.
  if (word == previous_) return r;
  r.dictionary = dictionary;
  r.word = word;
  if (dictionary == OnlineDictionaryName()) {
    r.kind = LookupResult::ShowPage;
    r.url = OnlineDictionaryUrl(word, onlineHost);
  } else {
    const auto found = shelf.Lookup(dictionary, word);
    if (!found) {
      r.kind = LookupResult::Hide;
      return r;
    }
    r.word = found->word;
    r.tibetan = IsTibetan(r.word[0]);
    // The shortened form can equal the previous word when the raw word did not: "houses" (not a
    // headword) after "house" was shown gives ShowAgain.
    if (r.word == previous_) {
      r.kind = LookupResult::ShowAgain;
    } else {
      r.kind = LookupResult::ShowText;
      r.html = r.tibetan ? QStringLiteral("<p style=\"font-family:A-Himalaya, Microsoft Himalaya;\">") +
                               found->definition + QStringLiteral("</p>")
                         : found->definition;
    }
  }
  r.tibetan = IsTibetan(r.word[0]);
  // Only shown results reach this line. After Hide, previous_ keeps the last shown word, so a word
  // missing from the dictionary is looked up again each time.
  previous_ = r.word;
  return r;
}

}  // namespace pelko
