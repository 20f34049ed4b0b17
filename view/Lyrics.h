#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace pelko {

// One timed lyric line.  Times are 64-bit milliseconds from the start of
// the track.
struct LyricLine {
  qint64 ms = 0;
  QString text;
  bool operator==(const LyricLine& o) const { return ms == o.ms && text == o.text; }
};

// Lyrics text with "[m:ss.ff]" time tags (the .lrc form, also inside
// Lyrics3 and USLT): one entry per time tag, sorted by time (lines with
// equal times keep their order).  "[offset:n]" shifts the tags after it by
// n ms.  Lines without a time tag are ignored.
std::vector<LyricLine> ParseLyricsText(const QString& text);

// The "LYR" field of a Lyrics3 version 2 tag at the end of a file, given
// the file's last bytes (at least the tag and a following ID3v1 tag).
// Nothing when there is no valid tag or its lyrics are not timed.
std::optional<QString> ReadLyrics3(QByteArrayView fileTail);
// How many bytes from the end of a file ReadLyrics3 may need.
constexpr qint64 kLyrics3MaxTail = 999999 + 6 + 9 + 128;

// What an ID3v2 tag at the start of a file says.
struct Id3Info {
  QString title, artist;
  QByteArray picture;                  // the first attached picture
  QString lyricsText;                  // the first USLT frame, as text
  std::vector<LyricLine> syncedLyrics;  // the SYLT frame, when lyrics are wanted
};
// Reads the ID3v2 (2.2, 2.3 or 2.4) tag at the start of `head`; nothing
// when there is none.  Every size is bounded by the tag and frame ends.
std::optional<Id3Info> ReadId3v2(QByteArrayView head, bool wantLyrics = true);
// How many bytes from the start of a file ReadId3v2 may need (the largest
// tag size a synchsafe header can state).
constexpr qint64 kId3MaxHead = 10 + 0x0FFFFFFF;

// The timed lines of an audio file, from the first source that has any:
// its Lyrics3 tag, the ".lrc" file beside it, its ID3v2 USLT or SYLT frame.
struct TrackLyrics {
  std::vector<LyricLine> lines;
  QString source;  // "lyrics3", "lrc", "id3-uslt", "id3-sylt" or empty
  QString title, artist;
  QByteArray picture;
};
TrackLyrics ReadTrackLyrics(const QString& path);

// "m:ss.xx" (hundredths), as `pelko-cli lyrics` prints times.
QString FormatLyricTime(qint64 ms);
// A track length or position in seconds as "m:ss"; empty for 0.
QString FormatTrackTime(qint64 seconds);

}  // namespace pelko
