/*
 * Builds and reads packed transfers: a 16-byte little-endian header holding the magic, the
 * unpacked size, the CRC-32 of the body and a check word, followed by an LZO1X or scrambled body.
 * PackTransfer stores the check word as it is for LZO and complemented for scrambling.
 * UnpackTransfer verifies the CRC first, then tells the two methods apart by which form of the
 * check word it finds. LZO is initialised once, on first use.
 */
#include "library/PackedTransfer.h"

#include <QtEndian>

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <mutex>
#include <vector>

namespace pelko {
namespace {

constexpr quint32 kMagic = 0x5A4B4C50;  // "PLKZ" read little-endian
constexpr int kHeader = 16;

// The check word shared with the server; its complement marks a scrambled body.
quint32 CheckWord(quint32 size, quint32 crc) {
  // Mixes size and CRC, then rotates left by 7 bits; packer and unpacker compute it identically,
  // so the stored word can be compared.
  quint32 k = size * 2654435761u ^ crc ^ kMagic;
  return (k << 7) | (k >> 25);
}

quint32 Crc(const char* data, qsizetype size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // zlib's crc32 takes a uInt length, so larger bodies are fed in pieces of at most 2^30 bytes.
    const uInt n = uInt(std::min<qsizetype>(size, 1 << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), n);
    data += n;
    size -= n;
  }
  return quint32(crc);
}

bool LzoReady() {
  // A function-local static, so lzo_init runs once and a failure stays remembered for every later
  // call.
  static const bool ok = lzo_init() == LZO_E_OK;
  return ok;
}

}  // namespace

QByteArray Scramble(const QByteArray& plain, ScramblerKeys keys) {
  QByteArray out(plain.size(), '\0');
  // Only the low 16 bits of the length seed the key, so a 70000-byte input starts at key 4464.
  quint16 key = quint16(plain.size());
  for (qsizetype i = 0; i < plain.size(); ++i) {
    const auto c = quint8(quint8(plain[i]) ^ quint8(key >> 8));
    out[i] = char(c);
    key = quint16(keys.a + keys.b * quint16(key + c));
  }
  return out;
}

QByteArray Unscramble(const QByteArray& scrambled, ScramblerKeys keys) {
  QByteArray out(scrambled.size(), '\0');
  quint16 key = quint16(scrambled.size());
  for (qsizetype i = 0; i < scrambled.size(); ++i) {
    const auto d = quint8(scrambled[i]);
    // The key advances with the scrambled byte d, the same byte Scramble advanced with, so both
    // directions stay in step.
    out[i] = char(d ^ quint8(key >> 8));
    key = quint16(keys.a + keys.b * quint16(key + d));
  }
  return out;
}

bool IsPackedTransfer(const QByteArray& body) { return body.size() >= 17 && body.startsWith("PLKZ"); }

std::optional<QByteArray> UnpackTransfer(const QByteArray& body, ScramblerKeys keys, qint64 maxUnpacked) {
  if (!IsPackedTransfer(body)) return std::nullopt;
  const auto* h = reinterpret_cast<const uchar*>(body.constData());
  const quint32 size = qFromLittleEndian<quint32>(h + 4);
  const quint32 crc = qFromLittleEndian<quint32>(h + 8);
  const quint32 check = qFromLittleEndian<quint32>(h + 12);
  // The body is read in place: a large transfer is not copied before use.
  const char* packed = body.constData() + kHeader;
  const qsizetype packedSize = body.size() - kHeader;
  if (Crc(packed, packedSize) != crc) return std::nullopt;
  const quint32 k = CheckWord(size, crc);
  // The complemented word marks a scrambled body, which must equal the stated size because
  // scrambling keeps the length.
  if (check == ~k) {
    if (packedSize != qsizetype(size)) return std::nullopt;
    return Unscramble(body.mid(kHeader), keys);
  }
  // The size limit is tested before the buffer is allocated, so an oversized stated size is
  // refused without allocating.
  if (check != k || qint64(size) > maxUnpacked || !LzoReady()) return std::nullopt;
  // Every byte is written by the decoder or the result is dropped, so the
  // buffer is not cleared first.
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  lzo_uint outLen = size;
  // The output bound is exactly the stated size: the safe decoder stops
  // rather than write past it.
  const int r = lzo1x_decompress_safe(reinterpret_cast<const lzo_bytep>(packed), lzo_uint(packedSize),
                                      reinterpret_cast<lzo_bytep>(out.data()), &outLen, nullptr);
  if (r != LZO_E_OK || outLen != size) return std::nullopt;
  return out;
}

QByteArray PackTransfer(const QByteArray& data, PackMethod method, ScramblerKeys keys) {
  QByteArray packed;
  if (method == PackMethod::Scramble) {
    packed = Scramble(data, keys);
  } else {
    if (!LzoReady()) return {};
    // Room for LZO's worst case on incompressible input; for example, 1600 bytes get 1600 + 100 +
    // 67 = 1767.
    packed.resize(data.size() + data.size() / 16 + 64 + 3);
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint len = 0;
    if (lzo1x_1_compress(reinterpret_cast<const lzo_bytep>(data.constData()), lzo_uint(data.size()),
                         reinterpret_cast<lzo_bytep>(packed.data()), &len, work.data()) != LZO_E_OK)
      return {};
    packed.resize(qsizetype(len));
  }
  const quint32 size = quint32(data.size());
  const quint32 crc = Crc(packed.constData(), packed.size());
  const quint32 k = CheckWord(size, crc);
  QByteArray header(kHeader, '\0');
  auto* h = reinterpret_cast<uchar*>(header.data());
  qToLittleEndian<quint32>(kMagic, h);
  qToLittleEndian<quint32>(size, h + 4);
  qToLittleEndian<quint32>(crc, h + 8);
  qToLittleEndian<quint32>(method == PackMethod::Lzo ? k : ~k, h + 12);
  return header + packed;
}

}  // namespace pelko
