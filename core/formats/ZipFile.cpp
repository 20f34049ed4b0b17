/*
 * Reads, writes and extracts ZIP archives. TZipFile loads a directory from a file, a device or a
 * byte buffer: ReadDirectory finds the end record and any ZIP64 record, parses the central headers
 * into entries_, pairs each with its local header and refuses overlapping members; Data later
 * reads one member from the device, inflates it and checks its size and CRC. TZipFile can also
 * take members added in memory and Save everything as a classic ZIP. TZipWriter streams an archive
 * to a device, either whole buffers through Add or Begin, Write and End for one open member at a
 * time, and Finish then writes the central directory once. ExtractAll writes members flat into one
 * folder by their base names.
 */
#include "core/formats/ZipFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

#include <zlib.h>

#include "base/CodePage.h"
#include "core/Ebook.h"

namespace pelko {

namespace {

// Record signatures and fixed header sizes of the ZIP format: end record, central header and local
// header.
constexpr quint32 kLocalSig = 0x04034B50;
constexpr quint32 kCentralSig = 0x02014B50;
constexpr quint32 kEndSig = 0x06054B50;
constexpr qint64 kEndSize = 22;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
// General-purpose bit 11: the name is stored as UTF-8.
constexpr quint16 kUtf8Flag = 1u << 11;

// Little-endian reads from unaligned bytes; callers must first make sure that enough bytes are
// present.
quint16 U16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 U32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint64 U64(const char* p) { return qFromLittleEndian<quint64>(p); }

constexpr quint32 kZip64EndSig = 0x06064B50;
constexpr quint32 kZip64LocatorSig = 0x07064B50;
// Fixed part of the ZIP64 end record, and the locator that points to it.
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kZip64LocatorSize = 20;

// A central header whose size, offset or disk field is saturated takes the
// real value from its ZIP64 extra field (id 1), which lists only the
// saturated fields, in header order.  False when a field is missing.
bool ApplyZip64Extra(ZipEntry& z) {
  // A field holding all ones is saturated, and its real value lives in the ZIP64 extra field.
  const bool u = z.uncompressedSize == 0xFFFFFFFF, c = z.compressedSize == 0xFFFFFFFF,
             o = z.localOffset == 0xFFFFFFFF, d = z.diskNumber == 0xFFFF;
  // With nothing saturated, no extra field is needed at all.
  if (!u && !c && !o && !d) return true;
  const QByteArray& x = z.extra;
  qsizetype at = 0;
  // Extra fields are a 2-byte id, a 2-byte length, then data; a field whose length runs past the
  // end stops the walk.
  while (at + 4 <= x.size()) {
    const quint16 id = U16(x.constData() + at), len = U16(x.constData() + at + 2);
    if (at + 4 + len > x.size()) break;
    if (id == 1) {
      const char* f = x.constData() + at + 4;
      qsizetype left = len;
      // Takes the next 8-byte value; the values appear in the order uncompressed size, compressed
      // size, offset, then a 4-byte disk number.
      auto take = [&](quint64& v) {
        if (left < 8) return false;
        v = U64(f);
        f += 8;
        left -= 8;
        return true;
      };
      if (u && !take(z.uncompressedSize)) return false;
      if (c && !take(z.compressedSize)) return false;
      if (o && !take(z.localOffset)) return false;
      if (d) {
        if (left < 4) return false;
        // Clamped rather than cast, so a disk number above 16 bits stays large instead of
        // wrapping.
        z.diskNumber = quint16(std::min<quint32>(U32(f), 0xFFFF));
      }
      return true;
    }
    at += 4 + len;
  }
  // Saturated fields without an id-1 field cannot be resolved.
  return false;
}

// Appends little-endian integers, as every ZIP header field is stored.
void Put16(QByteArray& b, quint16 v) {
  char c[2];
  qToLittleEndian(v, c);
  b.append(c, 2);
}
void Put32(QByteArray& b, quint32 v) {
  char c[4];
  qToLittleEndian(v, c);
  b.append(c, 4);
}

// crc32 takes uInt lengths, so input is fed in chunks of at most 1 GiB and buffers past 4 GiB are
// still covered.
quint32 Crc32(const QByteArray& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const uInt n = uInt(std::min<qsizetype>(left, 1 << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), n);
    p += n;
    left -= n;
  }
  return quint32(crc);
}

// Info-ZIP's Unicode path field (0x7075): a UTF-8 name valid while the CRC
// of the legacy name still matches.
QString UnicodePathFromExtra(const QByteArray& extra, const QByteArray& rawName) {
  // Walks the extra fields exactly as ApplyZip64Extra does.
  qsizetype at = 0;
  while (at + 4 <= extra.size()) {
    const quint16 id = U16(extra.constData() + at);
    const quint16 len = U16(extra.constData() + at + 2);
    if (at + 4 + len > extra.size()) break;
    // Layout: version byte 1, the 4-byte CRC of the raw name, then UTF-8 bytes; len > 5 requires
    // at least one name byte, and a CRC mismatch means the legacy name was changed after the field
    // was written.
    if (id == 0x7075 && len > 5 && extra.at(at + 4) == 1 &&
        U32(extra.constData() + at + 5) == Crc32(rawName))
      return QString::fromUtf8(extra.constData() + at + 9, len - 5);
    at += 4 + len;
  }
  return {};
}

// Tries in order: the UTF-8 flag, the Unicode path field, plain ASCII as Latin-1, and otherwise
// the system code page.
QString DecodeName(const QByteArray& raw, quint16 flags, const QByteArray& extra) {
  if (flags & kUtf8Flag) return QString::fromUtf8(raw);
  const QString unicode = UnicodePathFromExtra(extra, raw);
  if (!unicode.isEmpty()) return unicode;
  bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; });
  return ascii ? QString::fromLatin1(raw) : DecodeCodePage(raw, kCodePageSystem);
}

