/*
 * Reads and writes the book container: a header with a magic, a version and 32-byte records (name,
 * offset, expanded size, stored size, compression flag), then the entries' bytes. A book file
 * starts at offset zero; an executable e-book puts the container right after the program image,
 * whose size comes from its PE or ELF headers. Every read parses and validates the whole header,
 * then seeks to the entry and copies it or inflates it with zlib under a size cap. WriteContainer
 * streams each source after a blank header, then fills the records in and rewrites the header in
 * place before committing through QSaveFile.
 */
#include "core/Container.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/CodePage.h"

namespace pelko {

namespace {

constexpr char kBookMagic[] = "PELKO0";
constexpr char kExeMagic[] = "ZUZIVE";
// The buffer size of every copy, inflate and deflate step.
constexpr int kChunk = 32768;

quint32 Le32(const char* p) { return qFromLittleEndian<quint32>(p); }

bool IsBookFileName(const QString& path) { return path.endsWith(QLatin1String(".plk"), Qt::CaseInsensitive); }

// ByExtension makes a ".plk" name a book file and any other name an executable.
ContainerKind Resolve(ContainerKind kind, const QString& path) {
  if (kind != ContainerKind::ByExtension) return kind;
  return IsBookFileName(path) ? ContainerKind::BookFile : ContainerKind::Executable;
}

// Reads n bytes at pos; false when the file is shorter.
bool ReadAt(QIODevice& f, qint64 pos, char* out, qint64 n) {
  // Also false for a negative position or a failed seek.
  return pos >= 0 && f.seek(pos) && f.read(out, n) == n;
}

// Reads the signature offset stored at 0x3C, requires "PE\0\0" there, takes the section count from
// the header and adds the 32-bit field at offset 16 of every 40-byte section record to a base of
// 1024. Any failed read or bound check gives zero, which callers take as no image.
qint64 PeImageSize(QIODevice& f, qint64 fileSize) {
  char buf[8];
  if (!ReadAt(f, 0x3C, buf, 4)) return 0;
  const qint64 sig = Le32(buf);
  if (sig + 248 > fileSize || !ReadAt(f, sig, buf, 8)) return 0;
  if (std::memcmp(buf, "PE\0\0", 4) != 0) return 0;
  const int sections = qFromLittleEndian<quint16>(buf + 6);
  const qint64 table = sig + 248;
  if (table + qint64(sections) * 40 > fileSize) return 0;
  qint64 size = 1024;
  for (int i = 0; i < sections; ++i) {
    if (!ReadAt(f, table + i * 40 + 16, buf, 4)) return 0;
    size += Le32(buf);
  }
  return size;
}

// The end of everything the ELF headers describe: header tables and the file
// contents of segments and sections.
qint64 ElfImageSize(QIODevice& f, qint64 fileSize) {
  unsigned char h[64];
  if (!ReadAt(f, 0, reinterpret_cast<char*>(h), 52)) return 0;
  if (std::memcmp(h, "\x7f" "ELF", 4) != 0) return 0;
  // Byte 4 gives the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (2 for
  // big-endian); any other value is rejected.
  const bool is64 = h[4] == 2;
  const bool big = h[5] == 2;
  if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2)) return 0;
  // The 64-bit header is 64 bytes long, so it is read again in full.
  if (is64 && !ReadAt(f, 0, reinterpret_cast<char*>(h), 64)) return 0;
  auto u16 = [big](const unsigned char* p) -> quint64 {
    return big ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
  };
  auto u32 = [big](const unsigned char* p) -> quint64 {
    return big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
  };
  auto u64 = [big](const unsigned char* p) -> quint64 {
    return big ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
  };
  auto word = [&](const unsigned char* p) { return is64 ? u64(p) : u32(p); };
  const quint64 phoff = word(h + (is64 ? 0x20 : 0x1C));
  const quint64 shoff = word(h + (is64 ? 0x28 : 0x20));
  const quint64 ehsize = u16(h + (is64 ? 0x34 : 0x28));
  const quint64 phentsize = u16(h + (is64 ? 0x36 : 0x2A));
  const quint64 phnum = u16(h + (is64 ? 0x38 : 0x2C));
  const quint64 shentsize = u16(h + (is64 ? 0x3A : 0x2E));
  const quint64 shnum = u16(h + (is64 ? 0x3C : 0x30));
  const quint64 limit = quint64(fileSize);
  // Table offsets past the file fail at once; each table's full extent is checked before it widens
  // the end.
  if (phoff > limit || shoff > limit) return 0;
  quint64 end = ehsize;
  if (phnum) {
    if (phentsize < (is64 ? 56u : 32u) || phoff + phnum * phentsize > limit) return 0;
    end = std::max(end, phoff + phnum * phentsize);
  }
  if (shnum) {
    if (shentsize < (is64 ? 64u : 40u) || shoff + shnum * shentsize > limit) return 0;
    end = std::max(end, shoff + shnum * shentsize);
  }
  unsigned char e[64];
  for (quint64 i = 0; i < phnum; ++i) {
    if (!ReadAt(f, qint64(phoff + i * phentsize), reinterpret_cast<char*>(e), is64 ? 56 : 32)) return 0;
    const quint64 off = word(e + (is64 ? 8 : 4)), len = word(e + (is64 ? 0x20 : 16));
    // Comparing len with limit - off keeps off + len from overflowing.
    if (off > limit || len > limit - off) return 0;
    end = std::max(end, off + len);
  }
  for (quint64 i = 0; i < shnum; ++i) {
    if (!ReadAt(f, qint64(shoff + i * shentsize), reinterpret_cast<char*>(e), is64 ? 64 : 40)) return 0;
    if (u32(e + 4) == 8) continue;  // SHT_NOBITS takes no room in the file
    const quint64 off = word(e + (is64 ? 0x18 : 16)), len = word(e + (is64 ? 0x20 : 20));
    if (off > limit || len > limit - off) return 0;
    end = std::max(end, off + len);
  }
  // Headers ending at 0x2000 and a section ending at 0x5000 give 0x5000, where ReadHeader then
  // looks for the container.
  return qint64(end);
}

