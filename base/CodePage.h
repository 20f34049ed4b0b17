#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringView>

namespace pelko {

// Windows code page numbers are kept as the vocabulary for encodings because
// books and settings written by other builds store them.
inline constexpr int kCodePageSystem = 0;  // "the system ANSI code page"
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageShiftJis = 932;
inline constexpr int kCodePageLatin1 = 1252;
inline constexpr int kCodePageUtf16Le = 1200;
inline constexpr int kCodePageUtf16Be = 1201;
inline constexpr int kCodePageUtf8 = 65001;

// The code page a Windows system of this locale would use ("zh_TW" -> 950,
// "zh_CN" -> 936, "ja_JP" -> 932, anything else -> 1252).
int LocaleAnsiCodePage(const QString& localeName);

// The legacy code page used for text without a mark.  Defaults from the
// locale, but falls back to 936 where the locale is not Chinese or Japanese:
// the legacy text files this program's readers open are mostly GBK.
int DefaultSystemCodePage(const QString& localeName);

// The process-wide provider: the setting when one was given, else the
// default from the current locale.  Tests override it.
int SystemCodePage();
void SetSystemCodePage(int codePage);  // 0 restores the locale default

// Decodes or encodes through Qt's ICU-backed converters.  kCodePageSystem
// means SystemCodePage().  An unknown code page decodes as Latin-1.
QString DecodeCodePage(QByteArrayView bytes, int codePage);
QByteArray EncodeCodePage(QStringView text, int codePage);
bool IsCodePageSupported(int codePage);

// The code page of a charset name as pages, feeds and headers declare it
// ("gb2312", "Shift_JIS", "windows-1251", "koi8-r", or any other name or
// alias the converters know), case-insensitively.  Names without a Windows
// code page get a number of their own for this run (above 65535).  0 when
// no converter knows the name.
int CodePageOfCharset(QByteArrayView name);
// A stateless decoder for the code page (invalid when none is known).
QStringDecoder MakeDecoder(int codePage);
// The encoder EncodeCodePage uses, which reports characters it cannot
// write (hasError); invalid when none is known.
QStringEncoder MakeEncoder(int codePage);
// The converter's name for the code page ("GB18030", "windows-950"), or
// "code page N" when none is known.
QString CodePageName(int codePage);

// The fast path of the double-byte code pages (936 as GB18030, 950, 949):
// decodes `bytes` into `out` (room for bytes.size() units) through a pair
// table built once per code page from the converter itself, so the result
// is the converter's.  False, with `out` partly written, when the bytes hold
// anything the table does not cover (four-byte GB18030 sequences, invalid
// or cut pairs, unmapped pairs); the caller then decodes them with
// MakeDecoder.  Code pages without a table always answer false.
bool DecodeDoubleByteFast(QByteArrayView bytes, int codePage, char16_t* out, qsizetype& produced);
bool HasDoubleByteTable(int codePage);

}  // namespace pelko