// DOS format keeps year minus 1980 in 7 bits, hence the clamp to 1980..2107, and seconds halved:
// 13:45:59 packs as (13<<11)|(45<<5)|29 and reads back as 13:45:58.
void DosDateTime(const QDateTime& t, quint16& time, quint16& date) {
  const QDate d = t.date();
  const QTime tm = t.time();
  const int year = std::clamp(d.year(), 1980, 2107);
  date = quint16(((year - 1980) << 9) | (d.month() << 5) | d.day());
  time = quint16((tm.hour() << 11) | (tm.minute() << 5) | (tm.second() / 2));
}

// Window bits -15 produce raw deflate without a zlib header, as ZIP stores it; the output is sized
// by deflateBound so one Z_FINISH call finishes the stream, and anything else gives an empty
// result.
QByteArray RawDeflate(const QByteArray& in, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  QByteArray out;
  out.resize(qsizetype(deflateBound(&z, uLong(in.size()))));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : QByteArray();
}

// Inflates a raw deflate stream into exactly `size` bytes; false when the
// stream is damaged or its output is longer or shorter than declared.  The
// buffer grows with the output, so a header that lies about the size costs
// nothing up front.
bool RawInflate(const QByteArray& in, qint64 size, QByteArray& out) {
  // Negative window bits again: ZIP members hold raw deflate data.
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  // Starts at four times the input or 64 KiB, whichever is larger, capped at the declared size: a
  // 10 KiB member declaring 1 MiB starts with 64 KiB.
  out.resize(qsizetype(std::min<qint64>(size, std::max<qint64>(qint64(in.size()) * 4, 1 << 16))));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  z.avail_in = uInt(in.size());
  qint64 produced = 0;
  int rc = Z_OK;
  bool ok = false;
  for (;;) {
    if (produced == out.size()) {
      if (produced == size) {
        // The output is full: only a stream that ends exactly here is right.
        char probe;
        z.next_out = reinterpret_cast<Bytef*>(&probe);
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        // Correct only when the stream ends here and the probe byte was never written.
        ok = rc == Z_STREAM_END && z.avail_out == 1;
        break;
      }
      // Doubles the buffer, never past the declared size.
      out.resize(qsizetype(std::min<qint64>(size, qint64(out.size()) * 2)));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    // avail_out is a uInt, so each call gets at most 1 GiB of room.
    z.avail_out = uInt(std::min<qint64>(out.size() - produced, 1 << 30));
    const uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    if (rc == Z_STREAM_END) {
      ok = produced == size;
      break;
    }
    // Z_BUF_ERROR with the output full only means there was no room; the loop grows the buffer and
    // continues, while any other error ends with failure.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) break;
    // All input consumed, room left and no stream end: the data is truncated.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0) break;  // input ended early
  }
  inflateEnd(&z);
  // A failed inflate never leaves partial output behind.
  if (!ok) out.clear();
  return ok;
}

}  // namespace

TZipFile::TZipFile() = default;
TZipFile::~TZipFile() = default;

// Clears the whole directory so a failed load leaves no partial entries; returns false so callers
// can write return Fail(...).
bool TZipFile::Fail(const QString& why) {
  error_ = why;
  entries_.clear();
  byName_.clear();
  comment.clear();
  return false;
}

// The open QFile is kept in owned_ because Data and Save read members from device_ long after Load
// returns.
bool TZipFile::Load(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly)) {
    owned_.reset();
    device_ = nullptr;
    return Fail(file->errorString());
  }
  owned_ = std::move(file);
  device_ = owned_.get();
  return ReadDirectory();
}

