/*
 * Tests the container format: a 528-byte header holding an 8-byte magic, a version u32, an entry
 * count u32 and sixteen 32-byte records (16-byte name, then offset, announced size, stored size
 * and a compressed flag), followed by entry data. The helpers read whole files and read or
 * overwrite little-endian fields at byte offsets, so tests can check the layout byte by byte and
 * damage a good container on purpose. Executable e-books put the same header after the program
 * image. A table of damaged files runs through one parameterized test.
 */
#include "core/Container.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Both helpers work on a u32 at byte offset at; the caller must keep at + 4 within the array.
quint32 U32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
void PutU32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }

// Compresses at level 1 into a buffer sized by compressBound, then shrinks it to the length
// compress2 wrote back into n.
QByteArray Zlib(const QByteArray& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(n), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.constData()),
            uLong(raw.size()), 1);
  out.resize(qsizetype(n));
  return out;
}

TEST(Container, EmptyContainerIsExactlyTheHeader) {
  QTemporaryDir dir;
  const QString path = dir.filePath("empty.plk");
  ASSERT_TRUE(WriteContainer(path, {}));
  const QByteArray b = ReadAll(path);
  // 528 = 16-byte prefix + 16 records × 32 bytes, and with no entries every record stays zero.
  ASSERT_EQ(b.size(), 528);
  EXPECT_EQ(b.left(8), QByteArray("PELKO0\0\0", 8));
  EXPECT_EQ(U32(b, 8), 2u);
  EXPECT_EQ(U32(b, 12), 0u);
  EXPECT_EQ(b.mid(16), QByteArray(512, '\0'));
  int version = 0;
  EXPECT_TRUE(CheckContainer(path, &version));
  EXPECT_EQ(version, 2);
}

TEST(Container, LaysOutRecordsAndDataInOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("two.plk");
  const QByteArray text = QByteArray("hello ").repeated(100);
  ASSERT_TRUE(WriteContainer(path, {ContainerSource::Bytes("book", text, true),
                                    ContainerSource::Bytes("averyveryverylongname", "raw", false)}));
  const QByteArray b = ReadAll(path);
  // Record 0: compressed at 528.
  EXPECT_EQ(b.mid(16, 16), QByteArray("book").leftJustified(16, '\0'));
  // Record 0 sits at byte 16, so its offset, announced size, stored size and flag are at 32, 36,
  // 40 and 44; data starts at 528 because the header has a fixed size.
  EXPECT_EQ(U32(b, 32), 528u);
  EXPECT_EQ(U32(b, 36), quint32(text.size()));
  const quint32 stored0 = U32(b, 40);
  EXPECT_EQ(U32(b, 44), 1u);
  // A standard zlib inflater reads it.
  QByteArray plain(text.size(), '\0');
  uLongf n = uLongf(plain.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &n,
                       reinterpret_cast<const Bytef*>(b.constData() + 528), stored0),
            Z_OK);
  EXPECT_EQ(plain, text);
  // Record 1: name cut to 12 bytes, byte 12 zero, data right after entry 0.
  EXPECT_EQ(b.mid(48, 16), QByteArray("averyveryver").leftJustified(16, '\0'));
  // Record 1 starts at 48, so its fields are at 64..76; its data follows record 0's stored bytes
  // directly.
  EXPECT_EQ(U32(b, 64), 528u + stored0);
  EXPECT_EQ(U32(b, 68), 3u);
  EXPECT_EQ(U32(b, 72), 3u);
  EXPECT_EQ(U32(b, 76), 0u);
  EXPECT_EQ(b.size(), qsizetype(528 + stored0 + 3));

  // Lookups ignore case and use only the last path component, cut to 12 bytes; value_or("x") turns
  // a missing entry into a failed comparison instead of a bad dereference.
  EXPECT_EQ(ReadEntry(path, "BOOK").value_or("x"), text);
  EXPECT_EQ(ReadEntry(path, "some/dir/AveryVeryVER").value_or("x"), QByteArray("raw"));
  EXPECT_FALSE(ReadEntry(path, "missing").has_value());
  const auto pos = EntryPosition(path, "averyveryver");
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->offset, 528u + stored0);
  EXPECT_EQ(pos->storedSize, 3u);
}

