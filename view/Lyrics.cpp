/*
 * Reads lyrics, title, artist and cover picture from an audio file and parses LRC-style timed
 * text. ReadTrackLyrics tries the sources in a fixed order: a Lyrics3 tag at the file's end, a
 * .lrc file beside it, the ID3v2 tag's unsynchronised lyrics and then its synchronised ones,
 * keeping the first that yields lines. Title, artist and picture come only from ID3v2. Text lyrics
 * go through ParseLyricsText, which returns lines sorted by milliseconds. Lengths read from the
 * file are checked against the bytes present before any slice is taken.
 */
#include "view/Lyrics.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "base/CodePage.h"
#include "base/TextDecoding.h"

namespace pelko {
namespace {

// Digits only, at most `maxDigits` of them (keeps every value far from
// overflowing); nothing for anything else.
std::optional<qint64> Digits(QStringView s, int maxDigits) {
  // Nine digits of minutes times 60000 stays far inside qint64.
  if (s.isEmpty() || s.size() > maxDigits) return std::nullopt;
  qint64 v = 0;
  for (QChar c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c.unicode() - u'0');
  }
  return v;
}

// "m:ss", "m:ss.ff" (a decimal fraction of a second) → ms.
std::optional<qint64> ParseTimeTag(QStringView tag) {
  const qsizetype colon = tag.indexOf(u':');
  // A colon at index 0 leaves no minutes, which is rejected.
  if (colon <= 0) return std::nullopt;
  const auto minutes = Digits(tag.left(colon).trimmed(), 9);
  if (!minutes) return std::nullopt;
  QStringView rest = tag.mid(colon + 1).trimmed();
  QStringView fraction;
  const qsizetype dot = rest.indexOf(u'.');
  if (dot >= 0) {
    fraction = rest.mid(dot + 1);
    rest = rest.left(dot);
  }
  // Seconds must be one or two digits.
  const auto seconds = Digits(rest, 2);
  if (!seconds) return std::nullopt;
  qint64 ms = *minutes * 60000 + *seconds * 1000;
  if (!fraction.isEmpty()) {
    // ".5", ".50" and ".500" are all half a second.
    const auto f = Digits(fraction.left(3), 3);
    if (!f) return std::nullopt;
    // ".5" gives 5 × 100 = 500 ms, ".50" gives 50 × 10 and ".500" gives 500 × 1; ".5004" reads
    // only "500" at scale 1, so it is 500 ms.
    static constexpr qint64 kScale[] = {0, 100, 10, 1};
    ms += *f * kScale[std::min<qsizetype>(fraction.size(), 3)];
  }
  return ms;
}

// "[offset:n]": n ms, the part before any ".".
std::optional<qint64> ParseOffsetTag(QStringView tag) {
  const qsizetype colon = tag.indexOf(u':');
  // The key "offset" is matched case-insensitively.
  if (colon < 0 || tag.left(colon).trimmed().compare(u"offset", Qt::CaseInsensitive) != 0) return std::nullopt;
  QStringView n = tag.mid(colon + 1).trimmed();
  const qsizetype dot = n.indexOf(u'.');
  // Any fraction is dropped: "+250.7" becomes 250.
  if (dot >= 0) n = n.left(dot);
  bool negative = false;
  if (n.startsWith(u'-') || n.startsWith(u'+')) {
    negative = n.front() == u'-';
    n = n.mid(1);
  }
  const auto v = Digits(n, 12);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

quint32 BigEndian32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }

// Seven bits per byte; nothing when a byte uses the eighth.
std::optional<quint32> Synchsafe(const uchar* p) {
  quint32 v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] & 0x80) return std::nullopt;
    v = v << 7 | p[i];
  }
  return v;
}