// The device is borrowed: it must stay open and alive while Data or Save is used, and it must
// seek, since every read does.
bool TZipFile::Load(QIODevice* device) {
  owned_.reset();
  device_ = device;
  if (!device_ || !device_->isOpen() || device_->isSequential()) return Fail(QStringLiteral("not a seekable stream"));
  return ReadDirectory();
}

// The buffer owns its own copy of the bytes.
bool TZipFile::LoadBytes(const QByteArray& bytes) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  owned_ = std::move(buffer);
  device_ = owned_.get();
  return ReadDirectory();
}

// Bounds are checked against size_ from ReadDirectory in an overflow-free form, and a short read
// counts as failure.
bool TZipFile::ReadAt(qint64 offset, qint64 size, QByteArray& out) const {
  if (!device_ || offset < 0 || size < 0 || offset > size_ || size > size_ - offset) return false;
  if (!device_->seek(offset)) return false;
  out = device_->read(size);
  return out.size() == size;
}

bool TZipFile::ReadDirectory() {
  entries_.clear();
  byName_.clear();
  comment.clear();
  error_.clear();
  size_ = device_->size();
  const QString notZip = QStringLiteral("not a ZIP archive");
  // An empty archive is just the 22-byte end record, so anything smaller cannot be a ZIP.
  if (size_ < kEndSize) return Fail(notZip);

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const qint64 tailSize = std::min<qint64>(size_, kEndSize + 0xFFFF);
  // The end record lies somewhere in the last 22 bytes plus at most a 64 KiB comment.
  QByteArray tail;
  if (!ReadAt(size_ - tailSize, tailSize, tail)) return Fail(notZip);
  qint64 endAt = -1;
  // Scans backward from the last possible position; a signature counts only when its comment
  // length fits inside the tail.
  for (qint64 i = tailSize - kEndSize; i >= 0; --i) {
    const char* p = tail.constData() + i;
    if (U32(p) != kEndSig) continue;
    if (i + kEndSize + U16(p + 20) <= tailSize) {
      endAt = i;
      break;
    }
  }
  if (endAt < 0) return Fail(notZip);
  const char* e = tail.constData() + endAt;
  // Absolute file offset of the end record.
  const qint64 endPos = size_ - tailSize + endAt;
  // Classic fields: this disk, the directory's disk, entries on this disk, total entries,
  // directory size and offset.
  quint32 disk = U16(e + 4), cdDisk = U16(e + 6);
  quint64 onDisk = U16(e + 8), total = U16(e + 10);
  quint64 cdSize = U32(e + 12), cdOffset = U32(e + 16);
  comment = tail.mid(endAt + kEndSize, U16(e + 20));
  // A ZIP64 end record, found through the locator just before the end
  // record, holds the real counts and offsets.  Streaming tools write one
  // even for small archives, with the classic fields saturated or not.
  qint64 dataEnd = endPos;  // members and directory lie before this
  // The locator sits in the 20 bytes just before the end record, with the ZIP64 record's offset at
  // byte 8.
  if (endPos >= kZip64LocatorSize) {
    QByteArray loc;
    if (ReadAt(endPos - kZip64LocatorSize, kZip64LocatorSize, loc) && U32(loc.constData()) == kZip64LocatorSig) {
      const quint64 recordAt = U64(loc.constData() + 8);
      // The record must end before the locator starts.
      const qint64 latest = endPos - kZip64LocatorSize - kZip64EndSize;
      QByteArray r;
      const bool valid = latest >= 0 && recordAt <= quint64(latest) && ReadAt(qint64(recordAt), kZip64EndSize, r) &&
                         U32(r.constData()) == kZip64EndSig;
      // Four bytes of member data can look like a locator: only an archive
      // that needs the record fails without it.
      const bool saturated = total == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF;
      // A false locator is ignored unless the classic fields are saturated and cannot be trusted.
      if (!valid && saturated) return Fail(QStringLiteral("damaged ZIP64 end record"));
      if (valid) {
      disk = U32(r.constData() + 16);
      cdDisk = U32(r.constData() + 20);
      onDisk = U64(r.constData() + 24);
      total = U64(r.constData() + 32);
      cdSize = U64(r.constData() + 40);
      cdOffset = U64(r.constData() + 48);
      // The ZIP64 record then marks where members and directory must end.
      dataEnd = qint64(recordAt);
      }
    }
  }
  // Info-ZIP writing ZIP64 into a pipe saturates the directory offset but
  // leaves out the ZIP64 record: the directory then ends where the end
  // record starts.
  if (dataEnd == endPos && cdOffset == 0xFFFFFFFF && cdSize < 0xFFFFFFFF && cdSize <= quint64(endPos))
    cdOffset = quint64(endPos) - cdSize;
  // Only single-volume archives: both disk numbers zero and this disk's count equal to the total.
  if (disk != 0 || cdDisk != 0 || onDisk != total) return Fail(QStringLiteral("multi-volume archives are not supported"));
  // Each central header takes at least 46 bytes, so a count above cdSize/46 is impossible; this is
  // checked before anything is read.
  if (cdOffset > quint64(dataEnd) || cdSize > quint64(dataEnd) - cdOffset || total > cdSize / kCentralSize)
    return Fail(QStringLiteral("damaged central directory"));

  QByteArray cd;
  // The whole directory is read in one buffer, its size already bounded by the file.
  if (!ReadAt(qint64(cdOffset), qint64(cdSize), cd)) return Fail(QStringLiteral("damaged central directory"));
  qint64 at = 0;
  // Parsing stops at the first bytes that are not a central header signature.
  while (at + 4 <= cd.size() && U32(cd.constData() + at) == kCentralSig) {
    if (at + kCentralSize > cd.size()) return Fail(QStringLiteral("truncated central header"));
    const char* h = cd.constData() + at;
    ZipEntry z;
    z.versionMadeBy = U16(h + 4);
    z.versionNeeded = U16(h + 6);
    z.flags = U16(h + 8);
    z.method = U16(h + 10);
    z.dosTime = U16(h + 12);
    z.dosDate = U16(h + 14);
    z.crc = U32(h + 16);
    z.compressedSize = U32(h + 20);
    z.uncompressedSize = U32(h + 24);
    // Lengths of the name, extra field and comment that follow the fixed 46 bytes.
    const quint16 n = U16(h + 28), x = U16(h + 30), c = U16(h + 32);
    z.diskNumber = U16(h + 34);
    z.internalAttributes = U16(h + 36);
    z.externalAttributes = U32(h + 38);
    z.localOffset = U32(h + 42);
    if (at + kCentralSize + n + x + c > cd.size()) return Fail(QStringLiteral("truncated central header"));
    z.rawName = cd.mid(at + kCentralSize, n);
    z.extra = cd.mid(at + kCentralSize + n, x);
    z.comment = cd.mid(at + kCentralSize + n + x, c);
    // The name is decoded first so the ZIP64 error message can show it.
    z.name = DecodeName(z.rawName, z.flags, z.extra);
    if (!ApplyZip64Extra(z)) return Fail(QStringLiteral("damaged ZIP64 field of \"%1\"").arg(z.name));
    entries_.push_back(std::move(z));
    at += kCentralSize + n + x + c;
  }
  // A directory with fewer or more headers than the end record counts fails.
  if (entries_.size() != total) return Fail(QStringLiteral("the central directory does not match its count"));

  // Pair each central header with the local header at its offset; the data
  // of two members may never overlap (a classic way to make a small archive
  // expand to terabytes).
  std::vector<std::pair<qint64, qint64>> ranges;
  ranges.reserve(entries_.size());
  for (ZipEntry& z : entries_) {
    QByteArray h;
    // The local header must start before the directory and leave room for its own 30 bytes.
    if (z.localOffset > cdOffset || cdOffset - z.localOffset < quint64(kLocalSize) ||
        !ReadAt(qint64(z.localOffset), kLocalSize, h) ||
        U32(h.constData()) != kLocalSig)
      return Fail(QStringLiteral("missing local header for \"%1\"").arg(z.name));
    // Data starts after the local header's own name and extra lengths (bytes 26 and 28), which may
    // differ from the central ones.
    const qint64 data = qint64(z.localOffset) + kLocalSize + U16(h.constData() + 26) + U16(h.constData() + 28);
    // Compressed data must end at or before the start of the directory.
    if (quint64(data) > cdOffset || z.compressedSize > cdOffset - quint64(data))
      return Fail(QStringLiteral("truncated data of \"%1\"").arg(z.name));
    z.dataOffset = data;
    ranges.emplace_back(qint64(z.localOffset), data + qint64(z.compressedSize));
  }
  // Sorted by start, any range starting before the previous one ends overlaps: [0,100) followed by
  // [50,80) fails.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) return Fail(QStringLiteral("overlapping members"));
  // With duplicate names, IndexOf finds the first member.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!byName_.contains(entries_[i].name)) byName_.insert(entries_[i].name, int(i));
  return true;
}

