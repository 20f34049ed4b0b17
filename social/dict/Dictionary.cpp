/*
 * Reads and writes local dictionaries as a pair of files. NAME.index is scrambled and holds a
 * 72-byte header (magic "ESDC", a 64-byte UTF-8 title at offset 4, the entry count at 68), then
 * NUL-terminated UTF-16 headwords, each followed by a 4-byte offset. NAME.dic holds, at each
 * offset, a length field and one separately scrambled UTF-16 definition. FromIndexBytes
 * unscrambles the index once, keeps it and builds an open-addressing table over entries that point
 * into it. Definition reads one definition from the .dic on demand. DictionaryShelf holds
 * dictionaries by title, and Lookup shortens a word through ShortenedLength until a headword
 * matches.
 */
#include "social/dict/Dictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

#include "social/dict/ByteScrambler.h"

namespace pelko {

namespace {

constexpr qsizetype kHeaderSize = 72;  // magic, title, count
constexpr qsizetype kTitleSize = 64;
// The smallest index entry: a NUL code unit and an offset.
constexpr qsizetype kMinEntrySize = 2 + 4;

constexpr char16_t kTsheg = 0x0F0B;

bool IsTibetanCombining(char16_t c) { return (c >= 0x0F71 && c <= 0x0F87) || (c >= 0x0F90 && c <= 0x0FBC); }

}  // namespace

QString OnlineDictionaryName() { return QStringLiteral("澄鉴网络英汉词典"); }

QString OnlineDictionaryUrl(const QString& word, const QString& host) {
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setAuthority(host.isEmpty() ? QStringLiteral("dict.pelko.org") : host);
  url.setPath(QStringLiteral("/mini.php"));
  // Encoded, so that a word can never add parameters of its own.
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(word)));
  url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded);
}

std::optional<LocalDictionary> LocalDictionary::FromIndexBytes(QByteArray bytes, qint64 dicSize) {
  // Checked before anything is read at offsets 4 and 68, so both reads stay inside the buffer.
  if (bytes.size() < kHeaderSize) return std::nullopt;
  UnscrambleBytes(bytes, kDictionaryKey);
  if (!bytes.startsWith("ESDC")) return std::nullopt;
  // The count is capped by how many minimal 6-byte entries fit after the header, so a large count
  // cannot force a large reserve; for example, a 78-byte index allows at most one entry.
  const qint32 count = qFromLittleEndian<qint32>(bytes.constData() + 68);
  const qsizetype room = (bytes.size() - kHeaderSize) / kMinEntrySize;
  if (count < 0 || count > room) return std::nullopt;

  LocalDictionary d;
  d.index_ = std::move(bytes);
  const char* p = d.index_.constData();
  const qsizetype end = d.index_.size();
  // The title ends at its first NUL byte, or uses all 64 bytes when there is none.
  const QByteArray rawTitle(p + 4, kTitleSize);
  const qsizetype nul = rawTitle.indexOf('\0');
  d.title_ = QString::fromUtf8(rawTitle.left(nul < 0 ? kTitleSize : nul));
  d.dicSize_ = dicSize;
  d.entries_.reserve(size_t(count));
  // The table size is the smallest power of two that is at least 16 and at least twice the count,
  // so it stays at most half full and probing always meets an empty slot; for example, count 20
  // gives 16, 32, then 64.
  std::size_t tableSize = 16;
  while (tableSize < std::size_t(count) * 2) tableSize *= 2;
  d.slots_.assign(tableSize, 0);
  qsizetype pos = kHeaderSize;
  for (qint32 i = 0; i < count; ++i) {
    // The headword runs to a NUL code unit that must leave room for the offset.
    qsizetype q = pos;
    while (q + 1 < end && (p[q] != 0 || p[q + 1] != 0)) q += 2;
    // q stops on the first NUL unit at an even distance from pos, or near the end when there is
    // none. The NUL and the 4-byte offset must both lie inside the index, else the whole index is
    // rejected.
    if (q + 2 + 4 > end) return std::nullopt;
    const std::uint32_t offset = qFromLittleEndian<std::uint32_t>(p + q + 2);
    // A definition needs at least its length field inside the entries file.
    if (qint64(offset) + 4 <= dicSize) d.Insert(std::uint32_t(pos), std::uint32_t((q - pos) / 2), offset);
    // The next entry starts after the NUL and the offset, even when this entry was dropped for an
    // offset outside the .dic.
    pos = q + 2 + 4;
  }
  return d;
}

