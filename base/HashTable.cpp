/*
 * Implements the chained string table: a key is upper-cased first when the table is not
 * case-sensitive, hashed over its UTF-16 bytes, and placed in the bucket picked by the low bits of
 * the hash, where lookups walk the chain comparing keys unit by unit. Each public operation takes
 * the optional recursive lock and then calls FindLocked, so a caller already holding Mutex() can
 * nest these calls on the same thread. The longest-key tables are only as current as the last
 * ComputeKeyLengths call, which LongestMatch relies on to bound its search.
 */
#include "base/HashTable.h"

#include <algorithm>

namespace pelko {

namespace {

using Guard = std::unique_lock<std::recursive_mutex>;

// An empty unique_lock owns no mutex, so a table built without a lock pays only the null test.
Guard LockIf(std::recursive_mutex* m) { return m ? Guard(*m) : Guard(); }

// Scrambles the three words in place; every step is unsigned, so subtractions and shifts wrap
// modulo 2^32.
inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// Trace: 256 stops the loop at bits 10 (1024 reaches 256) and returns 9, so 512 buckets; 2048
// climbs to 11 and returns 10. The cap at 30 keeps the result at 29 or below.
int BitsFor(int requested) {
  int bits = 10;
  while (bits < 30 && (1 << bits) < requested) ++bits;
  return bits - 1;
}

}  // namespace

uint32_t THashTable::Hash(const QChar* key, qsizetype length, uint32_t initval) {
  // The bytes of the UTF-16 text in little-endian order, as the key is laid
  // out in memory on the platforms the tables were made for.
  const qsizetype n = length * 2;
  // Even byte indexes take a unit's low byte and odd ones its high byte, so "A" (U+0041) reads as
  // 0x41, 0x00.
  auto byte = [key](qsizetype i) -> uint32_t {
    const char16_t u = key[i / 2].unicode();
    return (i % 2) ? uint32_t(u >> 8) : uint32_t(u & 0xFF);
  };
  uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initval;
  qsizetype i = 0;
  qsizetype len = n;
  // Each round folds twelve bytes, six code units, into a, b and c as little-endian words.
  while (len >= 12) {
    a += byte(i) + (byte(i + 1) << 8) + (byte(i + 2) << 16) + (byte(i + 3) << 24);
    b += byte(i + 4) + (byte(i + 5) << 8) + (byte(i + 6) << 16) + (byte(i + 7) << 24);
    c += byte(i + 8) + (byte(i + 9) << 8) + (byte(i + 10) << 16) + (byte(i + 11) << 24);
    Mix(a, b, c);
    i += 12;
    len -= 12;
  }
  // The length added here is in bytes, not code units. The tail switch then adds the 0 to 11
  // remaining bytes; three units leave six, entering at case 6 to fill b's two low bytes and all
  // of a.
  c += uint32_t(n);
  switch (len) {  // the low byte of c is taken by the length
    case 11: c += byte(i + 10) << 24; [[fallthrough]];
    case 10: c += byte(i + 9) << 16; [[fallthrough]];
    case 9: c += byte(i + 8) << 8; [[fallthrough]];
    case 8: b += byte(i + 7) << 24; [[fallthrough]];
    case 7: b += byte(i + 6) << 16; [[fallthrough]];
    case 6: b += byte(i + 5) << 8; [[fallthrough]];
    case 5: b += byte(i + 4); [[fallthrough]];
    case 4: a += byte(i + 3) << 24; [[fallthrough]];
    case 3: a += byte(i + 2) << 16; [[fallthrough]];
    case 2: a += byte(i + 1) << 8; [[fallthrough]];
    case 1: a += byte(i); break;
    default: break;
  }
  Mix(a, b, c);
  return c;
}

// BitsFor always yields a power-of-two bucket count, which lets FindLocked pick a bucket by
// masking instead of a modulo.
THashTable::THashTable(int requestedSize, bool stringValues, bool caseSensitive, bool locked)
    : bucketBits_(BitsFor(requestedSize)),
      buckets_(size_t(1) << bucketBits_),
      stringValues_(stringValues),
      caseSensitive_(caseSensitive),
      mutex_(locked ? std::make_unique<std::recursive_mutex>() : nullptr) {}

THashTable::~THashTable() {
  // Unlink chains iteratively so that a long chain cannot exhaust the stack.
  for (auto& head : buckets_) {
    while (head) head = std::move(head->next);
  }
}

// Upper-casing can change the length (U+00DF becomes "SS"), so callers must use the folded size,
// not the given one.
QString THashTable::CompareKey(const QChar* key, qsizetype length) const {
  QString k(key, length);
  return caseSensitive_ ? k : k.toUpper();
}

// A null key or negative length answers nullptr even when create is set. The folded key is used
// for hashing, comparing and storing, so stored keys of an insensitive table are upper-case.
THashTable::Entry* THashTable::FindLocked(const QChar* key, qsizetype length, bool create) {
  if (!key || length < 0) return nullptr;
  const QString folded = caseSensitive_ ? QString() : CompareKey(key, length);
  const QChar* k = caseSensitive_ ? key : folded.constData();
  const qsizetype n = caseSensitive_ ? length : folded.size();
  const uint32_t h = Hash(k, n);
  std::unique_ptr<Entry>* slot = &buckets_[h & (buckets_.size() - 1)];
  while (*slot) {
    Entry* e = slot->get();
    if (e->key.size() == n && std::equal(k, k + n, e->key.constData())) return e;
    slot = &e->next;
  }
  // New entries go to the tail of the chain; this is the only place count_ grows.
  if (!create) return nullptr;
  *slot = std::make_unique<Entry>();
  (*slot)->key = QString(k, n);
  ++count_;
  return slot->get();
}

THashTable::Entry* THashTable::Find(const QChar* key, qsizetype length, bool create) {
  auto g = LockIf(mutex_.get());
  return FindLocked(key, length, create);
}

const THashTable::Entry* THashTable::Find(const QChar* key, qsizetype length) const {
  auto g = LockIf(mutex_.get());
  // With create false FindLocked does not change the table, so the const_cast only gives access to
  // the shared lookup.
  return const_cast<THashTable*>(this)->FindLocked(key, length, false);
}

QString THashTable::GetString(QStringView key) const {
  auto g = LockIf(mutex_.get());
  const Entry* e = const_cast<THashTable*>(this)->FindLocked(key.data(), key.size(), false);
  if (!e) return {};
  // A missing key gives a null string; an integer table answers its value as decimal text.
  return stringValues_ ? e->text : QString::number(e->value);
}

void THashTable::SetString(QStringView key, const QString& text) {
  auto g = LockIf(mutex_.get());
  Entry* e = FindLocked(key.data(), key.size(), true);
  if (!e) return;
  // An integer table parses the text with toInt, so non-numeric text stores 0.
  if (stringValues_) e->text = text;
  else e->value = text.toInt();
}

// The fallback covers only a missing key; a string entry whose text is not a number answers 0.
int32_t THashTable::GetInt(QStringView key, int32_t fallback) const {
  auto g = LockIf(mutex_.get());
  const Entry* e = const_cast<THashTable*>(this)->FindLocked(key.data(), key.size(), false);
  if (!e) return fallback;
  return stringValues_ ? e->text.toInt() : e->value;
}

void THashTable::SetInt(QStringView key, int32_t value) {
  auto g = LockIf(mutex_.get());
  Entry* e = FindLocked(key.data(), key.size(), true);
  if (!e) return;
  if (stringValues_) e->text = QString::number(value);
  else e->value = value;
}

// The lock is held for the whole load. Because FindLocked returns an existing entry, a repeated
// key overwrites the earlier value; "a b 3" gives key "a b" and value "3".
bool THashTable::LoadFromResource(const QByteArray& utf8) {
  if (utf8.isEmpty()) return false;
  auto g = LockIf(mutex_.get());
  QString text = QString::fromUtf8(utf8);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  for (QStringView line : QStringView(text).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty()) continue;
    const qsizetype blank = line.lastIndexOf(u' ');
    const QStringView key = blank < 0 ? line : line.left(blank);
    const QStringView value = blank < 0 ? QStringView() : line.mid(blank + 1);
    Entry* e = FindLocked(key.data(), key.size(), true);
    if (stringValues_) {
      e->text = value.toString();
    } else {
      bool ok = false;
      const int v = value.toInt(&ok);
      e->value = ok ? v : 0;
    }
  }
  return true;
}

