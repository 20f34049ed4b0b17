/*
 * Tests the ZIP reader and writers by round-tripping archives through TZipFile and the streaming
 * TZipWriter, and by feeding the reader archives built by hand with BuildZip. Le16, Le32, Crc and
 * Deflate produce the little-endian fields, CRC-32 and raw deflate data that BuildZip lays out as
 * local headers, optional data descriptors, a central directory and an end record. RawMember
 * fields let those headers disagree with the data. Other tests patch bytes in a ZIP64 fixture,
 * check that ExtractAll keeps hostile member names inside the target folder, and check
 * SafeMemberBaseName.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/CodePage.h"
#include "core/formats/ZipFile.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Every ZIP header field is little-endian, so 0x0102 is written as the bytes 02 01.
QByteArray Le16(quint16 v) {
  QByteArray b(2, 0);
  qToLittleEndian(v, b.data());
  return b;
}
QByteArray Le32(quint32 v) {
  QByteArray b(4, 0);
  qToLittleEndian(v, b.data());
  return b;
}
// zlib's crc32 starts a fresh checksum from 0; the checksum covers the uncompressed bytes, which
// is what both ZIP headers store.
quint32 Crc(const QByteArray& b) { return quint32(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size()))); }

QByteArray Deflate(const QByteArray& in) {
  z_stream z{};
  // Window bits of -15 make zlib write raw deflate with no zlib header or trailer, which is what
  // ZIP method 8 holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the largest output the input can produce, so the single Z_FINISH call below
  // fits without a loop.
  QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), 0);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case; trimming keeps only the bytes deflate produced.
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

// A member as another program might write it: any flags, a data
// descriptor, sizes that may lie.
struct RawMember {
  QByteArray name;
  QByteArray data;  // uncompressed
  // When false the member is stored as method 0 and its bytes are copied unchanged.
  bool deflate = true;
  // Extra general-purpose flag bits; the tests below use bit 0, the encryption flag, and bit 11,
  // the UTF-8 name flag.
  quint16 flags = 0;
  // Sets flag bit 3, zeroes the CRC and sizes in the local header and writes them in a descriptor
  // after the data.
  bool descriptor = false;
  // -1 means the real length of data; any other value is written as the uncompressed size in both
  // headers.
  qint64 declaredSize = -1;  // the uncompressed size the headers claim
  // -1 means the real position of the local header; any other value is written in the central
  // entry as that member's offset.
  qint64 localOffsetOverride = -1;
};

// Members are laid out in order, each as a 30-byte local header, its name and its packed data.
// Offsets are taken before a member is written, so the first member sits at 0 and its name starts
// at byte 30. The central entries collected along the way follow the last member, then a 22-byte
// end record and the comment.
QByteArray BuildZip(const std::vector<RawMember>& members, const QByteArray& comment = {}) {
  QByteArray out, central;
  for (const RawMember& m : members) {
    const QByteArray packed = m.deflate ? Deflate(m.data) : m.data;
    const quint32 crc = Crc(m.data);
    const quint32 usize = quint32(m.declaredSize >= 0 ? m.declaredSize : m.data.size());
    const quint32 offset = quint32(m.localOffsetOverride >= 0 ? m.localOffsetOverride : out.size());
    const quint16 flags = quint16(m.flags | (m.descriptor ? 8 : 0));
    // Local header: signature, version 20, flags, method 8 or 0, then a zero time and date.
    out += Le32(0x04034B50) + Le16(20) + Le16(flags) + Le16(m.deflate ? 8 : 0) + Le16(0) + Le16(0);
    // With a descriptor the CRC and both sizes stay zero here; the real values follow the data.
    if (m.descriptor) out += Le32(0) + Le32(0) + Le32(0);
    else out += Le32(crc) + Le32(quint32(packed.size())) + Le32(usize);
    out += Le16(quint16(m.name.size())) + Le16(0) + m.name + packed;
    if (m.descriptor) out += Le32(0x08074B50) + Le32(crc) + Le32(quint32(packed.size())) + Le32(usize);
    // The central entry always carries the real CRC and sizes, even when the local header left
    // them zero.
    central += Le32(0x02014B50) + Le16(20) + Le16(20) + Le16(flags) + Le16(m.deflate ? 8 : 0) + Le16(0) + Le16(0) +
               Le32(crc) + Le32(quint32(packed.size())) + Le32(usize) + Le16(quint16(m.name.size())) + Le16(0) +
               Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(offset) + m.name;
  }
  // The directory begins right after the last member, and the end record stores this offset.
  const quint32 cdOffset = quint32(out.size());
  out += central;
  // End record: both disk numbers 0, the entry count for this disk and in total, the directory
  // size and offset, then the comment length and bytes.
  out += Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(quint16(members.size())) + Le16(quint16(members.size())) +
         Le32(quint32(central.size())) + Le32(cdOffset) + Le16(quint16(comment.size())) + comment;
  return out;
}

// The bulky CJK text is deflated, so its compressed size is expected below a tenth of the
// original; mimetype is added with compression off and reads back as method 0.
TEST(ZipFile, WriterRoundTripKeepsNamesDataAndComment) {
  TZipFile w;
  const QByteArray big = QByteArray("第一章 正文。").repeated(5000);
  w.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  w.AddEntry(QStringLiteral("文件夹/第一章.txt"), big, true);
  w.AddEntry(QStringLiteral("empty.txt"), QByteArray(), true);
  w.comment = "archive comment";
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(w.Save(buf));

  TZipFile r;
  ASSERT_TRUE(r.LoadBytes(bytes)) << r.ErrorString().toStdString();
  ASSERT_EQ(r.Count(), 3);
  EXPECT_EQ(r.Name(0), QStringLiteral("mimetype"));
  EXPECT_EQ(r.Entry(0).method, 0);
  EXPECT_EQ(r.Name(1), QStringLiteral("文件夹/第一章.txt"));
  // Bit 11 is the ZIP flag for UTF-8 names, expected here because the name is not ASCII.
  EXPECT_TRUE(r.Entry(1).flags & (1u << 11));
  EXPECT_LT(r.Entry(1).compressedSize, quint32(big.size()) / 10);
  EXPECT_EQ(r.Data(1), big);
  EXPECT_EQ(r.Data(2), QByteArray());
  EXPECT_EQ(r.comment, QByteArray("archive comment"));
  EXPECT_EQ(r.IndexOf(QStringLiteral("empty.txt")), 2);
  // "mimetype" must sit at offset 30 for EPUB readers that sniff it.
  EXPECT_EQ(bytes.mid(30, 8), QByteArray("mimetype"));
  QString error;
  QByteArray out;
  // Index 7 is past the three entries; the failing call reports why through the error string.
  EXPECT_FALSE(r.Data(7, out, &error));
  EXPECT_EQ(error, QStringLiteral("Index out of range."));
}

// The GBK name has no bit 11, so its decoding depends on the code page set before loading.
// Resetting the code page right after LoadBytes means the expected name can only come from
// decoding done during the load.
TEST(ZipFile, ReadsDescriptorsLegacyNamesAndLongComments) {
  SetSystemCodePage(kCodePageGbk);
  const QByteArray gbkName = EncodeCodePage(u"第二章.txt", kCodePageGbk);
  const QByteArray comment(40000, 'c');  // forces the backward search far past the last 22 bytes
  // The first two members use data descriptors, one deflated and one stored; the third is flagged
  // with bit 11 as a UTF-8 name.
  const QByteArray zip = BuildZip({{"a.txt", "alpha text", true, 0, true},
                                   {gbkName, "beta", false, 0, true},
                                   {QByteArray("第三章.txt"), "gamma", true, 1u << 11}},
                                  comment);
  TZipFile r;
  ASSERT_TRUE(r.LoadBytes(zip)) << r.ErrorString().toStdString();
  SetSystemCodePage(0);
  ASSERT_EQ(r.Count(), 3);
  EXPECT_EQ(r.Data(0), QByteArray("alpha text"));
  EXPECT_EQ(r.Name(1), QStringLiteral("第二章.txt"));
  EXPECT_EQ(r.Data(1), QByteArray("beta"));
  EXPECT_EQ(r.Name(2), QStringLiteral("第三章.txt"));
  EXPECT_EQ(r.comment, comment);
}

TEST(ZipFile, DamagedDataIsACrcError) {
  QByteArray zip = BuildZip({{"a.txt", QByteArray("hello world, hello world"), false}});
  // The fixed local header is 30 bytes and "a.txt" is 5, so this is the fourth byte of the stored
  // data, and the stored CRC no longer matches.
  zip[30 + 5 + 3] = 'X';  // inside the stored data
  TZipFile r;
  // Loading still succeeds; the mismatch is reported only when the member is read.
  ASSERT_TRUE(r.LoadBytes(zip));
  QByteArray out;
  QString error;
  EXPECT_FALSE(r.Data(0, out, &error));
  EXPECT_EQ(error, QStringLiteral("CRC Error in \"a.txt\"."));
  // A failed read leaves out empty instead of holding the damaged bytes.
  EXPECT_TRUE(out.isEmpty());
}

// A device that cannot seek back, like a pipe.
class SequentialSink : public QIODevice {
 public:
  QByteArray bytes;
  // Being sequential is what makes the piped copy below expect data descriptors.
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    bytes.append(data, size);
    return size;
  }
};

// The same entries go to a seekable QBuffer and to a sequential sink. On the streamed member,
// check expects the descriptor flag only in the piped copy. mimetype, added whole, never has it.
TEST(ZipFile, StreamingWriterPatchesHeadersOrWritesDescriptors) {
  QByteArray big;
  // Numbers from i * 7919 % 100003 and CJK text make about 40000 varied lines. The lines are fed
  // in 7777-byte slices, so the entry spans many Write calls.
  for (int i = 0; i < 40000; ++i) big += QByteArray::number(i * 7919 % 100003) + "，第" + QByteArray::number(i) + "行\n";
  // write covers the error path. A second End with nothing open fails, and Finish is expected to
  // fail after it. The bytes in scratch are never checked.
  auto write = [&](QIODevice& out) {
    TZipWriter w(out);
    EXPECT_TRUE(w.Add(QStringLiteral("mimetype"), "application/epub+zip", 0));
    EXPECT_TRUE(w.Begin(QStringLiteral("文本/长.txt"), 1));
    for (qsizetype at = 0; at < big.size(); at += 7777) EXPECT_TRUE(w.Write(big.mid(at, 7777)));
    EXPECT_TRUE(w.End());
    EXPECT_TRUE(w.Begin(QStringLiteral("stored.bin"), 0));
    EXPECT_TRUE(w.Write(QByteArray("raw bytes")));
    EXPECT_TRUE(w.End());
    // Begin takes method 6 and is expected to succeed; with no Write the entry reads back empty.
    EXPECT_TRUE(w.Begin(QStringLiteral("empty"), 6));
    EXPECT_TRUE(w.End());
    EXPECT_FALSE(w.End());  // nothing open
    EXPECT_FALSE(w.Finish());  // the writer failed: nothing more is written
  };
  auto check = [&](const QByteArray& bytes, bool descriptors) {
    TZipFile r;
    ASSERT_TRUE(r.LoadBytes(bytes)) << r.ErrorString().toStdString();
    ASSERT_EQ(r.Count(), 4);
    EXPECT_EQ(bytes.mid(30, 8), QByteArray("mimetype"));
    EXPECT_EQ(r.Entry(0).method, 0);
    EXPECT_EQ(r.Name(1), QStringLiteral("文本/长.txt"));
    EXPECT_EQ(r.Entry(1).method, 8);
    EXPECT_LT(r.Entry(1).compressedSize, quint64(big.size()) / 2);
    EXPECT_EQ(r.Data(1), big);
    EXPECT_EQ(r.Data(2), QByteArray("raw bytes"));
    EXPECT_EQ(r.Data(3), QByteArray());
    // Flag bit 3 marks a member whose CRC and sizes follow its data.
    EXPECT_EQ(bool(r.Entry(1).flags & 8), descriptors);
    EXPECT_FALSE(r.Entry(0).flags & 8);
  };
  // finish writes the same entries as write but without the extra End, so its Finish must succeed.
  auto finish = [&](QIODevice& out) {
    TZipWriter w(out);
    w.Add(QStringLiteral("mimetype"), "application/epub+zip", 0);
    w.Begin(QStringLiteral("文本/长.txt"), 1);
    for (qsizetype at = 0; at < big.size(); at += 7777) w.Write(big.mid(at, 7777));
    w.End();
    w.Begin(QStringLiteral("stored.bin"), 0);
    w.Write(QByteArray("raw bytes"));
    w.End();
    w.Begin(QStringLiteral("empty"), 6);
    w.End();
    EXPECT_TRUE(w.Finish()) << w.ErrorString().toStdString();
  };
  {
    QByteArray scratch;
    QBuffer b(&scratch);
    b.open(QIODevice::WriteOnly);
    write(b);
  }
  QByteArray seekable;
  QBuffer buf(&seekable);
  buf.open(QIODevice::WriteOnly);
  finish(buf);
  check(seekable, false);
  SequentialSink pipe;
  pipe.open(QIODevice::WriteOnly);
  finish(pipe);
  check(pipe.bytes, true);
}

// ZIP64 as other tools write it: the end record and locator, saturated
// classic fields, sizes and offsets in extra fields.
TEST(ZipFile, Zip64ArchivesOpenAndDamagedRecordsAreRefused) {
  QFile f(test::TestData(QStringLiteral("core/fixtures/nested64.cbz")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray good = f.readAll();
  TZipFile r;
  ASSERT_TRUE(r.LoadBytes(good)) << r.ErrorString().toStdString();
  EXPECT_EQ(r.Count(), 10);
  const int page = r.IndexOf(QStringLiteral("ch1/002.png"));
  ASSERT_GE(page, 0);
  EXPECT_TRUE(r.Data(page).startsWith("\x89PNG"));

  // The ZIP64 end locator and end record signatures are searched from the end of the file.
  const qsizetype locator = good.lastIndexOf(QByteArray::fromHex("504b0607"));
  const qsizetype record = good.lastIndexOf(QByteArray::fromHex("504b0606"));
  ASSERT_GT(locator, 0);
  ASSERT_GT(record, 0);
  // Each case overwrites one little-endian ZIP64 field. At locator + 8 is the offset of the end
  // record. At record + 32, + 40 and + 48 are the total entry count, the directory size and the
  // directory offset.
  struct Case {
    const char* what;
    qsizetype at;
    QByteArray bytes;
  } cases[] = {
      {"locator points past the file", locator + 8, QByteArray::fromHex("ffffffffffffff7f")},
      {"locator points at member data", locator + 8, QByteArray::fromHex("0000000000000000")},
      {"directory offset past the record", record + 48, QByteArray::fromHex("ffffff0000000000")},
      {"entry count beyond the directory", record + 32, QByteArray::fromHex("ffffffffffffffff")},
      {"directory size beyond the file", record + 40, QByteArray::fromHex("ffffffffffffff7f")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    TZipFile z;
    EXPECT_FALSE(z.LoadBytes(bad));
    // A refused archive is expected to leave no entries behind.
    EXPECT_EQ(z.Count(), 0);
  }
}

// Archives made to hurt the reader: each must be refused, cleanly, with
// nothing written outside the target folder.
TEST(ZipFile, HostileArchivesAreRefused) {
  // 64 MiB of zeros deflates to a tiny member; its real size is over the 16 MiB limit set below.
  const QByteArray zeros(64 << 20, '\0');
  const QByteArray good = BuildZip({{"a.txt", "one"}, {"b.txt", "two"}});
  struct Case {
    const char* what;
    QByteArray zip;
    bool loads;  // the directory may be fine while the member is not
  };
  // good.right(22) is the bare end record, since good has no comment. Cutting 10 bytes before the
  // end record and putting it back leaves a directory shorter than the record claims. A local
  // offset override of 0 makes the second member share the first member's header.
  std::vector<Case> cases = {
      {"empty file", QByteArray(), false},
      {"just an end record", good.right(22), false},
      {"truncated to the local header", good.left(20), false},
      {"truncated before the end record", good.left(good.size() - 10), false},
      {"central directory cut short", good.left(good.size() - 22 - 10) + good.right(22), false},
      {"zip bomb: 64 MiB of zeros", BuildZip({{"bomb.txt", zeros}}), true},
      {"size that lies low", BuildZip({{"liar.txt", QByteArray(100000, 'x'), true, 0, false, 10}}), true},
      {"size that lies high", BuildZip({{"liar.txt", QByteArray(100, 'x'), true, 0, false, 100000}}), true},
      {"overlapping members",
       BuildZip({{"a.txt", QByteArray(1000, 'a'), false}, {"b.txt", QByteArray(1000, 'a'), false, 0, false, -1, 0}}),
       false},
      {"local offset past the directory", BuildZip({{"a.txt", "x", false, 0, false, -1, 100000}}), false},
      {"encrypted member", BuildZip({{"a.txt", "secret", false, 1}}), true},
  };
  // An end record that claims more entries than its directory holds.
  QByteArray lying = good;
  // Bytes 8 and 10 of the end record are the low bytes of the entry counts for this disk and in
  // total; 9 claims nine entries where the directory holds two.
  lying[lying.size() - 22 + 10] = 9;
  lying[lying.size() - 22 + 8] = 9;
  cases.push_back({"entry count larger than the directory", lying, false});
  // A central name length running past the directory.
  QByteArray longName = good;
  const qsizetype cd = longName.indexOf(QByteArray::fromHex("504b0102"));
  // Byte 28 of a central entry is the low byte of its name length, so the first name now claims
  // 255 bytes.
  longName[cd + 28] = char(0xFF);
  cases.push_back({"name length past the directory", longName, false});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZipFile r;
    // This per-entry limit is what the 64 MiB bomb goes over.
    r.SetMaxEntrySize(16 << 20);
    const bool loaded = r.LoadBytes(c.zip);
    EXPECT_EQ(loaded, c.loads) << r.ErrorString().toStdString();
    if (!loaded) {
      EXPECT_EQ(r.Count(), 0);
      EXPECT_FALSE(r.ErrorString().isEmpty());
      continue;
    }
    QByteArray out;
    QString error;
    // Where the directory loads, reading the first member must still fail and give a reason.
    EXPECT_FALSE(r.Data(0, out, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

// victim.txt lies outside the target and link.txt inside links to it; the unchanged victim shows
// extraction did not write through the link.
TEST(ZipFile, ExtractAllKeepsEveryMemberInsideTheFolder) {
  QTemporaryDir root;
  const QString target = root.filePath(QStringLiteral("out"));
  QDir().mkpath(target);
  // A link planted in the target must not be written through.
  const QString victim = test::WriteFile(root, QStringLiteral("victim.txt"), "untouched");
  ASSERT_TRUE(QFile::link(victim, target + QStringLiteral("/link.txt")));

  const std::vector<RawMember> members = {
      {"../../evil.txt", "slip"},    {"/etc/passwd.txt", "abs"},     {"..\\..\\win.txt", "back"},
      {"a/../../b.txt", "mixed"},    {"..", "dots"},                 {".", "dot"},
      {"folder/", ""},               {"deep/inner/ok.txt", "fine"},  {"link.txt", "through"},
      {"picture.PNG", "png bytes"},  {"notes.doc", "other"},
  };
  TZipFile zip;
  ASSERT_TRUE(zip.LoadBytes(BuildZip(members)));
  const ExtractResult all = ExtractAll(zip, target);
  QStringList written = QDir(target).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System);
  written.sort();
  // Every written file lands directly in the target under its base name, so ../, a/../ and a
  // leading slash are dropped. link.txt is listed because the link itself remains.
  EXPECT_EQ(written, (QStringList{QStringLiteral("b.txt"), QStringLiteral("evil.txt"), QStringLiteral("link.txt"),
                                  QStringLiteral("notes.doc"), QStringLiteral("ok.txt"), QStringLiteral("passwd.txt"),
                                  QStringLiteral("picture.PNG"), QStringLiteral("win.txt")}));
  // Of the eleven members, seven are written and three skipped; folder/ counts as neither.
  EXPECT_EQ(all.extracted, 7);
  EXPECT_EQ(all.skipped.size(), 3);  // "..", "." and the link
  QFile v(victim);
  ASSERT_TRUE(v.open(QIODevice::ReadOnly));
  EXPECT_EQ(v.readAll(), QByteArray("untouched"));
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("evil.txt"))));

  const QString filtered = root.filePath(QStringLiteral("filtered"));
  // The filter ".png" matches picture.PNG, so extension matching ignores case.
  const ExtractResult some = ExtractAll(zip, filtered, {QStringLiteral(".png")});
  EXPECT_EQ(some.extracted, 1);
  EXPECT_EQ(QDir(filtered).entryList(QDir::Files), QStringList{QStringLiteral("picture.PNG")});
}

// SafeMemberBaseName takes the part after the last slash of either kind. It gives empty for ".",
// "..", empty names and a trailing slash, and it drops ":", "*" and "?".
TEST(ZipFile, SafeMemberBaseName) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"a/b/c.txt", "c.txt"}, {"\\x.txt", "x.txt"}, {"..", ""},          {".", ""},
      {"", ""},               {"dir/", ""},          {"a/..", ""},        {"x\\..\\y.jpg", "y.jpg"},
      {"in:va*lid?.txt", "invalid.txt"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeMemberBaseName(in), want) << in.toStdString();
}

}  // namespace
}  // namespace pelko
