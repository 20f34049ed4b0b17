#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "web/HashTable.h"

namespace pelko {

// Simplified <-> traditional Chinese by table: a character table over
// U+4E00..U+9FD5 for each direction plus a phrase table for the words whose
// conversion differs from the character-by-character one.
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
  int PhraseCount() const { return int(phraseKeys_.size()); }

  QString ToTraditional(const QString& text) const;
  QString ToSimplified(const QString& text) const;
  QString UnifyCompatibility(const QString& text) const;

 private:
  static constexpr char16_t kBase = 0x4E00;
  static constexpr int kSlots = 0x9FD5 - 0x4E00 + 1;

  void LoadTraditional(const QByteArray& j2f, const QByteArray& jj2f);
  const QString* FindPhrase(QStringView key) const;

  bool hasTraditional_ = false;
  bool hasSimplified_ = false;
  std::vector<char16_t> toTraditional_ = std::vector<char16_t>(kSlots, 0);
  std::vector<char16_t> toSimplified_ = std::vector<char16_t>(kSlots, 0);
  std::vector<QString> phraseKeys_;  // sorted
  std::vector<QString> phraseValues_;
  std::array<uint8_t, kSlots> longestPhrase_{};
  // Phrases starting with U+4E00 + i are phraseKeys_[phraseStart_[i] ..
  // phraseStart_[i + 1]): the binary search only looks among those.
  std::vector<uint32_t> phraseStart_ = std::vector<uint32_t>(kSlots + 1, 0);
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