// wordPos is a byte position and wordLen a count of units, as Insert receives them; the view is
// valid only while index_ is unchanged.
QStringView LocalDictionary::WordOf(qsizetype entry) const {
  const Entry& e = entries_[size_t(entry)];
  // The index starts on an allocation boundary and every headword on an
  // even byte, so its UTF-16 units are read in place (little-endian hosts).
  return QStringView(reinterpret_cast<const char16_t*>(index_.constData() + e.wordPos), e.wordLen);
}

// The entry is pushed first so that WordOf can view its headword. Slots hold entry + 1 so that 0
// means empty. A duplicate is found by comparing text along the linear probe and is popped again,
// so longest_ and entries_ reflect only inserted headwords.
void LocalDictionary::Insert(std::uint32_t wordPos, std::uint32_t wordLen, std::uint32_t offset) {
  entries_.push_back({wordPos, wordLen, offset});
  const QStringView word = WordOf(qsizetype(entries_.size() - 1));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = qHash(word) & mask;; i = (i + 1) & mask) {
    const std::uint32_t s = slots_[i];
    if (s == 0) {
      slots_[i] = std::uint32_t(entries_.size());
      longest_ = std::max<qsizetype>(longest_, word.size());
      return;
    }
    if (WordOf(s - 1) == word) {  // the first of equal headwords wins
      entries_.pop_back();
      return;
    }
  }
}

// Probes from the same slot as Insert and stops at the first empty slot. slots_ is empty only for
// a dictionary not built by FromIndexBytes, where the mask would be meaningless.
qsizetype LocalDictionary::Find(QStringView headword) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = qHash(headword) & mask;; i = (i + 1) & mask) {
    const std::uint32_t s = slots_[i];
    if (s == 0) return -1;
    if (WordOf(s - 1) == headword) return s - 1;
  }
}

// Headwords come out in index order, without the duplicates Insert rejected.
QStringList LocalDictionary::Headwords() const {
  QStringList out;
  out.reserve(qsizetype(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i) out << WordOf(qsizetype(i)).toString();
  return out;
}

// The index is looked for beside the .dic under its complete base name, so "dics/en.v2.dic" pairs
// with "dics/en.v2.index"; the .dic's current size bounds the offsets that are kept.
std::optional<LocalDictionary> LocalDictionary::Load(const QString& dicPath) {
  const QFileInfo dic(dicPath);
  QFile index(dic.path() + QLatin1Char('/') + dic.completeBaseName() + QStringLiteral(".index"));
  if (!dic.isFile() || !index.open(QIODevice::ReadOnly)) return std::nullopt;
  auto d = FromIndexBytes(index.readAll(), dic.size());
  if (d) d->dicPath_ = dicPath;
  return d;
}

// The length field is the unit count plus one, so 1 is an empty definition and 4 means 3 units (6
// bytes after the field). The bound is checked in 64 bits so that a huge len cannot overflow.
std::optional<QString> LocalDictionary::DefinitionAt(const QByteArray& dic, qint64 offset) {
  if (offset < 0 || offset + 4 > dic.size()) return std::nullopt;
  const qint32 len = qFromLittleEndian<qint32>(dic.constData() + offset);
  if (len < 1 || (qint64(len) - 1) * 2 > dic.size() - offset - 4) return std::nullopt;
  QString text(len - 1, Qt::Uninitialized);
  std::memcpy(text.data(), dic.constData() + offset + 4, size_t(len - 1) * 2);
  // Every definition restarts at kDictionaryKey, matching WriteDictionary, which scrambles each
  // one on its own.
  UnscrambleUnits(reinterpret_cast<char16_t*>(text.data()), text.size(), kDictionaryKey);
  return text;
}

// Only the 4-byte length and the body at the stored offset are read. They are then joined and
// passed to DefinitionAt, so the length rules live in one place.
std::optional<QString> LocalDictionary::Definition(const QString& headword) const {
  const qsizetype entry = Find(headword);
  if (entry < 0) return std::nullopt;
  const qint64 at = entries_[size_t(entry)].offset;
  QFile f(dicPath_);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(at)) return std::nullopt;
  const QByteArray head = f.read(4);
  if (head.size() != 4) return std::nullopt;
  const qint32 len = qFromLittleEndian<qint32>(head.constData());
  // The file may have changed since the index was read: check its size now.
  if (len < 1 || (qint64(len) - 1) * 2 > f.size() - at - 4) return std::nullopt;
  QByteArray body = f.read((qint64(len) - 1) * 2);
  if (body.size() != (qint64(len) - 1) * 2) return std::nullopt;
  return DefinitionAt(head + body, 0);
}