QString TZipFile::Name(int index) const {
  return index >= 0 && index < Count() ? entries_[size_t(index)].name : QString();
}

// -1 when no member has this name.
int TZipFile::IndexOf(const QString& name) const { return byName_.value(name, -1); }

bool TZipFile::Data(int index, QByteArray& out, QString* error) const {
  out.clear();
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (index < 0 || index >= Count()) return fail(QStringLiteral("Index out of range."));
  const ZipEntry& z = entries_[size_t(index)];
  if (z.Encrypted()) return fail(QStringLiteral("\"%1\" is encrypted").arg(z.name));
  // Only stored (0) and deflate (8) members can be read.
  if (z.method != 0 && z.method != 8) return fail(QStringLiteral("\"%1\" uses an unsupported method").arg(z.name));
  // Declared sizes are checked before any read; RawInflate then holds the stream to the declared
  // size.
  if (z.uncompressedSize > quint64(maxEntrySize_) || z.compressedSize > quint64(maxEntrySize_))
    return fail(QStringLiteral("\"%1\" is too large").arg(z.name));
  QByteArray raw;
  // A member with a nonnegative dataOffset is read from the device; otherwise its bytes come from
  // data, where AddEntry puts them.
  if (z.dataOffset >= 0) {
    if (!ReadAt(z.dataOffset, qint64(z.compressedSize), raw)) return fail(QStringLiteral("cannot read \"%1\"").arg(z.name));
  } else {
    raw = z.data;
  }
  if (z.method == 0) {
    // A stored member must declare equal sizes.
    if (z.compressedSize != z.uncompressedSize) return fail(QStringLiteral("CRC Error in \"%1\".").arg(z.name));
    out = raw;
  } else if (!RawInflate(raw, qint64(z.uncompressedSize), out)) {
    return fail(QStringLiteral("CRC Error in \"%1\".").arg(z.name));
  }
  // The CRC is checked over the final output, for stored and inflated members alike.
  if (Crc32(out) != z.crc) {
    out.clear();
    return fail(QStringLiteral("CRC Error in \"%1\".").arg(z.name));
  }
  return true;
}

