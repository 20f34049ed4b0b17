// Timed lyrics: the .lrc form, Lyrics3 and ID3v2 tags (well-formed and
// hostile), the sources of an audio file, and the clock that shows them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <mutex>

#include "tests/common/TestUtil.h"
#include "view/Lyrics.h"
#include "view/LyricsClock.h"

namespace pelko {
namespace {

using Lines = std::vector<LyricLine>;

// Resolves a name under the media fixtures folder through the shared test-data helper.
QString Fixture(const char* name) { return test::TestData(QStringLiteral("view/fixtures/media/") + name); }

// Each case pairs lyric text with its expected lines in time order. A line with several time tags
// gives one entry per tag. "[00:01.5]" reads as 1500 ms and "[00:01.05]" as 1050 ms. Tags such as
// [ti:] and untimed lines give nothing. Equal times keep their order in the text, so "half" comes
// before "half again" at 1500 ms.
TEST(LyricsText, TimeTagsOffsetsAndRepeatedLines) {
  // The offset tag shifts later times: [offset:500] moves 1000 to 1500, and [offset:-250.9] is
  // expected to give 750, so the fraction of the offset is dropped.
  const struct {
    const char* text;
    Lines expected;
  } cases[] = {
      {"[00:01.50]a\n[00:03.00][00:05.00]b", {{1500, "a"}, {3000, "b"}, {5000, "b"}}},
      {"[offset:500]\n[00:01.00]x", {{1500, "x"}}},
      {"[offset:-250.9]\n[00:01.00]x", {{750, "x"}}},
      {"[ti:title]\n[ar:someone]\nplain line\n[00:02]no fraction", {{2000, "no fraction"}}},
      {"[00:01.5]half\r\n[00:01.500]half again\r\n[00:01.05]five hundredths", {{1050, "five hundredths"}, {1500, "half"}, {1500, "half again"}}},
      {"[00:09.00]later\n[00:02.00]earlier", {{2000, "earlier"}, {9000, "later"}}},
      {"[00:01.00][00:xx]mixed", {{1000, "mixed"}}},
      {"[00:01.00 unclosed", {}},
      {"[999999999:59.99]far", {{999999999LL * 60000 + 59990, "far"}}},  // 64-bit times
      {"[00:01.00]中文 歌词 🎵", {{1000, "中文 歌词 🎵"}}},
      {"", {}},
  };
  // Results are compared whole, so order and duplicates both count; the streamed text names the
  // failing case.
  for (const auto& c : cases) EXPECT_EQ(ParseLyricsText(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// A million unclosed brackets must give nothing, and 100000 tags before one text must give 100000
// entries at 1000 ms. A reader that recursed once per bracket or tag would exhaust the stack here.
TEST(LyricsText, AMillionOpeningBracketsAreReadWithoutRecursion) {
  QString line(1000000, QLatin1Char('['));
  EXPECT_TRUE(ParseLyricsText(line).empty());
  QString tags;
  for (int i = 0; i < 100000; ++i) tags += "[00:01.00]";
  const Lines many = ParseLyricsText(tags + "x");
  ASSERT_EQ(many.size(), 100000u);
  EXPECT_EQ(many.back(), (LyricLine{1000, "x"}));
}

// Puts a Lyrics3 v2 tag after some audio bytes. The six-digit size counts the body from
// "LYRICSBEGIN" through the last field, and "LYRICS200" ends the tag. For Field("LYR",
// "[00:01.00]x") the field is 19 bytes and the body 30, so the size reads 000030 and the whole
// buffer is 50 bytes.
QByteArray Lyrics3(const QByteArray& fields) {
  const QByteArray body = "LYRICSBEGIN" + fields;
  return "audio" + body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

// A field is a three-letter name, a five-digit data length and the data, so Field("IND", "11")
// gives "IND0000211".
QByteArray Field(const char* name, const QByteArray& data) {
  return name + QByteArray::number(data.size()).rightJustified(5, '0') + data;
}

TEST(Lyrics3Tag, ReadsTheLyricsFieldBeforeAnId3v1Tag) {
  const QByteArray lyr = "[00:01.00]one\r\n[00:02.00]two";
  // The LYR field has to be found after IND and an unrelated EAL field.
  const QByteArray tag = Lyrics3(Field("IND", "11") + Field("EAL", "album") + Field("LYR", lyr));
  EXPECT_EQ(ReadLyrics3(tag), QString::fromLatin1(lyr));
  // A 128-byte ID3v1 tag ("TAG" plus 125 bytes) after the Lyrics3 tag must not hide it.
  const QByteArray id3v1 = "TAG" + QByteArray(125, ' ');
  EXPECT_EQ(ReadLyrics3(tag + id3v1), QString::fromLatin1(lyr));
  // Untimed lyrics are not for the clock.
  EXPECT_FALSE(ReadLyrics3(Lyrics3(Field("IND", "10") + Field("LYR", lyr))));
}

// Each buffer below breaks one size or marker, and each must give no lyrics rather than a read
// outside the buffer.
TEST(Lyrics3Tag, SizesNeverReachPastTheTag) {
  // The last case keeps 40 of good's 50 bytes, dropping "audio" and the first five letters of
  // LYRICSBEGIN, so the stored size points before the buffer's start.
  const QByteArray good = Lyrics3(Field("LYR", "[00:01.00]x"));
  const QByteArray cases[] = {
      "LYRICS200",
      "999999LYRICS200",
      "LYRICSBEGIN999999LYRICS200",
      "LYRICSBEGINLYR99999ab000018LYRICS200",  // field longer than the tag
      "LYRICSBEGINLYR-0001x000020LYRICS200",
      "xxxxxxxxxxxxxxxxxxxxxx000011LYRICS200",  // no LYRICSBEGIN where the size points
      QByteArray(good).replace("LYRICSBEGIN", "LYRICSBEGIX"),
      good.right(40),
  };
  for (const QByteArray& c : cases) EXPECT_FALSE(ReadLyrics3(c)) << c.constData();
}

QByteArray Synchsafe(quint32 n) {
  const char b[] = {char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
  return QByteArray(b, 4);
}
QByteArray Be32(quint32 n) {
  const char b[] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return QByteArray(b, 4);
}

// The ten-byte tag header is "ID3", the major version, a zero revision, the flags and the
// synchsafe length of the frames.
QByteArray Id3(int version, const QByteArray& frames, char flags = 0) {
  return QByteArray("ID3") + char(version) + char(0) + flags + Synchsafe(quint32(frames.size())) + frames;
}
// Version 2 frames have a three-character id and a three-byte size with no flags. Versions 3 and 4
// have a four-character id, a four-byte size (plain in 3, synchsafe in 4) and two zero flag bytes.
QByteArray Frame(int version, const QByteArray& id, const QByteArray& data) {
  if (version == 2) {
    const char b[] = {char(data.size() >> 16), char(data.size() >> 8), char(data.size())};
    return id + QByteArray(b, 3) + data;
  }
  return id + (version == 4 ? Synchsafe(quint32(data.size())) : Be32(quint32(data.size()))) + QByteArray(2, 0) + data;
}

// Each version carries the same four frames. The title is UTF-8 and 300 letters long. The artist
// is UTF-16 with a little-endian byte-order mark. The picture header differs: PIC has a
// three-letter format, type and description, while APIC has a MIME type, type and empty
// description. The lyrics are unsynchronised, with language "eng" and an empty description.
TEST(Id3v2Tag, TitleArtistPictureAndLyricsInEveryVersion) {
  const QByteArray longTitle = "\x03" + QByteArray(300, 'T');  // a size above 127 tells plain from synchsafe
  for (int v : {2, 3, 4}) {
    const bool v22 = v == 2;
    QByteArray frames = Frame(v, v22 ? "TT2" : "TIT2", longTitle) +
                        Frame(v, v22 ? "TP1" : "TPE1", QByteArray("\x01\xff\xfe", 3) + QByteArray(reinterpret_cast<const char*>(u"歌手"), 4)) +
                        Frame(v, v22 ? "PIC" : "APIC",
                              v22 ? QByteArray("\x00PNG\x03" "desc\x00", 10) + "PICTURE" : QByteArray("\x00image/png\x00\x03\x00", 13) + "PICTURE") +
                        Frame(v, v22 ? "ULT" : "USLT", QByteArray("\x03" "eng\x00", 5) + "[00:01.00]line");
    const auto info = ReadId3v2(Id3(v, frames));
    ASSERT_TRUE(info) << v;
    EXPECT_EQ(info->title, QString(300, 'T')) << v;
    EXPECT_EQ(info->artist, QString("歌手")) << v;
    EXPECT_EQ(info->picture, "PICTURE") << v;
    EXPECT_EQ(info->lyricsText, "[00:01.00]line") << v;
  }
}

// The SYLT header is 11 bytes: encoding, language, timestamp format 2 (milliseconds), content type
// 1 and the description "desc". Each entry is text followed by a four-byte time. The expected
// lines drop the leading newline of "\nfirst", and the empty entry at time 0 ends the list, so
// "after end" at 9 ms never appears.
TEST(Id3v2Tag, SynchronisedLyricsAreBoundedByTheFrame) {
  QByteArray sylt("\x00" "eng" "\x02\x01" "desc\x00", 11);
  sylt += QByteArray("\nfirst\x00", 7) + Be32(1200) + QByteArray("second\x00", 7) + Be32(3400) + QByteArray("\x00", 1) +
          Be32(0) + QByteArray("after end\x00", 10) + Be32(9);
  const auto info = ReadId3v2(Id3(3, Frame(3, "SYLT", sylt)));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->syncedLyrics, (Lines{{1200, "first"}, {3400, "second"}}));
  // An entry cut off by the frame's end is dropped, nothing is read past it.
  QByteArray cut = sylt.left(11) + QByteArray("first\x00", 6) + Be32(5) + "half";
  // "half" has neither a terminator nor a time after it.
  const auto partial = ReadId3v2(Id3(3, Frame(3, "SYLT", cut)));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->syncedLyrics, (Lines{{5, "first"}}));
}

TEST(Id3v2Tag, HostileSizesEndTheWalk) {
  const QByteArray text = Frame(3, "TIT2", QByteArray("\x00title", 6));
  // Each case may give no result or a result with no title and no lyrics. The cases are a size
  // byte with its top bit set, a frame size past the tag, a frame of 16777217 bytes (2^24 + 1),
  // the extended-header flag 0x40 on a tag too small for one, a two-byte version 2 frame and major
  // version 9.
  const QByteArray cases[] = {
      QByteArray("ID3\x03\x00\x00\x80\x00\x00\x00", 10),                        // not synchsafe
      Id3(3, Frame(3, "TIT2", "x").left(6) + Be32(0x7fffffff) + "\0\0x"),       // frame past the tag
      Id3(3, "TIT2" + Be32(16777217) + QByteArray(2, 0)),                        // above 16 MiB
      Id3(4, text, 0x40),                                                        // extended header larger than the tag
      Id3(2, "TT"),                                                              // a header cut short
      QByteArray("ID3\x09\x00\x00\x00\x00\x00\x10", 10) + QByteArray(16, 'a'),  // unknown version
  };
  for (const QByteArray& c : cases) {
    const auto info = ReadId3v2(c);
    if (info) {
      EXPECT_TRUE(info->title.isEmpty() && info->lyricsText.isEmpty());
    }
  }
  // A tag claiming more bytes than the buffer holds reads what is there.
  QByteArray truncated = Id3(3, text + Frame(3, "TPE1", QByteArray("\x00" "artist", 7)));
  truncated.chop(3);
  const auto info = ReadId3v2(truncated);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "title");
  EXPECT_TRUE(info->artist.isEmpty());
}

// id3.mp3 gives its lyrics from the USLT frame, with the repeated line doubled by its two tags.
// lrc.mp3 takes its lines from an .lrc file, decoded from GBK with a 500 ms offset.
TEST(TrackLyrics, FromTheId3TagOrTheLrcBesideTheFile) {
  const TrackLyrics id3 = ReadTrackLyrics(Fixture("id3.mp3"));
  EXPECT_EQ(id3.source, "id3-uslt");
  EXPECT_EQ(id3.title, QString("月光"));
  EXPECT_EQ(id3.artist, "Pelko");
  EXPECT_EQ(id3.lines, (Lines{{1500, "第一句"}, {3000, "second line"}, {5000, "second line"}}));

  const TrackLyrics lrc = ReadTrackLyrics(Fixture("lrc.mp3"));
  EXPECT_EQ(lrc.source, "lrc");
  EXPECT_EQ(lrc.lines, (Lines{{1500, "中文歌词"}, {62750, "end"}}));  // GBK, offset 500

  QTemporaryDir dir;
  QFile id3File(Fixture("id3.mp3"));
  ASSERT_TRUE(id3File.open(QIODevice::ReadOnly));
  // Lyrics3 comes first, even with an ID3 tag in front.
  const QByteArray withLyrics3 = id3File.readAll() + Lyrics3(Field("IND", "11") + Field("LYR", "[00:00.10]l3"));
  EXPECT_EQ(ReadTrackLyrics(test::WriteFile(dir, "both.mp3", withLyrics3)).lines, (Lines{{100, "l3"}}));
}

// FormatLyricTime takes milliseconds and shows unpadded minutes with two-digit seconds and
// hundredths, so 62750 is 1:02.75. FormatTrackTime takes seconds, so 65 is 1:05, and it gives
// nothing for 0.
TEST(LyricsTimes, Formats) {
  EXPECT_EQ(FormatLyricTime(1500), "0:01.50");
  EXPECT_EQ(FormatLyricTime(62750), "1:02.75");
  EXPECT_EQ(FormatLyricTime(999999999LL * 60000), "999999999:00.00");
  EXPECT_EQ(FormatTrackTime(65), "1:05");
  EXPECT_EQ(FormatTrackTime(0), "");
}

// The clock hands out its lines in order; pause holds them, a seek moves
// to the position, stop ends the thread even while a line is far away.
class Collected {
 public:
  // The clock calls back from its own thread, so every access to lines goes through the mutex, and
  // Get hands back a copy.
  void Add(const QString& s) {
    std::lock_guard l(m);
    lines << s;
  }
  QStringList Get() {
    std::lock_guard l(m);
    return lines;
  }
  // Polls every 2 ms until n lines have arrived or ms have passed, then reports whether n was
  // reached. A slow run waits longer, but a hang still ends.
  bool WaitFor(int n, int ms) {
    QElapsedTimer t;
    t.start();
    while (Get().size() < n && t.elapsed() < ms) QThread::msleep(2);
    return Get().size() >= n;
  }

 private:
  std::mutex m;
  QStringList lines;
};

TEST(LyricsClock, LinesInOrderThroughPauseSeekAndStop) {
  Collected got;
  LyricsClock clock([&](const QString& s, qint64) { got.Add(s); });
  // The lines are given out of order. "a" at 10 ms must come before "b" at 40 ms, and "far" is a
  // minute away.
  clock.Start({{40, "b"}, {10, "a"}, {60000, "far"}});
  ASSERT_TRUE(got.WaitFor(2, 5000));
  EXPECT_EQ(got.Get(), (QStringList{"a", "b"}));
  clock.Pause();
  clock.Seek(59990);  // resume just before the far line
  // Five seconds is far below the minute "far" would need without the seek.
  ASSERT_TRUE(got.WaitFor(3, 5000));
  EXPECT_EQ(got.Get().last(), "far");
  // Back to the start: the first lines come again.
  clock.Seek(0);
  ASSERT_TRUE(got.WaitFor(5, 5000));
  // The fourth and fifth lines must be "a" and "b" again.
  EXPECT_EQ(got.Get().mid(3), (QStringList{"a", "b"}));
  // With the next line an hour away, Stop must still return within 2 s, so the clock thread cannot
  // sleep until its next line.
  clock.Start({{3600000, "never"}});
  QElapsedTimer t;
  t.start();
  clock.Stop();
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_FALSE(clock.Running());
}

}  // namespace
}  // namespace pelko
