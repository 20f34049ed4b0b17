// Packed downloads: LZO and scrambled bodies behind the "PLKZ" header.
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include "library/PackedTransfer.h"

namespace pelko {
namespace {

QByteArray Sample() {
  QFile f("/usr/share/man/zh_CN/man1/ls.1.gz");
  QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  return bytes + QString::fromUtf8("第一章 重复的文字 ").repeated(500).toUtf8();
}

TEST(PackedTransfer, BothMethodsGiveBackTheBytes) {
  const QByteArray data = Sample();
  for (const PackMethod m : {PackMethod::Lzo, PackMethod::Scramble}) {
    const QByteArray packed = PackTransfer(data, m);
    ASSERT_TRUE(IsPackedTransfer(packed));
    const auto back = UnpackTransfer(packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
  }
  EXPECT_LT(PackTransfer(data, PackMethod::Lzo).size(), data.size());
  // Other scrambler constants (a setting) do not read the default's bytes.
  const ScramblerKeys other{1, 3};
  EXPECT_EQ(Unscramble(Scramble("text", other), other), "text");
  EXPECT_NE(*UnpackTransfer(PackTransfer("some text", PackMethod::Scramble), other), "some text");
}

TEST(PackedTransfer, DamagedOrOversizedBodiesGiveNothing) {
  const QByteArray data = Sample();
  const QByteArray lzo = PackTransfer(data, PackMethod::Lzo);
  const auto with = [](QByteArray b, int offset, quint32 value) {
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(b.data()) + offset);
    return b;
  };
  const quint32 size = qFromLittleEndian<quint32>(lzo.constData() + 4);
  QByteArray flipped = lzo;
  flipped[40] = char(flipped[40] ^ 0x20);
  const struct {
    const char* what;
    QByteArray body;
  } cases[] = {
      {"a flipped body byte (CRC)", flipped},
      {"another check word", with(lzo, 12, 12345)},
      {"a stated size one short", with(lzo, 4, size - 1)},
      {"a stated size one long", with(lzo, 4, size + 1)},
      {"cut short", lzo.left(lzo.size() - 10)},
  };
  for (const auto& c : cases) EXPECT_FALSE(UnpackTransfer(c.body)) << c.what;
  // The unpacked size is capped before anything is allocated.
  EXPECT_FALSE(UnpackTransfer(lzo, {}, size - 1));
  EXPECT_TRUE(UnpackTransfer(lzo, {}, size));
  // Sixteen bytes are a header alone: not a packed transfer.
  EXPECT_FALSE(IsPackedTransfer(PackTransfer("", PackMethod::Scramble)));
  EXPECT_FALSE(IsPackedTransfer("plain text that is long enough"));
}

}  // namespace
}  // namespace pelko