// Builds both files in memory. Each accepted entry adds its headword, a NUL unit and the current
// .dic size (as its offset) to the index, and adds a length field and the scrambled units to the
// .dic. Empty words, words containing a NUL and repeats are skipped.
bool WriteDictionary(const QString& dicPath, const QString& title,
                     const QVector<std::pair<QString, QString>>& entries, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QByteArray dic, index("ESDC");
  QByteArray t = title.toUtf8();
  // Cut on a character boundary so the stored title stays valid UTF-8.
  while (t.size() > kTitleSize - 1) t = QString::fromUtf8(t).chopped(1).toUtf8();
  index += t + QByteArray(kTitleSize - t.size(), '\0');
  // The count field is zeroed here and set at offset 68 once the loop knows how many entries were
  // kept; the whole index is scrambled only after that.
  index += QByteArray(4, '\0');
  QSet<QString> seen;
  qint32 count = 0;
  for (const auto& [word, definition] : entries) {
    if (word.isEmpty() || word.contains(QChar(0)) || seen.contains(word)) continue;
    seen.insert(word);
    // Both offsets and length fields are stored as signed 32-bit values, so writing stops before
    // the .dic would grow past qint32.
    if (dic.size() > std::numeric_limits<qint32>::max() - 4 - definition.size() * 2)
      return fail(QStringLiteral("the dictionary is larger than 2 GiB"));
    char le[4];
    qToLittleEndian<qint32>(qint32(dic.size()), le);
    index.append(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
    index.append(2, '\0');
    index.append(le, 4);
    QString units = definition;
    ScrambleUnits(reinterpret_cast<char16_t*>(units.data()), units.size(), kDictionaryKey);
    qToLittleEndian<qint32>(qint32(units.size() + 1), le);
    dic.append(le, 4);
    dic.append(reinterpret_cast<const char*>(units.utf16()), units.size() * 2);
    ++count;
  }
  qToLittleEndian<qint32>(count, index.data() + 68);
  ScrambleBytes(index, kDictionaryKey);

  const QFileInfo info(dicPath);
  const QString indexPath = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".index");
  // The .dic is written first, then the .index; each goes through QSaveFile, so a file is replaced
  // only when its commit succeeds.
  for (const auto& [path, bytes] : {std::pair{dicPath, dic}, std::pair{indexPath, index}}) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
      return fail(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
  }
  return true;
}