// Empty on any failure, which cannot be told apart from an empty member.
QByteArray TZipFile::Data(int index) const {
  QByteArray out;
  Data(index, out);
  return out;
}

// ASCII names are stored as they are, all others as UTF-8 with bit 11 set.
void TZipFile::AddEntry(const QString& name, const QByteArray& bytes, bool compress) {
  ZipEntry z;
  z.name = name;
  const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
  z.rawName = ascii ? name.toLatin1() : name.toUtf8();
  z.flags = ascii ? 0 : kUtf8Flag;
  DosDateTime(QDateTime::currentDateTime(), z.dosTime, z.dosDate);
  z.crc = Crc32(bytes);
  z.uncompressedSize = quint32(bytes.size());
  if (compress) {
    z.method = 8;
    z.data = RawDeflate(bytes);
  } else {
    z.data = bytes;
  }
  z.compressedSize = quint32(z.data.size());
  // A duplicate name keeps the index of the first member in byName_.
  if (!byName_.contains(z.name)) byName_.insert(z.name, Count());
  entries_.push_back(std::move(z));
}

// Takes everything left on the device as the member's bytes.
bool TZipFile::AddEntry(const QString& name, QIODevice& from, bool compress) {
  if (!from.isReadable()) return false;
  const QByteArray bytes = from.readAll();
  AddEntry(name, bytes, compress);
  return true;
}