// A string in an ID3 text encoding up to its terminator (or the end);
// `pos` moves past the terminator.
QString TakeId3String(QByteArrayView data, qsizetype& pos, int encoding) {
  // Encodings 1 and 2 are UTF-16 and end at two zero bytes at an even distance from pos; the
  // others end at one zero byte.
  const bool wide = encoding == 1 || encoding == 2;
  qsizetype end = pos;
  if (wide) {
    while (end + 1 < data.size() && !(data[end] == 0 && data[end + 1] == 0)) end += 2;
  } else {
    while (end < data.size() && data[end] != 0) ++end;
  }
  // Keeps the slice inside the data when no terminator is found.
  end = std::min(end, data.size());
  const QByteArrayView bytes = data.sliced(pos, end - pos);
  // pos skips the terminator but never passes the end of the data.
  pos = std::min(data.size(), end + (wide ? 2 : 1));
  QString text;
  switch (encoding) {
    case 1: {  // UTF-16 with a byte-order mark (little-endian without one)
      if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF)
        text = DecodeCodePage(bytes.sliced(2), kCodePageUtf16Be);
      else if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE)
        text = DecodeCodePage(bytes.sliced(2), kCodePageUtf16Le);
      else
        text = DecodeCodePage(bytes, kCodePageUtf16Le);
      break;
    }
    case 2: text = DecodeCodePage(bytes, kCodePageUtf16Be); break;
    case 3: text = QString::fromUtf8(bytes); break;
    // Encoding 0 and any unknown value are decoded with the system code page.
    default: text = DecodeCodePage(bytes, kCodePageSystem); break;
  }
  return text;
}

QString Id3Text(QByteArrayView frame) {
  if (frame.isEmpty()) return {};
  // The first byte of a text frame is its encoding.
  qsizetype pos = 1;
  QString text = TakeId3String(frame, pos, uchar(frame[0]));
  return text.trimmed();
}

}  // namespace

std::vector<LyricLine> ParseLyricsText(const QString& text) {
  std::vector<LyricLine> out;
  qint64 offset = 0;
  // Splits on CRLF, CR and LF alike.
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (const QString& raw : lines) {
    QStringView line = QStringView(raw).trimmed();
    if (!line.startsWith(u'[')) continue;
    // Every leading tag of the line, one after another (no recursion: a
    // line of a million "[" is read in one pass).
    std::vector<qint64> times;
    bool any = false;
    // "[00:12.00][01:30.00]Chorus" gives two entries with the same text. An offset tag applies to
    // the time tags after it, on this line and later ones, and other tags such as "[ar:…]" are
    // consumed and ignored.
    while (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      if (close < 0) break;
      const QStringView tag = line.mid(1, close - 1);
      line = line.mid(close + 1);
      any = true;
      // Times are shifted by the offset and clamped at 0: offset -500 on "[00:00.20]" gives 200 -
      // 500, which becomes 0.
      if (auto t = ParseTimeTag(tag)) times.push_back(std::max<qint64>(0, *t + offset));
      else if (auto o = ParseOffsetTag(tag)) offset = *o;
    }
    // A line whose leading "[" has no "]" gives nothing.
    if (!any) continue;
    const QString lyric = line.trimmed().toString();
    for (qint64 t : times) out.push_back({t, lyric});
  }
  // A stable sort keeps file order among equal times.
  std::stable_sort(out.begin(), out.end(), [](const LyricLine& a, const LyricLine& b) { return a.ms < b.ms; });
  return out;
}

std::optional<QString> ReadLyrics3(QByteArrayView tail) {
  const qsizetype n = tail.size();
  // "LYRICS200" ends the tag, just before an ID3v1 tag when there is one.
  qsizetype end = -1;
  // The end marker sits either at the very end or just before a 128-byte ID3v1 block that starts
  // with "TAG": 128 + 9 = 137 bytes from the end.
  if (n >= 9 && tail.sliced(n - 9) == QByteArrayView("LYRICS200")) end = n - 9;
  else if (n >= 137 && tail.sliced(n - 128, 3) == QByteArrayView("TAG") &&
           tail.sliced(n - 137, 9) == QByteArrayView("LYRICS200"))
    end = n - 137;
  if (end < 6) return std::nullopt;
  bool ok = false;
  // Six ASCII digits before the marker give the tag's size, counted from "LYRICSBEGIN" up to the
  // size field.
  const qint64 size = tail.sliced(end - 6, 6).toByteArray().toLongLong(&ok);
  const qsizetype sizePos = end - 6;
  // Below 11 there is no room for "LYRICSBEGIN"; above sizePos the tag would start before the
  // buffer.
  if (!ok || size < 11 || size > sizePos) return std::nullopt;
  const qsizetype start = sizePos - qsizetype(size);
  if (tail.sliced(start, 11) != QByteArrayView("LYRICSBEGIN")) return std::nullopt;
  qsizetype pos = start + 11;
  // Each field is a three-character name, a five-digit length and that many bytes.
  while (pos + 8 <= sizePos) {
    const QByteArrayView name = tail.sliced(pos, 3);
    bool lenOk = false;
    const qint64 len = tail.sliced(pos + 3, 5).toByteArray().toLongLong(&lenOk);
    pos += 8;
    // A field never reaches past the tag.
    if (!lenOk || len < 0 || len > sizePos - pos) return std::nullopt;
    const QByteArrayView data = tail.sliced(pos, qsizetype(len));
    pos += qsizetype(len);
    if (name == QByteArrayView("IND")) {
      // An IND field that does not start with "11" rejects the whole tag.
      if (!data.startsWith("11")) return std::nullopt;
    } else if (name == QByteArrayView("LYR")) {
      // The first LYR field is the result.
      return DecodeBytes(data);
    }
  }
  return std::nullopt;
}

