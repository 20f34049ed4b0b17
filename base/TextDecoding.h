#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVector>

namespace pelko {

// Encodings as TLineStream numbers them.
enum TextEncoding : int {
  kEncodingAnsi = 0,
  kEncodingUtf16Le = 1,
  kEncodingUtf16Be = 2,
  kEncodingUtf8 = 3,
  kEncodingGbk = 4,
  kEncodingBig5 = 5,
};

// How a text file is written, as far as its text can be written again in the
// same form: what the line reader learnt while it read the file.
struct TextSourceForm {
  bool known = false;      // the whole file went through the line reader
  int codePage = 0;        // a real code page, never kCodePageSystem
  bool signature = false;  // it begins with a byte-order mark
  bool crLf = false;       // its line ends are CR LF (the first one decides), else LF
  bool finalLineEnd = false;  // its last line ends with a line end
  // Four-byte GB18030 sequences occur in it: characters beyond GBK are its own.
  bool beyondGbk = false;
  // Lines were read other than the file holds them: a line cut at the length
  // limit, or a CR inside a line.  Such a text cannot go back as it was.
  bool reshaped = false;
};

// "ansi", "utf-16le", "utf-16be", "utf-8", "gbk", "big5".
const char* EncodingName(int encoding);
// The code page that decodes bytes of this encoding.
int EncodingCodePage(int encoding);

// True for a signature, or for bytes that are well-formed UTF-8 up to the end.
// A zero byte means "not UTF-8": plain text never holds one, UTF-16 often does.
bool IsValidUtf8(QByteArrayView bytes);

// Accepts UTF-16 little-endian text without a mark and rejects 8-bit text
// (GBK, Big5, Latin-1).
bool LooksLikeUtf16Le(QByteArrayView bytes);

// True when GB18030 text holds a four-byte sequence (a character beyond
// GBK); the bytes are walked from a character boundary.
bool HoldsFourByteGb18030(QByteArrayView bytes);

// The statistical GBK/Big5 detector: kEncodingGbk, kEncodingBig5, or
// kEncodingAnsi when undecided (mostly Latin text, empty sample, no model).
int DetectGbBig5(QByteArrayView sample);

// Whole-buffer decoding with the full detector.
QString DecodeBytes(QByteArrayView bytes);

// The byte-pair model: two tables, GBK then Big5, each an int32 total and
// 256 x 256 int32 counts (first byte major), little-endian.
struct GbBig5Model {
  qint64 total[2] = {0, 0};
  QVector<qint32> counts[2];
  bool Valid() const { return total[0] > 0 && total[1] > 0; }
};
// Parses the resource layout; an invalid model when the size is wrong.
GbBig5Model ParseGbBig5Model(QByteArrayView data);
// The model of the "gbbig5" resource, loaded once.
const GbBig5Model& BuiltinGbBig5Model();
int DetectGbBig5(QByteArrayView sample, const GbBig5Model& model);

}  // namespace pelko