TEST(Container, UpperCasePlkIsABookFileOtherNamesAreExecutables) {
  QTemporaryDir dir;
  const QString upper = dir.filePath("BOOK.PLK");
  // With no explicit kind, the ".PLK" extension in either case selects the book-file magic
  // "PELKO0".
  ASSERT_TRUE(WriteContainer(upper, {ContainerSource::Bytes("ini", "a=1", true)}));
  EXPECT_EQ(ReadAll(upper).left(6), QByteArray("PELKO0"));
  EXPECT_TRUE(CheckContainer(upper));
  // The same bytes under another name are looked for as an executable.
  const QString renamed = dir.filePath("book.bin");
  QFile::copy(upper, renamed);
  EXPECT_FALSE(CheckContainer(renamed));
  // Kind passed explicitly: a "$$$" name can be written as a book file.
  const QString temp = dir.filePath("book.plk$$$");
  // The kind struct holds the kind and a program path, which is empty for a book file.
  ASSERT_TRUE(WriteContainer(temp, {}, {ContainerKind::BookFile, {}}));
  EXPECT_TRUE(CheckContainer(temp, nullptr, ContainerKind::BookFile));
}

// A minimal PE file: "MZ", e_lfanew, "PE\0\0", a file header with two
// sections whose raw sizes are 0x200 and 0x400.
QByteArray FakePe() {
  QByteArray pe(1024 + 0x600, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  // e_lfanew at 0x3C points the PE signature to 0x80.
  PutU32(pe, 0x3C, 0x80);
  memcpy(pe.data() + 0x80, "PE\0\0", 4);
  // The section count sits 6 bytes after the signature: 4 for "PE\0\0", then 2 for the machine
  // field.
  qToLittleEndian<quint16>(2, pe.data() + 0x80 + 6);
  // The section table starts 248 bytes after the signature (4 signature + 20 file header + 224
  // optional header); SizeOfRawData is at +16 in each 40-byte entry.
  PutU32(pe, 0x80 + 248 + 16, 0x200);
  PutU32(pe, 0x80 + 248 + 40 + 16, 0x400);
  return pe;
}

TEST(Container, ExecutableEbookFindsItsHeaderAfterThePeImage) {
  QTemporaryDir dir;
  const QString exe = test::WriteFile(dir, "reader.exe", FakePe());
  QFile f(exe);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(ExecutableImageSize(f), 1024 + 0x600);
  f.close();
  const QString book = dir.filePath("book.exe");
  ASSERT_TRUE(WriteContainer(book, {ContainerSource::Bytes("ini", "k=v", true)}, {ContainerKind::Executable, exe}));
  const QByteArray b = ReadAll(book);
  EXPECT_EQ(b.left(1024 + 0x600), FakePe());
  // Executable e-books use the magic "ZUZIVE" for the header that follows the image.
  EXPECT_EQ(b.mid(1024 + 0x600, 8), QByteArray("ZUZIVE\0\0", 8));
  EXPECT_EQ(U32(b, 1024 + 0x600 + 16 + 16), quint32(1024 + 0x600 + 528));  // offsets count from the file start
  EXPECT_EQ(ReadEntry(book, "ini").value_or("x"), QByteArray("k=v"));
  // Writing again with the e-book as the program keeps one image, not two.
  const QString again = dir.filePath("again.exe");
  // The program image is taken without the book it carries, so the result is the image plus an
  // empty 528-byte header.
  ASSERT_TRUE(WriteContainer(again, {}, {ContainerKind::Executable, book}));
  EXPECT_EQ(ReadAll(again).size(), 1024 + 0x600 + 528);
}

TEST(Container, OurElfBinaryCarriesABook) {
  // The test program itself stands in for the pelko binary.
  const QString self = RunningExecutablePath();
  QFile f(self);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const qint64 image = ExecutableImageSize(f);
  // The test binary carries no book, so its whole length counts as image.
  EXPECT_EQ(image, f.size());
  QTemporaryDir dir;
  const QString book = dir.filePath("mybook");
  ASSERT_TRUE(WriteContainer(book, {ContainerSource::Bytes("book", "items", true)}, {ContainerKind::Executable, self}));
  EXPECT_TRUE(QFileInfo(book).isExecutable());
  EXPECT_EQ(ReadEntry(book, "book").value_or("x"), QByteArray("items"));
  // The running program without a book is not an e-book.
  EXPECT_FALSE(CheckContainer(QString()));
}

TEST(Container, FailedWriteKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keep.plk");
  ASSERT_TRUE(WriteContainer(path, {ContainerSource::Bytes("ini", "old", false)}));
  const QByteArray before = ReadAll(path);
  QString error;
  // A source file that does not exist fails the write; the existing container must stay
  // byte-identical, and an error text must be set.
  EXPECT_FALSE(WriteContainer(path, {ContainerSource::File("music", dir.filePath("gone.mp3"), true)}, {}, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadAll(path), before);
  // Seventeen entries exceed the sixteen record slots, so the write is refused before the old file
  // changes.
  QVector<ContainerSource> seventeen(17, ContainerSource::Bytes("x", "", false));
  EXPECT_FALSE(WriteContainer(path, seventeen));
  EXPECT_EQ(ReadAll(path), before);
}

TEST(Container, WindowCopiesStoredBytesUnchanged) {
  QTemporaryDir dir;
  const QString old = dir.filePath("old.plk");
  const QByteArray video = QByteArray("\x00\x01\x02video", 8).repeated(1000);
  ASSERT_TRUE(WriteContainer(old, {ContainerSource::Bytes("ini", "a", true), ContainerSource::Bytes("$vw3", video, false)}));
  const auto rec = EntryPosition(old, "$vw3");
  ASSERT_TRUE(rec);
  const QString fresh = dir.filePath("new.plk");
  // A window source copies the stored byte range of another container's entry; the uncompressed
  // video must read back unchanged.
  ASSERT_TRUE(WriteContainer(fresh, {ContainerSource::Window(old, *rec)}));
  EXPECT_EQ(ReadEntry(fresh, "$vw3").value_or("x"), video);
}

// ---- hostile files -----------------------------------------------------------

struct Hostile {
  // Label printed with a failing expectation.
  const char* what;
  // Mutates a good container's bytes in place.
  std::function<void(QByteArray&)> damage;
};

class HostileContainer : public ::testing::TestWithParam<Hostile> {};

// A good container: "ini" compressed, "raw" stored.
QByteArray GoodContainer(const QTemporaryDir& dir) {
  // "ini" announces 12 × 50 = 600 bytes and is stored compressed; "raw" stores 10 bytes as they
  // are.
  const QString path = dir.filePath("good.plk");
  WriteContainer(path, {ContainerSource::Bytes("ini", QByteArray("BookName=x\r\n").repeated(50), true),
                        ContainerSource::Bytes("raw", "0123456789", false)});
  return ReadAll(path);
}

TEST_P(HostileContainer, IsRefusedWithoutCrashOrHugeAllocation) {
  QTemporaryDir dir;
  QByteArray b = GoodContainer(dir);
  GetParam().damage(b);
  const QString path = test::WriteFile(dir, "bad.plk", b);
  // Either the header is refused, or both entries fail to read.
  const bool header = CheckContainer(path);
  const auto ini = ReadEntry(path, "ini");
  const auto raw = ReadEntry(path, "raw");
  // Passes as long as the header check and the two entry reads do not all succeed.
  EXPECT_FALSE(header && ini && raw) << GetParam().what;
  // If "ini" still reads, it must be exactly its announced 600 bytes, never a truncated or padded
  // result.
  if (ini) {
    EXPECT_EQ(ini->size(), 600);
  }
}

// Offsets 16+16, 16+20, 16+24 and 16+28 are record 0's offset, announced size, stored size and
// flag; 48+… are record 1's. In "offset+size wraps", 528 + (0xFFFFFFFF − 520) = 2^32 + 7, so a
// 32-bit sum would wrap to 7.
const Hostile kHostile[] = {
    {"empty file", [](QByteArray& b) { b.clear(); }},
    {"truncated header", [](QByteArray& b) { b.truncate(300); }},
    {"truncated data", [](QByteArray& b) { b.chop(5); }},
    {"wrong magic", [](QByteArray& b) { b[0] = 'X'; }},
    {"executable magic in a book file", [](QByteArray& b) { memcpy(b.data(), "ZUZIVE", 6); }},
    {"17 entries", [](QByteArray& b) { PutU32(b, 12, 17); }},
    {"count -1", [](QByteArray& b) { PutU32(b, 12, 0xFFFFFFFF); }},
    {"offset past end", [](QByteArray& b) { PutU32(b, 16 + 16, 0x7FFFFFF0); }},
    {"offset inside header", [](QByteArray& b) { PutU32(b, 16 + 16, 8); }},
    {"stored size past end", [](QByteArray& b) { PutU32(b, 16 + 24, 0xFFFFFFF0); }},
    {"offset+size wraps", [](QByteArray& b) { PutU32(b, 16 + 24, 0xFFFFFFFF - 520); }},
    {"announced 4 GiB", [](QByteArray& b) { PutU32(b, 16 + 20, 0xFFFFFFFF); }},
    {"announced one byte less", [](QByteArray& b) { PutU32(b, 16 + 20, 599); }},
    {"announced one byte more", [](QByteArray& b) { PutU32(b, 16 + 20, 601); }},
    {"stored entry with size above stored", [](QByteArray& b) { PutU32(b, 48 + 20, 0x7FFFFFFF); }},
    {"compressed flag 7", [](QByteArray& b) { PutU32(b, 16 + 28, 7); }},
    {"stored bytes flagged as zlib", [](QByteArray& b) { PutU32(b, 48 + 28, 1); }},
    {"corrupt deflate data", [](QByteArray& b) { b[528 + 6] = char(b[528 + 6] ^ 0x55); b[528 + 7] = char(~b[528 + 7]); }},
    {"zlib stream cut short", [](QByteArray& b) {
       // Dropping 6 bytes from the stored size hands the inflater a stream that ends early.
       const quint32 stored = U32(b, 16 + 24);
       PutU32(b, 16 + 24, stored - 6);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, HostileContainer, ::testing::ValuesIn(kHostile));

TEST(Container, ZipBombStopsAtTheAnnouncedSize) {
  // 64 MiB of zeros compress to about 64 KiB; the record claims 1000 bytes.
  const QByteArray bomb = Zlib(QByteArray(64 << 20, '\0'));
  // The header is built by hand: version 2, one "ini" entry at 528, announced 1000 bytes, stored
  // size equal to the bomb's length, and flag 1 for compressed.
  QByteArray b(528, '\0');
  memcpy(b.data(), "PELKO0", 6);
  PutU32(b, 8, 2);
  PutU32(b, 12, 1);
  memcpy(b.data() + 16, "ini", 3);
  PutU32(b, 32, 528);
  PutU32(b, 36, 1000);
  PutU32(b, 40, quint32(bomb.size()));
  PutU32(b, 44, 1);
  b += bomb;
  QTemporaryDir dir;
  const QString path = test::WriteFile(dir, "bomb.plk", b);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  // The read must fail and write no more than the announced 1000 bytes to the buffer.
  EXPECT_FALSE(ReadEntry(path, "ini", buf));
  EXPECT_LE(out.size(), 1000);
}

TEST(Container, DamagedExecutableHeadersGiveNoImage) {
  QTemporaryDir dir;
  QByteArray pe = FakePe();
  // A table of 65535 sections runs far past the end of the file.
  qToLittleEndian<quint16>(0xFFFF, pe.data() + 0x80 + 6);  // 65535 sections
  // The first 4096 bytes of the test binary keep the ELF header but lose the section table.
  QByteArray elf = ReadAll(RunningExecutablePath()).left(4096);  // section table cut off
  QByteArray lfanew = FakePe();
  // e_lfanew points near 4 GiB, past the end of the file.
  PutU32(lfanew, 0x3C, 0xFFFFFFF0);
  for (const QByteArray& bytes : {pe, elf, lfanew}) {
    const QString path = test::WriteFile(dir, "x.exe", bytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(ExecutableImageSize(f), 0);
    EXPECT_FALSE(CheckContainer(path));
  }
}

}  // namespace
}  // namespace pelko