// Files are taken in name order. Loading stops once the shelf, counting dictionaries already on
// it, holds kMaxDictionaries. A .dic without a readable, valid index is skipped.
int DictionaryShelf::LoadFolder(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) return 0;
  int loaded = 0;
  const QStringList names = dir.entryList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : names) {
    if (Count() >= kMaxDictionaries) break;
    if (auto d = LocalDictionary::Load(dir.filePath(name))) {
      Add(std::move(*d));
      ++loaded;
    }
  }
  return loaded;
}

// Past the limit the dictionary is dropped silently. Each dictionary is kept behind its own
// pointer, so pointers handed out by Find stay valid as the vector grows.
void DictionaryShelf::Add(LocalDictionary dict) {
  if (Count() >= kMaxDictionaries) return;
  shelf_.push_back(std::make_shared<const LocalDictionary>(std::move(dict)));
}

QStringList DictionaryShelf::Titles() const {
  QStringList out;
  for (const auto& d : shelf_) out << d->Title();
  return out;
}

// Returns the first match in load order, so a later dictionary with an equal title cannot be
// reached by title.
const LocalDictionary* DictionaryShelf::Find(const QString& title) const {
  for (const auto& d : shelf_)
    if (d->Title() == title) return d.get();
  return nullptr;
}

// Lengths outside 0 to size are clamped first. For example, units 0F40 0F0B 0F41 0F74 with length
// 4 go to 3 (0F74 cut), then to 2 (0F74 was combining, so 0F41 goes), then to 1 (the new last unit
// is a tsheg): the result is 1.
qsizetype ShortenedLength(QStringView word, qsizetype length) {
  length = std::clamp<qsizetype>(length, 0, word.size());
  if (length == 0) return 0;
  char16_t cut = word[--length].unicode();
  while (length > 0 && (word[length - 1].unicode() == kTsheg || IsTibetanCombining(cut))) cut = word[--length].unicode();
  return length;
}

QString ShortenWord(QString word) {
  word.truncate(ShortenedLength(word, word.size()));
  return word;
}

std::optional<LocalLookup> DictionaryShelf::Lookup(const QString& title, const QString& word, LookupWork* work) const {
  const LocalDictionary* d = Find(title);
  if (!d) return std::nullopt;
  LookupWork done;
  // The counters only measure the work done; the answer comes from Contains alone.
  auto contains = [d, &done](QStringView w) {
    ++done.probes;
    done.hashedUnits += w.size();
    return d->Contains(w);
  };
  // A capitalised word ("House" at the start of a sentence) also finds its
  // lower-case headword.
  auto headword = [&contains](QStringView w) -> QString {
    if (contains(w)) return w.toString();
    const QString lower = w.toString().toLower();
    return lower != w && contains(lower) ? lower : QString();
  };
  const QStringView all(word);
  qsizetype length = all.size();
  // A word ending in a tsheg is tried without it.
  if (all.endsWith(QChar(kTsheg))) --length;
  // Forms longer than every headword are only cut, never hashed: lower-casing
  // never makes a word shorter, so neither they nor their lower case can
  // match.
  const qsizetype longest = d->LongestHeadword();
  QString found;
  while (length > 0) {
    // Each round probes the current prefix when it could fit, then cuts it, so each length is
    // tried at most once (exactly, then lower-cased). For example, "Houses" with a longest
    // headword of 5 skips length 6, then finds "house" through the lower-case probe of "House".
    if (length <= longest && !(found = headword(all.left(length))).isEmpty()) break;
    length = ShortenedLength(all, length);
  }
  // The counts are reported even when nothing matched.
  if (work) *work = done;
  if (found.isEmpty()) return std::nullopt;
  // A headword found in the table can still fail to read when the .dic has changed since loading,
  // which also gives nothing.
  auto def = d->Definition(found);
  if (!def) return std::nullopt;
  return LocalLookup{found, *def};
}

// programFolder is joined without a separator, so it must end with one; the second entry is a Qt
// resource path.
QStringList DictionaryFolders(const QString& programFolder) {
  return {programFolder + QStringLiteral("dics"), QStringLiteral(":/pelko/dics")};
}

}  // namespace pelko