QString EntryNameFromBytes(const char* p) {
  int n = 0;
  while (n < 16 && p[n]) ++n;
  return DecodeCodePage(QByteArrayView(p, n), kCodePageSystem);
}

QByteArray EntryNameBytes(const QString& name) {
  // At most kContainerNameBytes characters are encoded, then the encoded bytes are cut to that
  // count.
  QByteArray b = EncodeCodePage(QStringView(name).left(kContainerNameBytes), kCodePageSystem);
  b.truncate(kContainerNameBytes);
  return b;
}

QString FileNamePart(const QString& name) {
  // Both slash kinds count: "a/b\\c.txt" gives "c.txt".
  const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  return slash >= 0 ? name.mid(slash + 1) : name;
}

std::optional<ContainerHeader> ReadHeader(QFile& f, ContainerKind kind) {
  const qint64 fileSize = f.size();
  ContainerHeader h;
  h.kind = kind;
  // For an executable the header sits right after the program image.
  h.start = kind == ContainerKind::BookFile ? 0 : ExecutableImageSize(f);
  char buf[kContainerHeaderSize];
  // A header running past the end of the file, as for a program with nothing appended, gives no
  // result.
  if (h.start + kContainerHeaderSize > fileSize || !ReadAt(f, h.start, buf, kContainerHeaderSize)) return std::nullopt;
  const char* magic = kind == ContainerKind::BookFile ? kBookMagic : kExeMagic;
  // Compared as text up to the first zero byte.
  if (qstrncmp(buf, magic, 8) != 0 || std::strlen(magic) != qstrnlen(buf, 8)) return std::nullopt;
  // The version is recorded, not checked, here.
  h.version = int(Le32(buf + 8));
  const quint32 count = Le32(buf + 12);
  if (count > quint32(kContainerMaxEntries)) return std::nullopt;
  const quint64 dataStart = quint64(h.start) + kContainerHeaderSize;
  // Any bad record rejects the whole header instead of being skipped.
  for (quint32 i = 0; i < count; ++i) {
    const char* r = buf + 16 + i * 32;
    ContainerEntry e;
    e.name = EntryNameFromBytes(r);
    // Entries are written under their file-name part; a name with a folder
    // in it comes from no writer and could never be looked up again.
    if (FileNamePart(e.name) != e.name) return std::nullopt;
    e.offset = Le32(r + 16);
    e.size = Le32(r + 20);
    e.storedSize = Le32(r + 24);
    const quint32 flag = Le32(r + 28);
    if (flag > 1) return std::nullopt;
    e.compressed = flag == 1;
    // Offsets are absolute file positions, so an entry has to start after the header and end
    // within the file.
    if (e.offset < dataStart || quint64(e.offset) + e.storedSize > quint64(fileSize)) return std::nullopt;
    if (!e.compressed && e.size != e.storedSize) return std::nullopt;
    // 100 stored bytes may claim at most 100 × 1032 + 1024 = 104224 expanded bytes.
    if (e.compressed && e.size > MaxExpandedSize(e.storedSize)) return std::nullopt;
    h.entries.append(e);
  }
  return h;
}