// Writes a classic archive without ZIP64: local headers with data, then the central directory,
// then the end record, so at most 0xFFFE members and every offset within 32 bits.
bool TZipFile::Save(QIODevice& out) const {
  if (entries_.size() >= 0xFFFF) return false;
  std::vector<quint32> offsets;
  qint64 pos = 0;
  auto write = [&](const QByteArray& b) {
    if (out.write(b) != b.size()) return false;
    pos += b.size();
    return true;
  };
  for (const ZipEntry& z : entries_) {
    QByteArray raw = z.data;
    if (z.compressedSize > 0xFFFFFFFFu || z.uncompressedSize > 0xFFFFFFFFu) return false;
    // Loaded members are copied in their stored form, without recompressing, so the loaded device
    // must still be readable.
    if (z.dataOffset >= 0 && !ReadAt(z.dataOffset, qint64(z.compressedSize), raw)) return false;
    // The next header's offset must fit the 32-bit offset field.
    if (pos > 0xFFFFFFFFll - kLocalSize - z.rawName.size() - raw.size()) return false;
    offsets.push_back(quint32(pos));
    QByteArray h;
    Put32(h, kLocalSig);
    Put16(h, 20);
    // Bit 3 is cleared because the sizes are written in the header.
    Put16(h, quint16(z.flags & ~8u));  // sizes are known: no data descriptor
    Put16(h, z.method);
    Put16(h, z.dosTime);
    Put16(h, z.dosDate);
    Put32(h, z.crc);
    Put32(h, quint32(z.compressedSize));
    Put32(h, quint32(z.uncompressedSize));
    Put16(h, quint16(z.rawName.size()));
    // Extra length 0: extra fields of loaded members are not written.
    Put16(h, 0);
    h += z.rawName;
    if (!write(h) || !write(raw)) return false;
  }
  const qint64 cdStart = pos;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ZipEntry& z = entries_[i];
    QByteArray h;
    Put32(h, kCentralSig);
    // Version made by and version needed, both 20.
    Put16(h, 20);
    Put16(h, 20);
    Put16(h, quint16(z.flags & ~8u));
    Put16(h, z.method);
    Put16(h, z.dosTime);
    Put16(h, z.dosDate);
    Put32(h, z.crc);
    Put32(h, quint32(z.compressedSize));
    Put32(h, quint32(z.uncompressedSize));
    Put16(h, quint16(z.rawName.size()));
    // Extra, comment, disk, internal and external attribute fields are all written as zero.
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, 0);
    Put32(h, 0);
    Put32(h, offsets[i]);
    h += z.rawName;
    if (!write(h)) return false;
  }
  // The directory's size and offset must fit 32 bits.
  if (pos > 0xFFFFFFFFll) return false;
  QByteArray end;
  Put32(end, kEndSig);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, quint16(entries_.size()));
  Put16(end, quint16(entries_.size()));
  Put32(end, quint32(pos - cdStart));
  Put32(end, quint32(cdStart));
  // An archive comment is limited to 0xFFFF bytes by its 16-bit length.
  const QByteArray c = comment.left(0xFFFF);
  Put16(end, quint16(c.size()));
  end += c;
  return write(end);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
// leaves any existing file as it was.
bool TZipFile::SaveToFile(const QString& path) const {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (!Save(f)) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

// ---- TZipWriter -----------------------------------------------------------

struct TZipWriter::Member {
  // State of the member between Begin and End: deflate stream, running CRC, uncompressed and
  // compressed byte counts, and the output buffer.
  ZipEntry entry;
  z_stream z{};
  bool deflating = false;
  bool descriptor = false;  // the device cannot seek back to the header
  uLong crc = crc32(0L, Z_NULL, 0);
  quint64 in = 0;
  quint64 out = 0;
  QByteArray buffer;
  // deflateEnd runs only after a successful deflateInit2, which sets deflating.
  ~Member() {
    if (deflating) deflateEnd(&z);
  }
};

TZipWriter::TZipWriter(QIODevice& out) : out_(out) {}
TZipWriter::~TZipWriter() = default;

// Keeps the first error and drops the open member; every later Add, Begin or Finish refuses
// because error_ is no longer empty.
bool TZipWriter::Fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
  open_.reset();
  return false;
}

// pos_ counts every byte written, and becomes the local offset of the next member.
bool TZipWriter::Put(const char* data, qint64 size) {
  if (size == 0) return true;
  if (out_.write(data, size) != size) return Fail(out_.errorString());
  pos_ += size;
  return true;
}

namespace {

// Encodes names as AddEntry does: ASCII as is, others UTF-8 with bit 11 set.
ZipEntry NewEntry(const QString& name) {
  ZipEntry z;
  z.name = name;
  const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
  z.rawName = ascii ? name.toLatin1() : name.toUtf8();
  z.flags = ascii ? 0 : kUtf8Flag;
  DosDateTime(QDateTime::currentDateTime(), z.dosTime, z.dosDate);
  return z;
}

// Without a known CRC and sizes at Begin, End either patches this header or writes a data
// descriptor after the data.
QByteArray LocalHeader(const ZipEntry& z) {
  QByteArray h;
  Put32(h, kLocalSig);
  Put16(h, 20);
  Put16(h, z.flags);
  Put16(h, z.method);
  Put16(h, z.dosTime);
  Put16(h, z.dosDate);
  Put32(h, z.crc);
  Put32(h, quint32(z.compressedSize));
  Put32(h, quint32(z.uncompressedSize));
  Put16(h, quint16(z.rawName.size()));
  Put16(h, 0);
  h += z.rawName;
  return h;
}

}  // namespace

