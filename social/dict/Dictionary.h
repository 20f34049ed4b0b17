#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelko {

// The display name of the online English-Chinese dictionary; also the value
// stored in "Dic_" settings that link a language to it.
QString OnlineDictionaryName();
// The page of the online dictionary for a word (query encoded).
QString OnlineDictionaryUrl(const QString& word, const QString& host = {});

// A local dictionary: the headword index of "NAME.index" and the path of
// its entries file "NAME.dic".  Every count, offset and length read from
// either file is checked against the file's size.
class LocalDictionary {
 public:
  // Parses an index (still scrambled, as stored).  dicSize is the size of
  // the entries file: offsets that cannot hold a definition are dropped.
  // Nothing when the bytes are not an index.
  static std::optional<LocalDictionary> FromIndexBytes(QByteArray bytes, qint64 dicSize);
  // Reads NAME.index beside the .dic file.
  static std::optional<LocalDictionary> Load(const QString& dicPath);

  const QString& Title() const { return title_; }
  const QString& DicPath() const { return dicPath_; }
  int EntryCount() const { return int(entries_.size()); }
  // The length of the longest headword in UTF-16 code units: no longer word
  // can be one.
  qsizetype LongestHeadword() const { return longest_; }
  bool Contains(QStringView headword) const { return Find(headword) >= 0; }
  QStringList Headwords() const;
  // The definition stored for a headword, read from the entries file.
  std::optional<QString> Definition(const QString& headword) const;
  // The definition at an offset of entries bytes (exposed for the fuzzer).
  static std::optional<QString> DefinitionAt(const QByteArray& dic, qint64 offset);

 private:
  // The entry of a headword, or -1.
  qsizetype Find(QStringView headword) const;
  QStringView WordOf(qsizetype entry) const;
  // Adds an entry unless its headword is there already.
  void Insert(std::uint32_t wordPos, std::uint32_t wordLen, std::uint32_t offset);

  QString title_;
  QString dicPath_;
  qint64 dicSize_ = 0;
  // The headwords stay in the unscrambled index (UTF-16, as stored); the
  // entries point into it and an open-addressing table points at entries,
  // so a large index loads without a string allocation per headword.
  QByteArray index_;
  struct Entry {
    std::uint32_t wordPos, wordLen, offset;
  };
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry + 1, 0 empty; a power of two in size
  qsizetype longest_ = 0;
};

// Writes a dictionary pair from (headword, definition) entries.  The first
// of equal headwords wins.  False when a file cannot be written.
bool WriteDictionary(const QString& dicPath, const QString& title,
                     const QVector<std::pair<QString, QString>>& entries, QString* error = nullptr);

// What a local look-up found: the headword that matched (the word may have
// been shortened) and its definition.
struct LocalLookup {
  QString word;
  QString definition;
};

// The work a look-up did: headword probes and the code units they hashed.
struct LookupWork {
  int probes = 0;
  qint64 hashedUnits = 0;
};

// The loaded dictionaries, at most 32.
class DictionaryShelf {
 public:
  static constexpr int kMaxDictionaries = 32;

  // Loads every NAME.dic with a NAME.index partner in each folder, in order;
  // files that are not dictionaries are skipped.  Returns the number loaded.
  int LoadFolder(const QString& folder);
  void Add(LocalDictionary dict);

  QStringList Titles() const;
  const LocalDictionary* Find(const QString& title) const;
  int Count() const { return int(shelf_.size()); }

  // Looks a word up, shortening it until a headword matches (Tibetan words
  // lose syllables from the end).  Only forms no longer than the longest
  // headword are hashed, so the work is linear in the word's length however
  // long it is.  `work`, when given, receives what the look-up did.
  std::optional<LocalLookup> Lookup(const QString& title, const QString& word, LookupWork* work = nullptr) const;

 private:
  std::vector<std::shared_ptr<const LocalDictionary>> shelf_;
};

// The next shorter form of a word for a headword search: the last character
// cut, and further characters while the new last one is a tsheg or the
// character just cut was a combining sign.  Empty when nothing is left.
QString ShortenWord(QString word);
// The length of ShortenWord(word.left(length)), without copying.
qsizetype ShortenedLength(QStringView word, qsizetype length);

// The folders searched for dictionaries: "dics" in the program folder, then
// the dictionaries shipped with the program.
QStringList DictionaryFolders(const QString& programFolder);

}  // namespace pelko
