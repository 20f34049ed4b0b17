#pragma once
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pelko {

// The stream scrambler shared by packed server transfers, dictionary files
// and the Mongolian word list.  The key advances with the scrambled value,
// so scrambling and unscrambling walk the same key sequence.
inline constexpr std::uint16_t kScramblerA = 0x3A71;
inline constexpr std::uint16_t kScramblerB = 0x5D2B;
// The start key of dictionary files and of the Mongolian word list.
inline constexpr std::uint16_t kDictionaryKey = 0x6B1D;

// Byte variant, 16-bit key.
void UnscrambleBytes(QByteArray& data, std::uint16_t key);
void ScrambleBytes(QByteArray& data, std::uint16_t key);

// Code-unit variant, 32-bit key (dictionary definitions).
void UnscrambleUnits(char16_t* units, qsizetype n, std::uint32_t key);
void ScrambleUnits(char16_t* units, qsizetype n, std::uint32_t key);

}  // namespace pelko