// A level above 0 deflates and 0 or below stores the bytes; the whole member is written at once,
// so nothing is patched later.
bool TZipWriter::Add(const QString& name, const QByteArray& bytes, int level) {
  if (!error_.isEmpty() || open_) return Fail(QStringLiteral("a member is still open"));
  ZipEntry z = NewEntry(name);
  z.crc = Crc32(bytes);
  z.uncompressedSize = quint64(bytes.size());
  QByteArray packed;
  if (level > 0) {
    z.method = 8;
    packed = RawDeflate(bytes, level);
    if (packed.isEmpty() && !bytes.isEmpty()) return Fail(QStringLiteral("deflate failed"));
  }
  const QByteArray& data = level > 0 ? packed : bytes;
  z.compressedSize = quint64(data.size());
  // No ZIP64: offset and sizes must each fit 32 bits.
  if (pos_ > 0xFFFFFFFFll || z.compressedSize > 0xFFFFFFFFu || z.uncompressedSize > 0xFFFFFFFFu)
    return Fail(QStringLiteral("the archive is too large"));
  z.localOffset = quint64(pos_);
  const QByteArray h = LocalHeader(z);
  if (!Put(h.constData(), h.size()) || !Put(data.constData(), data.size())) return false;
  done_.push_back(std::move(z));
  return true;
}

