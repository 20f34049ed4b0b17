/*
 * Builds and reads the chat's fixed-layout datagrams. Every encoder starts from a zero-filled
 * buffer of the full frame size and writes little-endian fields at fixed offsets, so any byte it
 * does not write stays NUL. Every parser first checks the exact datagram size, then reads the
 * fields back at the same offsets. Names and texts travel as UTF-16LE and are accepted only when a
 * NUL ends them within their field. Reader lists are a header carrying the counts plus one records
 * datagram, and kind 8 lists add a zlib CRC over the reader records.
 */
#include "social/chat/ChatProtocol.h"

#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace pelko::chat {

namespace {

// These writers do no bounds checks; each caller first sizes the buffer to the whole frame.
void PutI32(QByteArray& b, int at, int32_t v) { qToLittleEndian<int32_t>(v, b.data() + at); }
void PutU32(QByteArray& b, int at, uint32_t v) { qToLittleEndian<uint32_t>(v, b.data() + at); }
void PutU16(QByteArray& b, int at, uint16_t v) { qToLittleEndian<uint16_t>(v, b.data() + at); }
void PutI64(QByteArray& b, int at, int64_t v) { qToLittleEndian<int64_t>(v, b.data() + at); }
void PutBytes(QByteArray& b, int at, const QByteArray& v) { std::memcpy(b.data() + at, v.constData(), size_t(v.size())); }

int32_t I32(QByteArrayView b, int at) { return qFromLittleEndian<int32_t>(b.data() + at); }
uint32_t U32(QByteArrayView b, int at) { return qFromLittleEndian<uint32_t>(b.data() + at); }
uint16_t U16(QByteArrayView b, int at) { return qFromLittleEndian<uint16_t>(b.data() + at); }
int64_t I64(QByteArrayView b, int at) { return qFromLittleEndian<int64_t>(b.data() + at); }

// UTF-16LE text of a zero-terminated field of `units` code units.
std::optional<QString> ZeroTerminated(QByteArrayView field, int units) {
  QString s;
  for (int i = 0; i < units; ++i) {
    const char16_t c = qFromLittleEndian<char16_t>(field.data() + 2 * i);
    if (c == 0) return s;
    s.append(QChar(c));
  }
  return std::nullopt;
}

// Writes two bytes per UTF-16 unit and adds no terminator.
QByteArray Utf16Le(const QString& s) {
  QByteArray b(qsizetype(s.size()) * 2, '\0');
  for (qsizetype i = 0; i < s.size(); ++i) qToLittleEndian<char16_t>(s[i].unicode(), b.data() + 2 * i);
  return b;
}

// Builds a 556-byte zeroed frame with the kind at offset 0 and the 40-byte name at offset 4.
QByteArray RequestFrame(int32_t kind, const QString& name) {
  QByteArray b(kRequestSize, '\0');
  PutI32(b, 0, kind);
  PutBytes(b, 4, EncodeName(name));
  return b;
}

// A text of at most 255 characters into the body at offset 44.
void PutBodyText(QByteArray& b, const QString& text) { PutBytes(b, 44, Utf16Le(text.left(kMaxTextChars))); }

}  // namespace

// Cuts to 19 units so EncodeName's 40 bytes always keep a NUL. A 20-unit name becomes 19 units, or
// 18 if unit 19 is a high surrogate.
QString FitName(const QString& name) {
  QString s = name;
  s.remove(QChar(0));
  s.truncate(kNameUnits - 1);
  // Never end on the first half of a surrogate pair.
  if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);
  return s;
}

// At most 38 bytes are written, so bytes 38–39 always stay zero.
QByteArray EncodeName(const QString& name) {
  QByteArray b(kNameBytes, '\0');
  PutBytes(b, 0, Utf16Le(FitName(name)));
  return b;
}

// Only the first 40 bytes are read, even when the view is longer.
std::optional<QString> DecodeName(QByteArrayView field) {
  if (field.size() < kNameBytes) return std::nullopt;
  return ZeroTerminated(field.first(kNameBytes), kNameUnits);
}

// Texts with a NUL are refused because the receiver would cut them at it. 255 characters plus the
// NUL give 512 bytes, which is DecodeText's limit.
std::optional<QByteArray> EncodeText(const QString& text) {
  if (text.size() > kMaxTextChars || text.contains(QChar(0))) return std::nullopt;
  return Utf16Le(text) + QByteArray(2, '\0');
}

std::optional<QString> DecodeText(QByteArrayView bytes) {
  // The first NUL must be the last unit. For 6 bytes (3 units) the text must be 2 units long, so
  // "a", NUL, "b" gives 1 ≠ 2 and is refused.
  if (bytes.size() < 2 || bytes.size() > kMaxTextBytes || bytes.size() % 2 != 0) return std::nullopt;
  const int units = int(bytes.size() / 2);
  auto s = ZeroTerminated(bytes, units);
  if (!s || s->size() != units - 1) return std::nullopt;
  return s;
}