// Both tables are cleared before the rescan, so removed or shortened keys do not leave stale
// lengths behind.
void THashTable::ComputeKeyLengths() {
  auto g = LockIf(mutex_.get());
  longestOther_ = 0;
  longestPerChar_.fill(0);
  for (const auto& head : buckets_) {
    for (const Entry* e = head.get(); e; e = e->next.get()) {
      const qsizetype n = e->key.size();
      if (n == 0) continue;
      const char16_t first = e->key.at(0).unicode();
      const int clamped = int(std::min<qsizetype>(n, 255));
      if (first >= kFirstHan && first < kFirstHan + kHanSlots) {
        uint8_t& slot = longestPerChar_[first - kFirstHan];
        slot = uint8_t(std::max<int>(slot, clamped));
      } else {
        longestOther_ = std::max<int>(longestOther_, int(std::min<qsizetype>(n, INT32_MAX)));
      }
    }
  }
}

int THashTable::LongestKeyFor(char16_t first) const {
  // The query's first character is folded the same way the stored keys were, so lookups match the
  // upper-cased entries.
  if (!caseSensitive_) first = QChar(first).toUpper().unicode();
  if (first >= kFirstHan && first < kFirstHan + kHanSlots) return longestPerChar_[first - kFirstHan];
  return longestOther_;
}

// Lengths are tried from the longest down, so the first hit is the longest match. With keys "中"
// and "中国" over "中国人", the bound is 2 and Find(p, 2) succeeds, giving 2.
int THashTable::LongestMatch(const QChar* p, qsizetype left) const {
  if (!p || left <= 0) return 0;
  const qsizetype m = std::min<qsizetype>(LongestKeyFor(p->unicode()), left);
  for (qsizetype len = m; len >= 1; --len)
    if (Find(p, len)) return int(len);
  return 0;
}

// Order follows buckets and then chains, which is hash order rather than insertion order.
void THashTable::ForEach(const std::function<bool(const Entry&)>& visit) const {
  auto g = LockIf(mutex_.get());
  for (const auto& head : buckets_)
    for (const Entry* e = head.get(); e; e = e->next.get())
      if (!visit(*e)) return;
}

// Sorts are stable, so equal values keep bucket order; order 1 reverses the comparator instead of
// the result, and any other number leaves bucket order.
QList<THashTable::Item> THashTable::ToList(int order) const {
  QList<Item> items;
  items.reserve(count_);
  ForEach([&items](const Entry& e) {
    items.append(Item{e.key, e.text, e.value});
    return true;
  });
  const bool text = stringValues_;
  auto valueLess = [text](const Item& a, const Item& b) { return text ? a.text < b.text : a.value < b.value; };
  switch (order) {
    case 1: std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return valueLess(b, a); }); break;
    case 2: std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; }); break;
    case 3: std::stable_sort(items.begin(), items.end(), valueLess); break;
    default: break;
  }
  return items;
}

}  // namespace pelko
