#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/HashTable.h"

namespace pelko {

// Simplified <-> traditional Chinese by table: a character table over
// U+4E00..U+9FD5 for each direction plus phrase tables.  To traditional the
// longest phrase of a complete dictionary wins at each position (so a word
// that converts to itself still keeps a phrase from starting inside it);
// to simplified a small table holds the words whose conversion differs from
// the character-by-character one.
class TScriptConverter {
 public:
  // The five tables as stored in the resources of the same names.
  struct Data {
    QByteArray j2f;   // UTF-16LE, traditional form of U+4E00 + i
    QByteArray jj2f;  // UTF-8 "simplified:traditional" lines
    QByteArray f2j;   // UTF-16LE, simplified form of U+4E00 + i
    QByteArray ff2j;  // UTF-8 "traditional:simplified" lines
    QByteArray k2u;   // UTF-8 "compatibility unified" lines
  };
  static Data FromResources();

  explicit TScriptConverter(const Data& data);

  // A direction whose tables could not be read converts nothing.
  bool CanConvertToTraditional() const { return hasTraditional_; }
  bool CanConvertToSimplified() const { return hasSimplified_; }
  int PhraseCount() const { return int(keys_.size()); }

  QString ToTraditional(const QString& text) const;
  QString ToSimplified(const QString& text) const;
  QString UnifyCompatibility(const QString& text) const;

 private:
  static constexpr char16_t kBase = 0x4E00;
  static constexpr int kSlots = 0x9FD5 - 0x4E00 + 1;

  void LoadTraditional(const QByteArray& j2f, const QByteArray& jj2f);
  // The longest phrase key starting at s[0] (at most n units): its index in
  // the sorted keys and its length, or length 0.
  struct Match {
    uint32_t index = 0;
    uint32_t length = 0;
  };
  Match LongestPhrase(const char16_t* s, qsizetype n) const;
  QStringView Key(uint32_t i) const { return QStringView(pool_.data() + keys_[i].at, keys_[i].size); }
  QStringView Value(uint32_t i) const { return QStringView(pool_.data() + values_[i].at, values_[i].size); }

  bool hasTraditional_ = false;
  bool hasSimplified_ = false;
  std::vector<char16_t> toTraditional_ = std::vector<char16_t>(kSlots, 0);
  std::vector<char16_t> toSimplified_ = std::vector<char16_t>(kSlots, 0);
  // The phrase dictionary, sorted by key in code units, keys and values
  // packed into one pool.  It is complete: a word that converts to itself
  // still decides where the next word may start.
  struct Span {
    uint32_t at;
    uint32_t size;
  };
  std::vector<char16_t> pool_;
  std::vector<Span> keys_;
  std::vector<Span> values_;
  // Keys starting with U+4E00 + i are keys_[phraseStart_[i] ..
  // phraseStart_[i + 1]); keys starting with other units (rarer characters,
  // surrogate pairs) are found by a search over all keys, only for units the
  // bitmap marks.
  std::vector<uint32_t> phraseStart_ = std::vector<uint32_t>(kSlots + 1, 0);
  std::vector<uint64_t> otherFirst_ = std::vector<uint64_t>(1024, 0);
  char16_t minFirst_ = kBase;  // the lowest first unit of any key
  THashTable traditionalPhrases_{256, true, true, false};
  THashTable compatibility_{2048, true, true, false};
  bool hasCompatibility_ = false;
};

// The process-wide converter over the embedded tables, built once on first
// use (safe to call from several threads at once).
const TScriptConverter& ScriptConverter();

QString ToTraditional(const QString& text);
QString ToSimplified(const QString& text);
QString UnifyCompatibility(const QString& text);

// A text about to be drawn in the reader: converted to traditional script
// when the reader shows traditional script.
QString DisplayText(const QString& text, bool showTraditional);

// Whether c (a code point) is a Han character for phrase matching, and
// whether it is a CJK compatibility ideograph.
bool IsHanCodePoint(char32_t c);
bool IsCompatibilityIdeograph(char32_t c);

}  // namespace pelko
