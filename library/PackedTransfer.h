#pragma once
#include <QByteArray>

#include <optional>

namespace pelko {

// The two 16-bit constants of the byte scrambler (key = A + B * (key + d)).
// Settings "scrambler_a" and "scrambler_b"; these are their defaults.
struct ScramblerKeys {
  quint16 a = 22719;
  quint16 b = 52845;
};

// The byte scrambler: the key starts as the length; each output byte is the
// input byte XOR (key >> 8), and the key then moves on with the scrambled
// byte, so Unscramble(Scramble(x)) == x.
QByteArray Scramble(const QByteArray& plain, ScramblerKeys keys = {});
QByteArray Unscramble(const QByteArray& scrambled, ScramblerKeys keys = {});

// Packed transfers: "PLKZ", unpacked size, CRC-32 of the packed body and a
// check word (little-endian) before an LZO1X or scrambled body.
bool IsPackedTransfer(const QByteArray& body);
// The unpacked bytes; nothing on a bad CRC or check word, a size beyond
// `maxUnpacked`, or LZO data that does not give exactly the stated size.
std::optional<QByteArray> UnpackTransfer(const QByteArray& body, ScramblerKeys keys = {},
                                         qint64 maxUnpacked = qint64(256) << 20);
enum class PackMethod { Lzo, Scramble };
QByteArray PackTransfer(const QByteArray& data, PackMethod method, ScramblerKeys keys = {});

}  // namespace pelko