// The book name goes at offset 44, then the version word and five 32-bit values at offsets 84–107.
QByteArray MakePresence(const QString& name, const PresenceInfo& info) {
  QByteArray b = RequestFrame(kPresence, name);
  PutBytes(b, 44, EncodeName(info.book));
  PutU32(b, 84, info.versionWord);
  PutI32(b, 88, info.build);
  PutI32(b, 92, info.osMajor);
  PutI32(b, 96, info.osMinor);
  PutI32(b, 100, info.osBuild);
  PutI32(b, 104, info.codePage);
  return b;
}

QByteArray MakeSignOff(const QString& name) { return RequestFrame(kSignOff, name); }
QByteArray MakeFindReader(const QString& wanted) { return RequestFrame(kFindReader, wanted); }

// NULs are removed so the title is not cut short when read back; titles over 255 characters are
// cut by PutBodyText.
QByteArray MakeListening(const QString& name, const QString& title) {
  QByteArray b = RequestFrame(kListening, name);
  QString t = title;
  t.remove(QChar(0));
  PutBodyText(b, t);
  return b;
}

// Unlike a title, an over-long or NUL-containing group text is refused rather than cut.
std::optional<QByteArray> MakeGroupText(int32_t group, const QString& name, const QString& text) {
  if (!IsGroupKind(group) || !EncodeText(text)) return std::nullopt;
  QByteArray b = RequestFrame(group, name);
  PutBodyText(b, text);
  return b;
}

QByteArray MakeShortRequest(int32_t kind) {
  QByteArray b(kShortRequestSize, '\0');
  PutI32(b, 0, kind);
  return b;
}

// Dispatches on size: 4 bytes is a short request and may only be kind 8 or 9; otherwise the
// datagram must be exactly 556 bytes.
std::optional<Request> ParseRequest(QByteArrayView d) {
  Request r;
  if (d.size() == kShortRequestSize) {
    r.kind = I32(d, 0);
    if (r.kind != kReaderListCrc && r.kind != kUpgradeStarting) return std::nullopt;
    return r;
  }
  if (d.size() != kRequestSize) return std::nullopt;
  r.kind = I32(d, 0);
  auto name = DecodeName(d.sliced(4, kNameBytes));
  if (!name) return std::nullopt;
  r.name = *name;
  switch (r.kind) {
    case kPresence: {
      auto book = DecodeName(d.sliced(44, kNameBytes));
      if (!book) return std::nullopt;
      r.presence.book = *book;
      r.presence.versionWord = U32(d, 84);
      r.presence.build = I32(d, 88);
      r.presence.osMajor = I32(d, 92);
      r.presence.osMinor = I32(d, 96);
      r.presence.osBuild = I32(d, 100);
      r.presence.codePage = I32(d, 104);
      return r;
    }
    case kSignOff:
    case kFindReader: return r;
    default: break;
  }
  // From offset 44 the 556-byte frame has 512 bytes left, which is exactly the 256 units searched
  // for a NUL.
  if (r.kind == kListening || IsGroupKind(r.kind)) {
    // 256 code units: at most 255 characters and their NUL.
    auto text = ZeroTerminated(d.sliced(44), kMaxTextChars + 1);
    if (!text) return std::nullopt;
    r.text = *text;
    return r;
  }
  return std::nullopt;
}

// Layout is kind at 0, value1 at 4, a 16-bit value2 at 8 and the name at 10–49. Bytes 50–51 stay
// zero.
QByteArray EncodeHeader(const Header& h) {
  QByteArray b(kHeaderSize, '\0');
  PutI32(b, 0, h.kind);
  PutI32(b, 4, h.value1);
  PutU16(b, 8, h.value2);
  PutBytes(b, 10, EncodeName(h.name));
  return b;
}

std::optional<Header> ParseHeader(QByteArrayView d) {
  if (d.size() != kHeaderSize) return std::nullopt;
  Header h;
  h.kind = I32(d, 0);
  h.value1 = I32(d, 4);
  h.value2 = U16(d, 8);
  auto name = DecodeName(d.sliced(10, kNameBytes));
  if (!name) return std::nullopt;
  h.name = *name;
  return h;
}

// 120-byte record with bytes 86–87 unused. The log-in time at 112–119 is written only for kind 8
// lists and is otherwise left zero.
QByteArray EncodeReader(const ReaderRecord& r, bool withLogin) {
  QByteArray b(kRecordSize, '\0');
  PutBytes(b, 0, EncodeName(r.name));
  PutU32(b, 40, r.ip);
  PutU16(b, 44, r.port);
  PutBytes(b, 46, EncodeName(r.book));
  PutU32(b, 88, r.versionWord);
  PutI32(b, 92, r.build);
  PutI32(b, 96, r.osMajor);
  PutI32(b, 100, r.osMinor);
  PutI32(b, 104, r.osBuild);
  PutI32(b, 108, r.codePage);
  if (withLogin) PutI64(b, 112, r.lastLogin);
  return b;
}

