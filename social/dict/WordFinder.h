#pragma once
#include <QString>

namespace pelko {

// Longest word the Tibetan search hands to a dictionary.
inline constexpr int kMaxTibetanWord = 30;

bool IsLatinWordChar(QChar c);
bool IsTibetan(QChar c);

// The word at position pos of a line: a run of Latin-script letters, or a
// Tibetan word starting at its syllable and running on (over tshegs) to a
// shad, at most kMaxTibetanWord characters; a Tibetan word that reaches the
// end of the line takes the Tibetan start of the next line.  Empty over any
// other character.
QString FindWordAt(const QString& line, int pos, const QString& nextLine = {});

// The language name a book's language code is linked by ("en" -> "English").
// An empty code is read from the word's script.
QString DictionaryLanguageName(const QString& bookLanguage, const QString& word);

}  // namespace pelko
