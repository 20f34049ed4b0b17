// Lyrics from outside bytes: .lrc text (and the LYR text of tags), Lyrics3
// tags at a file's end and ID3v2 tags at its start.  Sizes in the bytes
// must never lead a read past the buffer.
#include "base/TextDecoding.h"
#include "fuzz/FuzzUtil.h"
#include "view/Lyrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArrayView bytes = pelko::fuzz::View(data, size);
  const auto lines = pelko::ParseLyricsText(pelko::DecodeBytes(bytes));
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].ms < lines[i - 1].ms || lines[i].ms < 0) __builtin_trap();
  if (auto lyr = pelko::ReadLyrics3(bytes)) (void)pelko::ParseLyricsText(*lyr);
  if (auto id3 = pelko::ReadId3v2(bytes, true)) {
    if (id3->picture.size() > bytes.size()) __builtin_trap();
    (void)pelko::ParseLyricsText(id3->lyricsText);
  }
  return 0;
}