bool TZipWriter::Begin(const QString& name, int level) {
  if (!error_.isEmpty() || open_) return Fail(QStringLiteral("a member is still open"));
  if (pos_ > 0xFFFFFFFFll) return Fail(QStringLiteral("the archive is too large"));
  auto m = std::make_unique<Member>();
  m->entry = NewEntry(name);
  m->entry.localOffset = quint64(pos_);
  // A sequential device cannot seek back to the header, so bit 3 announces a data descriptor after
  // the data.
  m->descriptor = out_.isSequential();
  if (m->descriptor) m->entry.flags |= 8;
  if (level > 0) {
    m->entry.method = 8;
    // The level is clamped to deflate's 1..9.
    if (deflateInit2(&m->z, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return Fail(QStringLiteral("deflate failed"));
    m->deflating = true;
    m->buffer.resize(1 << 16);
  }
  const QByteArray h = LocalHeader(m->entry);
  open_ = std::move(m);
  // Written before any data; End completes it.
  return Put(h.constData(), h.size());
}

// Drains deflate output through the 64 KiB buffer and repeats while the buffer came back full, or,
// with Z_FINISH, until the stream ends.
bool TZipWriter::Deflate(int flush) {
  Member& m = *open_;
  do {
    m.z.next_out = reinterpret_cast<Bytef*>(m.buffer.data());
    m.z.avail_out = uInt(m.buffer.size());
    const int rc = deflate(&m.z, flush);
    if (rc == Z_STREAM_ERROR) return Fail(QStringLiteral("deflate failed"));
    // Compressed bytes are counted here for the sizes written at End.
    const qint64 produced = m.buffer.size() - qint64(m.z.avail_out);
    m.out += quint64(produced);
    if (!Put(m.buffer.constData(), produced)) return false;
    if (rc == Z_STREAM_END) return true;
  } while (m.z.avail_out == 0 || (flush == Z_FINISH));
  return true;
}

// CRC and input count cover the uncompressed bytes, fed in chunks of at most 1 GiB because zlib
// lengths are uInt.
bool TZipWriter::Write(const char* data, qint64 size) {
  if (!open_) return Fail(QStringLiteral("no member is open"));
  Member& m = *open_;
  while (size > 0) {
    const uInt n = uInt(std::min<qint64>(size, 1 << 30));
    m.crc = crc32(m.crc, reinterpret_cast<const Bytef*>(data), n);
    m.in += n;
    if (m.deflating) {
      m.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      m.z.avail_in = n;
      if (!Deflate(Z_NO_FLUSH)) return false;
    } else {
      // Stored members write their input directly, so both counts grow alike.
      m.out += n;
      if (!Put(data, n)) return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

bool TZipWriter::End() {
  if (!open_) return Fail(QStringLiteral("no member is open"));
  if (open_->deflating) {
    // Z_FINISH with no more input flushes whatever deflate still holds.
    open_->z.next_in = nullptr;
    open_->z.avail_in = 0;
    if (!Deflate(Z_FINISH)) return false;
  }
  Member& m = *open_;
  ZipEntry& z = m.entry;
  z.crc = quint32(m.crc);
  z.uncompressedSize = m.in;
  z.compressedSize = m.out;
  if (z.compressedSize > 0xFFFFFFFFu || z.uncompressedSize > 0xFFFFFFFFu)
    return Fail(QStringLiteral("the archive is too large"));
  if (m.descriptor) {
    QByteArray d;
    // Data descriptor: its signature, then the CRC and both sizes.
    Put32(d, 0x08074B50);
    Put32(d, z.crc);
    Put32(d, quint32(z.compressedSize));
    Put32(d, quint32(z.uncompressedSize));
    if (!Put(d.constData(), d.size())) return false;
  } else {
    // Complete the header written at Begin: CRC and both sizes at offset 14.
    QByteArray patch;
    Put32(patch, z.crc);
    Put32(patch, quint32(z.compressedSize));
    Put32(patch, quint32(z.uncompressedSize));
    // Seeks to byte 14 of the local header, after signature, version, flags, method, time and
    // date, then back to pos_ so that later writes append.
    if (!out_.seek(qint64(z.localOffset) + 14) || out_.write(patch) != patch.size() || !out_.seek(pos_))
      return Fail(out_.errorString());
  }
  done_.push_back(std::move(z));
  open_.reset();
  return true;
}

// Builds the central directory and end record in memory and writes them in one Put; call it once,
// after the last End.
bool TZipWriter::Finish(const QByteArray& archiveComment) {
  if (!error_.isEmpty()) return false;
  if (open_) return Fail(QStringLiteral("a member is still open"));
  // The end record counts members in 16 bits.
  if (done_.size() >= 0xFFFF) return Fail(QStringLiteral("too many members"));
  const qint64 cdStart = pos_;
  QByteArray cd;
  for (const ZipEntry& z : done_) {
    Put32(cd, kCentralSig);
    Put16(cd, 20);
    Put16(cd, 20);
    Put16(cd, z.flags);
    Put16(cd, z.method);
    Put16(cd, z.dosTime);
    Put16(cd, z.dosDate);
    Put32(cd, z.crc);
    Put32(cd, quint32(z.compressedSize));
    Put32(cd, quint32(z.uncompressedSize));
    Put16(cd, quint16(z.rawName.size()));
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put16(cd, 0);
    Put32(cd, 0);
    Put32(cd, quint32(z.localOffset));
    cd += z.rawName;
  }
  const qint64 cdSize = cd.size();
  // The directory's offset and size must both fit 32 bits.
  if (cdStart + cdSize > 0xFFFFFFFFll) return Fail(QStringLiteral("the archive is too large"));
  const QByteArray c = archiveComment.left(0xFFFF);
  Put32(cd, kEndSig);
  Put16(cd, 0);
  Put16(cd, 0);
  Put16(cd, quint16(done_.size()));
  Put16(cd, quint16(done_.size()));
  Put32(cd, quint32(cdSize));
  Put32(cd, quint32(cdStart));
  Put16(cd, quint16(c.size()));
  cd += c;
  return Put(cd.constData(), cd.size());
}

// Keeps only the last component under either separator, so "a/../b.txt" becomes "b.txt"; names
// ending in a separator, or cleaned to "." or "..", are refused.
QString SafeMemberBaseName(const QString& memberName) {
  QString name = memberName;
  if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) return {};
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  name = CleanFileName(name.mid(cut + 1));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return name;
}

// Every member lands directly in the folder, and a later member with the same base name overwrites
// an earlier one; extensions are matched with their dot, such as ".txt".
ExtractResult ExtractAll(const TZipFile& zip, const QString& folder, const QStringList& extensions) {
  ExtractResult result;
  QDir dir(folder);
  if (!dir.exists() && !QDir().mkpath(folder)) {
    result.skipped << QStringLiteral("%1: cannot create the folder").arg(folder);
    return result;
  }
  for (int i = 0; i < zip.Count(); ++i) {
    const ZipEntry& z = zip.Entry(i);
    if (z.IsFolder()) continue;
    const QString base = SafeMemberBaseName(z.name);
    if (base.isEmpty()) {
      result.skipped << QStringLiteral("%1: unsafe name").arg(z.name);
      continue;
    }
    if (!extensions.isEmpty()) {
      const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
      const QString ext = dot >= 0 ? base.mid(dot).toLower() : QString();
      if (!extensions.contains(ext, Qt::CaseInsensitive)) continue;
    }
    const QString target = dir.absoluteFilePath(base);
    const QFileInfo info(target);
    // A symlink or an existing non-file target is never written through.
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
      result.skipped << QStringLiteral("%1: the target is not a regular file").arg(z.name);
      continue;
    }
    QByteArray bytes;
    QString error;
    // Damaged, encrypted or oversized members are listed in skipped, and the rest are still
    // extracted.
    if (!zip.Data(i, bytes, &error)) {
      result.skipped << QStringLiteral("%1: %2").arg(z.name, error);
      continue;
    }
    // QSaveFile leaves an existing file untouched when the write or commit fails.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
      result.skipped << QStringLiteral("%1: %2").arg(z.name, out.errorString());
      continue;
    }
    ++result.extracted;
  }
  return result;
}

}  // namespace pelko