std::optional<ContainerHeader> OpenAndRead(QFile& f, const QString& path, ContainerKind kind) {
  // An empty path opens the running program.
  const QString p = path.isEmpty() ? RunningExecutablePath() : path;
  f.setFileName(p);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return ReadHeader(f, Resolve(kind, p));
}

// Inflates exactly `stored` input bytes into out; true only when the stream ends and exactly
// `expected` bytes came out.
bool Inflate(QIODevice& in, quint32 stored, quint32 expected, QIODevice& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  QByteArray inBuf(kChunk, Qt::Uninitialized), outBuf(kChunk, Qt::Uninitialized);
  quint64 left = stored, produced = 0;
  int rc = Z_OK;
  bool ok = true;
  while (ok && rc != Z_STREAM_END) {
    if (z.avail_in == 0) {
      if (left == 0) {
        ok = false;  // the stream ends before its end marker
        break;
      }
      const qint64 n = in.read(inBuf.data(), qint64(std::min<quint64>(left, kChunk)));
      if (n <= 0) {
        ok = false;
        break;
      }
      left -= quint64(n);
      z.next_in = reinterpret_cast<Bytef*>(inBuf.data());
      z.avail_in = uInt(n);
    }
    // Never produce more than announced: the cap bounds memory and a longer
    // stream is damaged.
    const quint64 room = quint64(expected) - produced;
    z.next_out = reinterpret_cast<Bytef*>(outBuf.data());
    // With no room left, a one-byte window still lets inflate report the end: with expected 10 and
    // 10 produced, any further byte makes got 1 exceed room 0 and fails, while Z_STREAM_END with
    // nothing written ends cleanly.
    z.avail_out = uInt(std::min<quint64>(kChunk, room ? room : 1));
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) ok = false;
    const quint64 got = (room ? std::min<quint64>(kChunk, room) : 1) - z.avail_out;
    if (got > room) ok = false;
    if (ok && got && out.write(outBuf.constData(), qint64(got)) != qint64(got)) ok = false;
    produced += got;
    // A buffer error with input still waiting and no output means no progress; failing here stops
    // a loop that would never advance.
    if (rc == Z_BUF_ERROR && z.avail_in != 0 && got == 0) ok = false;
  }
  inflateEnd(&z);
  return ok && produced == expected;
}

// Any short read or write fails, so n must not exceed what in still holds.
bool CopyBytes(QIODevice& in, quint64 n, QIODevice& out) {
  QByteArray buf(kChunk, Qt::Uninitialized);
  while (n > 0) {
    const qint64 want = qint64(std::min<quint64>(n, kChunk));
    const qint64 got = in.read(buf.data(), want);
    if (got != want || out.write(buf.constData(), got) != got) return false;
    n -= quint64(got);
  }
  return true;
}

}  // namespace

int ContainerHeader::Find(const QString& nameIn) const {
  // Only the file-name part and the first 13 characters count, ignoring case, and the first
  // matching record wins: "dir/Cover.JPG" finds "cover.jpg".
  const QString name = FileNamePart(nameIn).left(13);
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].name.left(13).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// The ceiling ReadHeader accepts for a compressed entry's expanded size.
quint64 MaxExpandedSize(quint64 storedSize) { return storedSize * 1032 + 1024; }

QString RunningExecutablePath() { return QCoreApplication::applicationFilePath(); }

qint64 ExecutableImageSize(QIODevice& file) {
  const qint64 size = file.size();
  char m[2];
  if (!ReadAt(file, 0, m, 2)) return 0;
  // Anything not starting with MZ is tried as ELF, which gives zero for files that are neither.
  const qint64 s = m[0] == 'M' && m[1] == 'Z' ? PeImageSize(file, size) : ElfImageSize(file, size);
  // A size past the end of the file counts as no image.
  return s >= 0 && s <= size ? s : 0;
}

std::optional<ContainerHeader> ReadContainerHeader(const QString& path, ContainerKind kind) {
  QFile f;
  return OpenAndRead(f, path, kind);
}

bool CheckContainer(const QString& path, int* version, ContainerKind kind) {
  // The version is reported only when the whole header validated.
  const auto h = ReadContainerHeader(path, kind);
  if (!h) return false;
  if (version) *version = h->version;
  return true;
}