std::optional<Id3Info> ReadId3v2(QByteArrayView head, bool wantLyrics) {
  if (head.size() < 10 || !head.startsWith("ID3")) return std::nullopt;
  const uchar* h = reinterpret_cast<const uchar*>(head.data());
  const int version = h[3];
  // Only major versions 2 to 4 are read.
  if (version < 2 || version > 4) return std::nullopt;
  const auto tagSize = Synchsafe(h + 6);
  if (!tagSize) return std::nullopt;
  // The tag as far as it is in the buffer.
  const QByteArrayView tag = head.sliced(10, std::min<qsizetype>(qsizetype(*tagSize), head.size() - 10));
  qsizetype pos = 0;
  // Flag 0x40 marks an extended header, whose synchsafe size plus 4 is skipped. When it does not
  // fit, an empty Id3Info is returned rather than nothing, so the caller still treats the file as
  // tagged.
  if ((h[5] & 0x40) && version >= 3) {
    if (tag.size() < 4) return Id3Info{};
    const auto ext = Synchsafe(reinterpret_cast<const uchar*>(tag.data()));
    if (!ext || qint64(*ext) + 4 > tag.size()) return Id3Info{};
    pos = qsizetype(*ext) + 4;
  }
  Id3Info info;
  const bool v22 = version == 2;
  // A version 2.2 frame header is a 3-byte id and a 3-byte size; later versions use a 4-byte id, a
  // 4-byte size and 2 flag bytes.
  const qsizetype headerSize = v22 ? 6 : 10;
  while (pos + headerSize <= tag.size()) {
    const uchar* f = reinterpret_cast<const uchar*>(tag.data() + pos);
    // A zero byte where an id should start begins the padding, so the walk ends.
    if (f[0] == 0) break;  // padding
    const QByteArray id(tag.data() + pos, v22 ? 3 : 4);
    quint32 size;
    if (v22) {
      size = quint32(f[3]) << 16 | quint32(f[4]) << 8 | f[5];
    } else if (version == 3) {
      size = BigEndian32(f + 4);
    } else {
      // 2.4 sizes are synchsafe; some writers put plain sizes in anyway.
      size = Synchsafe(f + 4).value_or(BigEndian32(f + 4));
    }
    // Frames above 16 MiB, or reaching past the tag, end the walk.
    if (size > 16777216) break;
    pos += headerSize;
    if (qint64(size) > tag.size() - pos) break;
    const QByteArrayView data = tag.sliced(pos, qsizetype(size));
    pos += qsizetype(size);
    if (id == "TIT2" || id == "TT2") {
      info.title = Id3Text(data);
    } else if (id == "TPE1" || id == "TP1") {
      info.artist = Id3Text(data);
    } else if ((id == "APIC" || id == "PIC") && info.picture.isEmpty() && data.size() > 1) {
      const int enc = uchar(data[0]);
      qsizetype p = 1;
      if (id == "PIC") {
        p += 3;  // image format
      } else {
        while (p < data.size() && data[p] != 0) ++p;  // MIME type
        ++p;
      }
      ++p;  // picture type
      if (p < data.size()) {
        TakeId3String(data, p, enc);  // description
        if (p < data.size()) info.picture = data.sliced(p).toByteArray();
      }
    } else if ((id == "USLT" || id == "ULT") && info.lyricsText.isEmpty() && data.size() > 4) {
      const int enc = uchar(data[0]);
      qsizetype p = 4;  // encoding, language
      TakeId3String(data, p, enc);  // content descriptor
      if (p < data.size()) {
        qsizetype q = p;
        // The text runs to the frame's end; a terminator there is dropped.
        QString text = TakeId3String(data.sliced(0, data.size()), q, enc);
        info.lyricsText = text;
      }
    } else if ((id == "SYLT" || id == "SLT") && wantLyrics && info.syncedLyrics.empty() && data.size() > 6) {
      const int enc = uchar(data[0]);
      const int stampFormat = uchar(data[4]), contentType = uchar(data[5]);
      if (stampFormat != 2 && contentType != 1) continue;
      qsizetype p = 6;
      TakeId3String(data, p, enc);  // content descriptor
      // Each entry is text and a 4-byte time; the frame's end bounds the loop.
      while (p < data.size()) {
        const QString text = TakeId3String(data, p, enc);
        if (p + 4 > data.size()) break;
        const qint64 ms = BigEndian32(reinterpret_cast<const uchar*>(data.data() + p));
        p += 4;
        // An empty entry at time 0 ends the list.
        if (text.isEmpty() && ms == 0) break;
        QString line = text;
        // Lines often start with the line break that separates them.
        while (line.startsWith(u'\n') || line.startsWith(u'\r')) line.remove(0, 1);
        info.syncedLyrics.push_back({ms, line});
      }
      std::stable_sort(info.syncedLyrics.begin(), info.syncedLyrics.end(),
                       [](const LyricLine& a, const LyricLine& b) { return a.ms < b.ms; });
    }
  }
  return info;
}

