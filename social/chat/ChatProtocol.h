#pragma once
// The chat's datagrams: every field at its fixed offset, little-endian,
// names as 20 UTF-16 code units.  Encoders build exactly the bytes a peer
// expects; parsers check every length, count and name against the datagram
// they were handed and answer nothing for anything that does not fit.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pelko::chat {

inline constexpr quint16 kDefaultServerPort = 2283;
inline constexpr int kNameUnits = 20;          // 19 characters and a NUL
inline constexpr int kNameBytes = 40;
inline constexpr int kRequestSize = 556;
inline constexpr int kShortRequestSize = 4;
inline constexpr int kHeaderSize = 52;
inline constexpr int kRecordSize = 120;
inline constexpr int kMaxTextChars = 255;
inline constexpr int kMaxTextBytes = 512;      // 255 characters and a NUL as UTF-16LE
inline constexpr int kMaxListBytes = 3720;     // one list datagram: 31 records
inline constexpr int kMaxListRecords = kMaxListBytes / kRecordSize;
inline constexpr int kMaxRawBytes = 65536;
inline constexpr int kClientVersion = 137;     // 1.37
inline constexpr int kClientBuild = 887;

enum Kind : int32_t {
  kPresence = 1,
  kSignOff = 2,
  kFindReader = 3,
  kReaderListStream = 4,  // count, records one per datagram, count, groups
  kGroupListStream = 5,
  kOnlineCount = 6,
  kReaderList = 7,
  kReaderListCrc = 8,     // also the short request "send me the reader list"
  kUpgradeStarting = 9,
  kBarred = 10,
  kListening = 11,
  kText = 100,
  kAck = 101,
  kGreetRequest = 102,
  kGreeting = 103,
  kRawBytes = 200,
  kGroupBase = 10000,
};

inline bool IsGroupKind(int32_t kind) { return kind >= kGroupBase; }

// 40 bytes: at most 19 code units, NUL-terminated and NUL-padded.
QByteArray EncodeName(const QString& name);
// The name up to its NUL; nothing when the field has no NUL in its 20 units.
std::optional<QString> DecodeName(QByteArrayView field40);
// A name as it can travel: at most 19 code units, no NUL.
QString FitName(const QString& name);

// The text as UTF-16LE with its NUL; nothing when it is longer than 255
// characters (the receiver's buffer would cut it).
std::optional<QByteArray> EncodeText(const QString& text);
// A text datagram: even length, at most 512 bytes, ending in its only NUL.
std::optional<QString> DecodeText(QByteArrayView bytes);

// What a presence request tells about the reader.
struct PresenceInfo {
  QString book;
  uint32_t versionWord = 0;  // level << 16 | version × 100
  int32_t build = 0;
  int32_t osMajor = 0, osMinor = 0, osBuild = 0, codePage = 0;
};
inline uint32_t MakeVersionWord(int level, int version = kClientVersion) {
  return (uint32_t(level) & 0xffffu) << 16 | (uint32_t(version) & 0xffffu);
}

// Client → server requests.
QByteArray MakePresence(const QString& name, const PresenceInfo& info);
QByteArray MakeSignOff(const QString& name);
QByteArray MakeFindReader(const QString& wanted);
QByteArray MakeListening(const QString& name, const QString& title);  // title cut to 255
std::optional<QByteArray> MakeGroupText(int32_t group, const QString& name, const QString& text);
QByteArray MakeShortRequest(int32_t kind);  // 8 or 9

// A request as the server reads it.
struct Request {
  int32_t kind = 0;
  QString name;          // empty for short requests
  PresenceInfo presence; // kind 1
  QString text;          // kind 11 and group kinds
};
std::optional<Request> ParseRequest(QByteArrayView datagram);

// The 52-byte header of every datagram a client receives.
struct Header {
  int32_t kind = 0;
  int32_t value1 = 0;
  uint16_t value2 = 0;
  QString name;
};
QByteArray EncodeHeader(const Header& h);
std::optional<Header> ParseHeader(QByteArrayView datagram);

struct ReaderRecord {
  QString name;
  uint32_t ip = 0;      // host order
  uint16_t port = 0;
  QString book;
  uint32_t versionWord = 0;
  int32_t build = 0;
  int32_t osMajor = 0, osMinor = 0, osBuild = 0, codePage = 0;
  int64_t lastLogin = 0;  // seconds since 1970 UTC, kind 8 only
};
struct GroupRecord {
  QString name;
  int32_t number = 0;
};
QByteArray EncodeReader(const ReaderRecord& r, bool withLogin);
QByteArray EncodeGroup(const GroupRecord& g, uint32_t crc = 0);
std::optional<ReaderRecord> ParseReader(QByteArrayView record, bool withLogin);
std::optional<GroupRecord> ParseGroup(QByteArrayView record, uint32_t* crc = nullptr);

// CRC-32 as zlib computes it.
uint32_t Crc32(QByteArrayView bytes);

// A list answer: the header and its one records datagram.  Kind 8 carries
// the readers' log-in times and one group record holding the CRC of the
// reader records.  At most 31 records fit; callers choose which.
struct ReaderListAnswer {
  QByteArray header;
  QByteArray records;
};
ReaderListAnswer MakeReaderList(int32_t kind, const std::vector<ReaderRecord>& readers,
                                const std::vector<GroupRecord>& groups);
struct ReaderList {
  std::vector<ReaderRecord> readers;
  std::vector<GroupRecord> groups;
};
// The records datagram of a kind 7 or 8 header; nothing when the counts do
// not match its size, a record is malformed, or (kind 8) the CRC differs.
std::optional<ReaderList> ParseReaderList(const Header& header, QByteArrayView records);

// "1.37.887" or "S1.37.5" for special builds (build ≤ 0).
QString VersionText(uint32_t versionWord, int32_t build);

}  // namespace pelko::chat