bool ReadEntry(const QString& path, const QString& name, QIODevice& target, ContainerKind kind) {
  QFile f;
  const auto h = OpenAndRead(f, path, kind);
  if (!h) return false;
  const int i = h->Find(name);
  if (i < 0) return false;
  const ContainerEntry& e = h->entries[i];
  // The offset is absolute, taken from the header just read.
  if (!f.seek(e.offset)) return false;
  const bool ok = e.compressed ? Inflate(f, e.storedSize, e.size, target) : CopyBytes(f, e.size, target);
  // A random-access target is rewound so the caller reads the entry from its start, also after a
  // failed read.
  if (!target.isSequential()) target.seek(0);
  return ok;
}

std::optional<QByteArray> ReadEntry(const QString& path, const QString& name, ContainerKind kind) {
  QByteArray data;
  QBuffer buf(&data);
  // The buffer writes into data, which is returned only when the entry was read whole.
  buf.open(QIODevice::WriteOnly);
  if (!ReadEntry(path, name, buf, kind)) return std::nullopt;
  return data;
}

std::optional<ContainerEntry> EntryPosition(const QString& path, const QString& name, ContainerKind kind) {
  const auto h = ReadContainerHeader(path, kind);
  if (!h) return std::nullopt;
  const int i = h->Find(name);
  if (i < 0) return std::nullopt;
  return h->entries[i];
}

ContainerSource ContainerSource::Bytes(const QString& name, QByteArray data, bool compress) {
  ContainerSource s;
  s.name = name;
  s.bytes = std::move(data);
  s.compress = compress;
  return s;
}

ContainerSource ContainerSource::File(const QString& name, const QString& path, bool compress) {
  ContainerSource s;
  s.name = name;
  s.filePath = path;
  s.compress = compress;
  return s;
}

// A raw window copies an entry's stored bytes from an existing container unchanged, with its
// expanded size and compression flag, so it is carried over without inflating and compressing
// again.
ContainerSource ContainerSource::Window(const QString& containerPath, const ContainerEntry& record) {
  ContainerSource s;
  s.name = record.name;
  s.filePath = containerPath;
  s.offset = record.offset;
  s.windowSize = record.storedSize;
  s.raw = true;
  s.rawExpandedSize = record.size;
  s.rawCompressed = record.compressed;
  return s;
}

namespace {

// Streams one source into out; fills the record's sizes.
bool WriteSource(const ContainerSource& s, QIODevice& out, ContainerEntry& rec, QString& error) {
  QFile file;
  QBuffer mem;
  QIODevice* in = nullptr;
  quint64 size = 0;
  // An empty filePath means the source lives in memory.
  if (s.filePath.isEmpty()) {
    mem.setData(s.bytes);
    mem.open(QIODevice::ReadOnly);
    in = &mem;
    size = quint64(s.bytes.size());
  } else {
    file.setFileName(s.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("cannot read ") + s.filePath;
      return false;
    }
    const qint64 fsize = file.size();
    // A non-negative windowSize reads just that slice of the file; otherwise the whole file is the
    // source.
    if (s.windowSize >= 0) {
      if (s.offset < 0 || s.offset + s.windowSize > fsize || !file.seek(s.offset)) {
        error = QStringLiteral("entry outside ") + s.filePath;
        return false;
      }
      size = quint64(s.windowSize);
    } else {
      size = quint64(fsize);
    }
    in = &file;
  }
  // Sizes are stored in 32-bit fields.
  if (size > 0xFFFFFFFFull) {
    error = QStringLiteral("entry too large: ") + s.name;
    return false;
  }
  if (s.raw || !s.compress) {
    if (!CopyBytes(*in, size, out)) {
      error = QStringLiteral("write failed");
      return false;
    }
    rec.storedSize = quint32(size);
    // A raw copy keeps the original record's expanded size and flag; a plain copy is stored as it
    // is.
    rec.size = s.raw ? s.rawExpandedSize : quint32(size);
    rec.compressed = s.raw ? s.rawCompressed : false;
    return true;
  }
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
    error = QStringLiteral("zlib");
    return false;
  }
  QByteArray inBuf(kChunk, Qt::Uninitialized), outBuf(kChunk, Qt::Uninitialized);
  quint64 left = size, written = 0;
  bool ok = true;
  // Z_FINISH is set once the last input chunk is read; an empty source reads nothing with nothing
  // left and goes straight to finishing.
  int flush = Z_NO_FLUSH;
  do {
    if (z.avail_in == 0 && flush != Z_FINISH) {
      const qint64 n = in->read(inBuf.data(), qint64(std::min<quint64>(left, kChunk)));
      if (n < 0 || (n == 0 && left > 0)) {
        ok = false;
        break;
      }
      left -= quint64(n);
      z.next_in = reinterpret_cast<Bytef*>(inBuf.data());
      z.avail_in = uInt(n);
      if (left == 0) flush = Z_FINISH;
    }
    int rc;
    // Deflate is drained while it fills the whole output buffer, since a full buffer may mean more
    // output is waiting.
    do {
      z.next_out = reinterpret_cast<Bytef*>(outBuf.data());
      z.avail_out = kChunk;
      rc = deflate(&z, flush);
      const qint64 got = kChunk - qint64(z.avail_out);
      if (got && out.write(outBuf.constData(), got) != got) ok = false;
      written += quint64(got);
    } while (ok && z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_STREAM_ERROR) ok = false;
  } while (ok);
  deflateEnd(&z);
  // The compressed size must also fit the 32-bit stored-size field.
  if (!ok || written > 0xFFFFFFFFull) {
    error = QStringLiteral("write failed");
    return false;
  }
  rec.size = quint32(size);
  rec.storedSize = quint32(written);
  rec.compressed = true;
  return true;
}

}  // namespace