TrackLyrics ReadTrackLyrics(const QString& path) {
  TrackLyrics out;
  QFile file(path);
  // A file that cannot be opened gives an empty result.
  if (!file.open(QIODevice::ReadOnly)) return out;
  const qint64 size = file.size();
  // Lyrics3 at the end.
  const qint64 tailSize = std::min(size, kLyrics3MaxTail);
  if (file.seek(size - tailSize)) {
    const QByteArray tail = file.read(tailSize);
    if (auto text = ReadLyrics3(tail)) {
      out.lines = ParseLyricsText(*text);
      if (!out.lines.empty()) out.source = QStringLiteral("lyrics3");
    }
  }
  // A .lrc file beside it.
  if (out.lines.empty()) {
    const QFileInfo info(path);
    // "song.mp3" looks for "song.lrc" in the same folder; files over 16 MiB are skipped.
    QFile lrc(info.dir().filePath(info.completeBaseName() + QStringLiteral(".lrc")));
    if (lrc.open(QIODevice::ReadOnly) && lrc.size() <= 16 * 1024 * 1024) {
      out.lines = ParseLyricsText(DecodeBytes(lrc.readAll()));
      if (!out.lines.empty()) out.source = QStringLiteral("lrc");
    }
  }
  // The ID3v2 tag: read its header, then only as much as it says.
  file.seek(0);
  QByteArray head = file.read(10);
  if (head.size() == 10 && head.startsWith("ID3")) {
    const uchar* h = reinterpret_cast<const uchar*>(head.constData());
    quint32 tagSize = 0;
    bool valid = true;
    // A size byte with its top bit set marks the header invalid. Then only the 10 header bytes are
    // passed on, and ReadId3v2 rejects them.
    for (int i = 6; i < 10; ++i) {
      valid = valid && !(h[i] & 0x80);
      tagSize = tagSize << 7 | (h[i] & 0x7f);
    }
    // Pictures make tags large, but not this large.
    if (valid) head += file.read(std::min<qint64>({qint64(tagSize), size - 10, qint64(64) * 1024 * 1024}));
    // Synchronised lyrics are parsed only when no earlier source gave lines.
    if (auto id3 = ReadId3v2(head, out.lines.empty())) {
      out.title = id3->title;
      out.artist = id3->artist;
      out.picture = id3->picture;
      // USLT text is parsed as LRC; text without time tags yields no lines, so SYLT gets its turn
      // below.
      if (out.lines.empty() && !id3->lyricsText.isEmpty()) {
        out.lines = ParseLyricsText(id3->lyricsText);
        if (!out.lines.empty()) out.source = QStringLiteral("id3-uslt");
      }
      if (out.lines.empty() && !id3->syncedLyrics.empty()) {
        out.lines = id3->syncedLyrics;
        out.source = QStringLiteral("id3-sylt");
      }
    }
  }
  return out;
}

// 75340 ms gives "1:15.34"; milliseconds are cut to hundredths, not rounded.
QString FormatLyricTime(qint64 ms) {
  ms = std::max<qint64>(0, ms);
  return QStringLiteral("%1:%2.%3")
      .arg(ms / 60000)
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000 / 10, 2, 10, QLatin1Char('0'));
}

// 125 gives "2:05"; zero or negative gives an empty string.
QString FormatTrackTime(qint64 seconds) {
  if (seconds <= 0) return {};
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace pelko