// The CRC occupies offset 108, the slot a reader record uses for the code page.
QByteArray EncodeGroup(const GroupRecord& g, uint32_t crc) {
  QByteArray b(kRecordSize, '\0');
  PutBytes(b, 0, EncodeName(g.name));
  PutI32(b, 40, g.number);
  PutU32(b, 108, crc);
  return b;
}

std::optional<ReaderRecord> ParseReader(QByteArrayView d, bool withLogin) {
  if (d.size() != kRecordSize) return std::nullopt;
  ReaderRecord r;
  auto name = DecodeName(d.sliced(0, kNameBytes));
  auto book = DecodeName(d.sliced(46, kNameBytes));
  // A reader record with an empty name is refused as malformed.
  if (!name || !book || name->isEmpty()) return std::nullopt;
  r.name = *name;
  r.book = *book;
  r.ip = U32(d, 40);
  r.port = U16(d, 44);
  r.versionWord = U32(d, 88);
  r.build = I32(d, 92);
  r.osMajor = I32(d, 96);
  r.osMinor = I32(d, 100);
  r.osBuild = I32(d, 104);
  r.codePage = I32(d, 108);
  if (withLogin) r.lastLogin = I64(d, 112);
  return r;
}

std::optional<GroupRecord> ParseGroup(QByteArrayView d, uint32_t* crc) {
  if (d.size() != kRecordSize) return std::nullopt;
  auto name = DecodeName(d.sliced(0, kNameBytes));
  if (!name) return std::nullopt;
  GroupRecord g{*name, I32(d, 40)};
  if (crc) *crc = U32(d, 108);
  return g;
}

uint32_t Crc32(QByteArrayView bytes) {
  // Seeding with crc32(0, Z_NULL, 0) gives zlib's standard initial value.
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

ReaderListAnswer MakeReaderList(int32_t kind, const std::vector<ReaderRecord>& readers,
                                const std::vector<GroupRecord>& groups) {
  const bool crcList = kind == kReaderListCrc;
  ReaderListAnswer a;
  for (const ReaderRecord& r : readers) a.records += EncodeReader(r, crcList);
  // The header's name is left empty. For kind 8, value2 is always 1, for the single CRC-carrying
  // group record; otherwise it is the group count.
  Header h{kind, int32_t(readers.size()), uint16_t(crcList ? 1 : groups.size()), {}};
  if (crcList) {
    const uint32_t crc = Crc32(a.records);
    // With no groups, an empty group record still carries the CRC.
    a.records += EncodeGroup(groups.empty() ? GroupRecord{} : groups.front(), crc);
  } else {
    for (const GroupRecord& g : groups) a.records += EncodeGroup(g);
  }
  a.header = EncodeHeader(h);
  return a;
}

std::optional<ReaderList> ParseReaderList(const Header& h, QByteArrayView d) {
  if (h.kind != kReaderList && h.kind != kReaderListCrc) return std::nullopt;
  const bool crcList = h.kind == kReaderListCrc;
  if (h.value1 < 0 || (crcList && h.value2 != 1)) return std::nullopt;
  // The sum is taken in 64 bits so that value1 near its maximum cannot overflow. For 3 readers and
  // 1 group (kind 8) the datagram must be exactly 4 × 120 = 480 bytes.
  const qint64 count = qint64(h.value1) + h.value2;
  if (count > kMaxListRecords || d.size() != count * kRecordSize) return std::nullopt;
  ReaderList list;
  for (int i = 0; i < h.value1; ++i) {
    auto r = ParseReader(d.sliced(qsizetype(i) * kRecordSize, kRecordSize), crcList);
    if (!r) return std::nullopt;
    list.readers.push_back(*r);
  }
  for (int i = 0; i < h.value2; ++i) {
    uint32_t crc = 0;
    auto g = ParseGroup(d.sliced(qsizetype(h.value1 + i) * kRecordSize, kRecordSize), &crc);
    if (!g) return std::nullopt;
    // The CRC covers only the reader records, so for 3 readers it covers bytes 0–359.
    if (crcList && crc != Crc32(d.first(qsizetype(h.value1) * kRecordSize))) return std::nullopt;
    list.groups.push_back(*g);
  }
  return list;
}

QString VersionText(uint32_t versionWord, int32_t build) {
  // The low 16 bits hold version × 100, so 137 shows as 1.37. A build of 887 gives "1.37.887", and
  // a build of -5 gives "S1.37.5".
  const double v = double(versionWord & 0xffffu) / 100.0;
  if (build > 0) return QString::asprintf("%.2f.%d", v, build);
  // INT32_MIN is kept as is, because negating it would overflow. A build of 0 gives "S1.37.0".
  return QString::asprintf("S%.2f.%d", v, build == INT32_MIN ? build : -build);
}

}  // namespace pelko::chat
