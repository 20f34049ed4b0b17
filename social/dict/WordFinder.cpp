/*
 * Finds the word at a position in a line of Latin or Tibetan text for the dictionary look-up, and
 * picks the language name that a book's language code links a dictionary through.
 */
#include "social/dict/WordFinder.h"

#include "core/BookInfo.h"

namespace pelko {

namespace {
constexpr char16_t kTsheg = 0x0F0B;
constexpr char16_t kShad = 0x0F0D;
}  // namespace

bool IsLatinWordChar(QChar ch) {
  const char16_t c = ch.unicode();
  // The hyphen counts as a word character, so "well-known" is taken as one word.
  return c == u'-' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c <= 0x02AE) ||
         (c >= 0x0300 && c <= 0x07FA);
}

bool IsTibetan(QChar c) { return c.unicode() >= 0x0F00 && c.unicode() <= 0x0FFF; }

// For Tibetan, the start goes back only to the beginning of the syllable under pos, so the word is
// read from the syllable pointed at onward.
QString FindWordAt(const QString& line, int pos, const QString& nextLine) {
  if (pos < 0 || pos >= line.size()) return {};
  const QChar at = line[pos];
  if (IsLatinWordChar(at)) {
    int a = pos, b = pos + 1;
    while (a > 0 && IsLatinWordChar(line[a - 1])) --a;
    while (b < line.size() && IsLatinWordChar(line[b])) ++b;
    return line.mid(a, b - a);
  }
  if (!IsTibetan(at)) return {};
  auto inSyllable = [](QChar c) { return IsTibetan(c) && c.unicode() != kTsheg && c.unicode() != kShad; };
  int a = pos;
  if (inSyllable(line[a]))
    while (a > 0 && inSyllable(line[a - 1])) --a;
  else
    ++a;  // resting on a tsheg or shad: the word after it
  auto inWord = [](QChar c) { return IsTibetan(c) && c.unicode() != kShad; };
  QString word;
  int b = a;
  while (b < line.size() && word.size() < kMaxTibetanWord && inWord(line[b])) word += line[b++];
  // Only when the word ran to the end of the line, the next line's leading Tibetan units are
  // added, up to kMaxTibetanWord - 1 units in all.
  if (b == line.size() && word.size() < kMaxTibetanWord) {
    for (int i = 0; i < nextLine.size() && word.size() < kMaxTibetanWord - 1 && inWord(nextLine[i]); ++i)
      word += nextLine[i];
  }
  return word;
}

QString DictionaryLanguageName(const QString& bookLanguage, const QString& word) {
  QString code = bookLanguage.trimmed();
  // An empty code becomes "bo" when the word starts with a Tibetan unit and "en" otherwise, before
  // the name is looked up.
  if (code.isEmpty()) code = !word.isEmpty() && IsTibetan(word[0]) ? QStringLiteral("bo") : QStringLiteral("en");
  return LanguageNameForCode(code);
}

}  // namespace pelko
