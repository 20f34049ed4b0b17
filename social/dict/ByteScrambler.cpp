/*
 * Scrambles and unscrambles buffers in place as a stream. Each byte or code unit is XORed with the
 * high part of a running key, and the key then advances from the scrambled value, so both
 * directions produce the same key sequence from the same start key. The byte variants XOR with the
 * top 8 bits of a 16-bit key. The unit variants XOR with bits 8 to 23 of a 32-bit key.
 */
#include "social/dict/ByteScrambler.h"

namespace pelko {

void UnscrambleBytes(QByteArray& data, std::uint16_t key) {
  auto* p = reinterpret_cast<std::uint8_t*>(data.data());
  for (qsizetype i = 0, n = data.size(); i < n; ++i) {
    const std::uint8_t d = p[i];
    p[i] = std::uint8_t(d ^ (key >> 8));
    // d is the byte as read, still scrambled. ScrambleBytes feeds the same value after scrambling,
    // so both sides stay in step.
    key = std::uint16_t(kScramblerA + kScramblerB * std::uint16_t(key + d));
  }
}

void ScrambleBytes(QByteArray& data, std::uint16_t key) {
  auto* p = reinterpret_cast<std::uint8_t*>(data.data());
  for (qsizetype i = 0, n = data.size(); i < n; ++i) {
    // The scrambled output, not the plain byte, advances the key, which is what UnscrambleBytes
    // sees when reading.
    const std::uint8_t d = std::uint8_t(p[i] ^ (key >> 8));
    p[i] = d;
    key = std::uint16_t(kScramblerA + kScramblerB * std::uint16_t(key + d));
  }
}

void UnscrambleUnits(char16_t* units, qsizetype n, std::uint32_t key) {
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = units[i];
    units[i] = char16_t(c ^ ((key >> 8) & 0xFFFF));
    // The 32-bit key wraps modulo 2^32 through unsigned arithmetic, and the scrambled unit c feeds
    // it as in the byte variant.
    key = kScramblerA + kScramblerB * (key + c);
  }
}

void ScrambleUnits(char16_t* units, qsizetype n, std::uint32_t key) {
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = char16_t(units[i] ^ ((key >> 8) & 0xFFFF));
    units[i] = c;
    key = kScramblerA + kScramblerB * (key + c);
  }
}

}  // namespace pelko
