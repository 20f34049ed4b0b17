#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

namespace pelko {

// How Mongolian letters read in Latin: one string per letter U+1820..U+18CF
// and for U+200C, U+200D and U+202F.
class TransliterationTable {
 public:
  static constexpr char16_t kFirst = 0x1820, kLast = 0x18CF;

  TransliterationTable();
  // Reads "mcpy.txt" text: per line the character and its reading,
  // separated by blanks.  Lines with other than two fields are still used
  // and returned, for the user to see.
  QStringList Load(const QByteArray& bytes);
  QString Reading(char16_t c) const;

 private:
  std::array<QString, kLast - kFirst + 1> letters_;
  QString zwnj_, zwj_, nnbsp_;
};

// A word in Latin letters beside its Mongolian form.
QString Transliterate(const QString& word, const TransliterationTable& table);

// True when the word keeps to one vowel class (back or front vowels, with
// neutral i anywhere); a free variation selector or narrow no-break space
// ends the test.
bool PassesVowelHarmony(const QString& word);

struct PYItem {
  QString word;
  double probability = 0;
  QString key;
};

// The candidate lists of the word list "mpyprob.dic": key -> candidates in
// file order.
class MongolWordList {
 public:
  static constexpr int kMaxPerKey = 16384;

  // bytes as stored (scrambled).  False when nothing usable was in it.
  bool Load(QByteArray bytes);
  // The plain text form, one "key|word probability" per line.
  bool LoadText(const QByteArray& text);
  QVector<PYItem> Candidates(const QString& key) const { return lists_.value(key); }
  int KeyCount() const { return int(lists_.size()); }

  // Scrambles plain word-list text for storing.
  static QByteArray Scramble(QByteArray text);

 private:
  QHash<QString, QVector<PYItem>> lists_;
};

// The state of the input window: the typed key, its candidates, the page.
class MongolInput {
 public:
  static constexpr int kPageSize = 9;

  explicit MongolInput(const MongolWordList* words) : words_(words) {}

  void Start(const QString& typed);
  const QString& Typed() const { return typed_; }
  const QVector<PYItem>& Candidates() const { return candidates_; }
  int PageOffset() const { return offset_; }
  // The candidates on the page shown (at most 9).
  QVector<PYItem> Visible() const { return candidates_.mid(offset_, kPageSize); }
  bool HasPrevious() const { return offset_ > 0; }
  bool HasNext() const { return offset_ + kPageSize < candidates_.size(); }
  bool PreviousPage();
  bool NextPage();
  // Choice n (1-based) of the page shown; nothing when n is not on it.
  std::optional<QString> Choose(int n) const;
  // The typed key changed: look its candidates up again, first page.
  void Lookup(const QString& typed);

 private:
  const MongolWordList* words_;
  QString typed_;
  QVector<PYItem> candidates_;
  int offset_ = 0;
};

// The character a reader key gives in Mongolian typing: digits, comma,
// colon and hyphen have Mongolian forms; nothing for other keys.
std::optional<QChar> MongolianKeyCharacter(QChar key);
// True when the key opens the input window ("." or a lower-case letter).
bool OpensMongolInput(QChar key);

// Loads the table and the word list from the program folder, else from the
// copies shipped with the program.
struct MongolImeData {
  TransliterationTable table;
  MongolWordList words;
  QStringList tableWarnings;
  bool available = false;
};
MongolImeData LoadMongolIme(const QString& programFolder);

}  // namespace pelko
