#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pelko {

// A string-keyed hash table with chained buckets, loaded from text
// resources.  It holds the HTML entities, per-page CSS rules, the
// compatibility-ideograph map and the traditional-phrase table.  Values are
// either owned strings or 32-bit integers, fixed at construction.
class THashTable {
 public:
  struct Entry {
    QString key;  // upper-cased in a table whose keys are not case-sensitive
    QString text;
    int32_t value = 0;
    std::unique_ptr<Entry> next;
  };

  // First characters with their own longest-key slot: U+4E00..U+9FD5.
  static constexpr char16_t kFirstHan = 0x4E00;
  static constexpr int kHanSlots = 0x9FD5 - 0x4E00 + 1;  // 20,950

  // The bucket count is the power of two just below the first one (from
  // 2^10 up) that reaches requestedSize: 256 and 512 give 512, 2048 gives 1024.
  THashTable(int requestedSize, bool stringValues, bool caseSensitive, bool locked);
  ~THashTable();
  THashTable(const THashTable&) = delete;
  THashTable& operator=(const THashTable&) = delete;

  int BucketBits() const { return bucketBits_; }
  int BucketCount() const { return int(buckets_.size()); }
  int Count() const { return count_; }
  bool StringValues() const { return stringValues_; }
  bool CaseSensitive() const { return caseSensitive_; }

  // The entry for key[0..length), or nullptr; with create a missing key gets
  // a new entry (value 0 or empty) at the end of its chain.
  Entry* Find(const QChar* key, qsizetype length, bool create = false);
  const Entry* Find(const QChar* key, qsizetype length) const;
  Entry* Find(QStringView key, bool create = false) { return Find(key.data(), key.size(), create); }
  const Entry* Find(QStringView key) const { return Find(key.data(), key.size()); }
  bool Contains(QStringView key) const { return Find(key) != nullptr; }

  QString GetString(QStringView key) const;
  void SetString(QStringView key, const QString& text);
  int32_t GetInt(QStringView key, int32_t fallback = 0) const;
  void SetInt(QStringView key, int32_t value);

  // UTF-8 text, one entry a line: key and value split at the last blank
  // (a line without a blank is a key with an empty value); integer tables
  // take the value as a number, 0 when it is not one.  Returns false for
  // empty data.  Key lengths are not recomputed: call ComputeKeyLengths.
  bool LoadFromResource(const QByteArray& utf8);

  // Fills the longest-key tables from all entries.  Lengths above 255 are
  // clamped to 255: longer keys are still found by Find, only LongestMatch
  // does not try them.
  void ComputeKeyLengths();
  int LongestOtherKey() const { return longestOther_; }
  int LongestKeyFor(char16_t first) const;

  // Length of the longest key that starts at p with at most `left`
  // characters available, or 0.
  int LongestMatch(const QChar* p, qsizetype left) const;

  // Visits the entries bucket by bucket; returning false stops.
  void ForEach(const std::function<bool(const Entry&)>& visit) const;

  // All entries as (key, value) pairs; order 0 as stored, 1 by value
  // descending, 2 by key, 3 by value ascending.  String tables compare their
  // values as text.
  struct Item {
    QString key;
    QString text;
    int32_t value = 0;
  };
  QList<Item> ToList(int order = 0) const;

  // The lock of a table created as locked, for callers that update it from
  // several threads; the single operations above take it themselves.
  std::recursive_mutex* Mutex() const { return mutex_.get(); }

  // Bob Jenkins' 1996 lookup2 hash over the key's UTF-16 bytes.
  static uint32_t Hash(const QChar* key, qsizetype length, uint32_t initval = 109503);

 private:
  QString CompareKey(const QChar* key, qsizetype length) const;
  Entry* FindLocked(const QChar* key, qsizetype length, bool create);

  int bucketBits_ = 0;
  std::vector<std::unique_ptr<Entry>> buckets_;
  int count_ = 0;
  int longestOther_ = 0;
  std::array<uint8_t, kHanSlots> longestPerChar_{};
  bool stringValues_;
  bool caseSensitive_;
  std::unique_ptr<std::recursive_mutex> mutex_;
};

}  // namespace pelko