bool WriteContainer(const QString& path, const QVector<ContainerSource>& entries, const ContainerWriteOptions& options,
                    QString* errorOut) {
  QString error;
  auto fail = [&](const QString& why) {
    if (errorOut) *errorOut = why;
    return false;
  };
  if (entries.size() > kContainerMaxEntries) return fail(QStringLiteral("too many entries"));
  const ContainerKind kind = Resolve(options.kind, path);
  QByteArray prefix;
  if (kind == ContainerKind::Executable) {
    // The program image is read before QSaveFile opens the path, so a program can be written over
    // itself; QSaveFile writes to a temporary file and replaces the target only on commit.
    QFile exe(options.executableImage.isEmpty() ? path : options.executableImage);
    if (!exe.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read ") + exe.fileName());
    const qint64 image = ExecutableImageSize(exe);
    exe.seek(0);
    // When no image size can be worked out, the whole file is taken as the program.
    prefix = exe.read(image > 0 ? image : exe.size());
  }
  // Record offsets are absolute, so entries start after this prefix and the header.
  const qint64 start = prefix.size();
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
  out.write(prefix);
  // The header goes first with zero records and is rewritten at the end.
  QByteArray header(kContainerHeaderSize, '\0');
  out.write(header);
  QVector<ContainerEntry> recs;
  for (const ContainerSource& s : entries) {
    ContainerEntry rec;
    rec.name = s.name;
    const qint64 pos = out.pos();
    // Offsets are 32-bit, so an entry that would start beyond 4 GiB is refused.
    if (pos > 0xFFFFFFFFll) return fail(QStringLiteral("container too large"));
    rec.offset = quint32(pos);
    if (!WriteSource(s, out, rec, error)) {
      out.cancelWriting();
      return fail(error);
    }
    recs.append(rec);
  }
  // Only six magic bytes are written; the rest of the eight-byte field stays zero, which
  // ReadHeader's length check relies on.
  std::memcpy(header.data(), kind == ContainerKind::BookFile ? kBookMagic : kExeMagic, 6);
  qToLittleEndian<quint32>(kContainerVersion, header.data() + 8);
  qToLittleEndian<quint32>(quint32(recs.size()), header.data() + 12);
  for (int i = 0; i < recs.size(); ++i) {
    char* r = header.data() + 16 + i * 32;
    // Names are written in the system code page; a shorter name leaves zero padding, which ends it
    // on reading.
    const QByteArray n = EntryNameBytes(recs[i].name);
    std::memcpy(r, n.constData(), size_t(n.size()));
    qToLittleEndian<quint32>(recs[i].offset, r + 16);
    qToLittleEndian<quint32>(recs[i].size, r + 20);
    qToLittleEndian<quint32>(recs[i].storedSize, r + 24);
    qToLittleEndian<quint32>(recs[i].compressed ? 1 : 0, r + 28);
  }
  // The header goes back to the start of the container, after any program prefix.
  if (!out.seek(start) || out.write(header) != header.size()) {
    out.cancelWriting();
    return fail(out.errorString());
  }
  // An executable e-book is made runnable by everyone and writable only by its owner.
  if (kind == ContainerKind::Executable)
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                       QFileDevice::ExeOther);
  // The old file stays as it was unless this commit succeeds.
  if (!out.commit()) return fail(out.errorString());
  return true;
}

}  // namespace pelko
