/*
 * Turns a book into the entries of its container file and reads those entries back.
 * BuildItemStream writes one record per item into a byte stream and one token per item into a
 * space-separated "bookie" list; ReadItemStream walks the tokens and consumes records in the same
 * order, so both must agree on layout. ByteWriter and ByteReader fix that layout as little-endian
 * int32 and UTF-16 units. The "net" entry keeps contents and chapter data and is checked against
 * an already loaded book, while PerBookSettings and TakeBookFields carry book fields through the
 * "ini" entry. BuildBookEntries gathers everything, including video files, into one entry list.
 */
#include "core/BookContainerFormat.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

#include "base/CodePage.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"

namespace pelko {

namespace {

// Placed before every text record and stripped on reading.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Appends little-endian int32s and UTF-16 strings.
struct ByteWriter {
  QByteArray out;
  void I32(qint32 v) {
    char b[4];
    qToLittleEndian<qint32>(v, b);
    out.append(b, 4);
  }
  // Writes UTF-16 code units, so a character outside the basic plane takes two units; String's
  // length prefix counts units, e.g. "ab" writes 2 then 4 bytes.
  void Utf16(const QString& s) {
    for (QChar c : s) {
      char b[2];
      qToLittleEndian<quint16>(c.unicode(), b);
      out.append(b, 2);
    }
  }
  void String(const QString& s) {
    I32(qint32(s.size()));
    Utf16(s);
  }
};

// Reads what ByteWriter writes; every read is checked against the data and a
// failed read makes every later one fail too.
struct ByteReader {
  // A view only: the array it was made from must outlive the reader.
  QByteArrayView d;
  qsizetype pos = 0;
  bool ok = true;
  qsizetype Left() const { return d.size() - pos; }
  qint32 I32() {
    // Once ok is false every later read returns 0 or empty, so a caller can read several fields
    // and test ok once.
    if (!ok || Left() < 4) {
      ok = false;
      return 0;
    }
    const qint32 v = qFromLittleEndian<qint32>(d.data() + pos);
    pos += 4;
    return v;
  }
  QByteArrayView Bytes(qint64 n) {
    // A negative length from a damaged prefix fails as well as one past the end.
    if (!ok || n < 0 || n > Left()) {
      ok = false;
      return {};
    }
    const QByteArrayView v = d.sliced(pos, qsizetype(n));
    pos += qsizetype(n);
    return v;
  }
  QString Utf16(qint64 chars) {
    // The count is compared with half the remaining bytes before doubling, so chars * 2 stays
    // within the data.
    if (chars < 0 || chars > Left() / 2) {
      ok = false;
      return {};
    }
    const QByteArrayView b = Bytes(chars * 2);
    QString s(qsizetype(chars), Qt::Uninitialized);
    for (qsizetype i = 0; i < chars; ++i) s[i] = QChar(qFromLittleEndian<quint16>(b.data() + 2 * i));
    return s;
  }
  // A failed length read returns 0, which gives an empty string while ok stays false.
  QString String() { return Utf16(I32()); }
};

// Splits text into lines at CR LF, CR or LF; a final line end does not start
// another line.
QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lines.append(text.mid(start, i - start));
      if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
      start = i + 1;
    }
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

// Every line, the last included, ends in CR LF, so SplitLines returns the same number of lines; an
// empty list gives an empty string.
QString JoinLines(const QStringList& lines) {
  QString t;
  for (QString l : lines) {
    // A line end inside a line would split it into two on reading.
    l.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    t += l;
    t += QLatin1String("\r\n");
  }
  return t;
}

QString JoinLines(const LineStore& lines) {
  QString t;
  // Reserves the text plus two characters of line end per line.
  t.reserve(lines.textSize() + 2 * lines.size());
  for (QStringView l : lines) {
    const qsizetype at = t.size();
    t += l;
    // Only the characters just appended are scanned.
    for (qsizetype i = at; i < t.size(); ++i)
      if (t[i] == QLatin1Char('\r') || t[i] == QLatin1Char('\n')) t[i] = QLatin1Char(' ');
    t += QLatin1String("\r\n");
  }
  return t;
}

QByteArray EncodeJpeg(const QImage& img) {
  QByteArray jpeg;
  QBuffer buf(&jpeg);
  buf.open(QIODevice::WriteOnly);
  // Converted to RGB32 first, then saved at quality 90; a failed save leaves the array empty.
  img.convertToFormat(QImage::Format_RGB32).save(&buf, "JPG", 90);
  return jpeg;
}

QByteArray EncodePng(const QImage& img) {
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return png;
}

// The JPEG record form: an int32 byte count and then the bytes, read back by the last branch of
// ReadPictureRecord.
QByteArray JpegRecord(const QByteArray& jpeg) {
  ByteWriter w;
  w.I32(qint32(jpeg.size()));
  w.out += jpeg;
  return w.out;
}

// Reads a picture record into pic; false when the data are damaged.
bool ReadPictureRecord(ByteReader& r, TMyPic& pic) {
  // The first four bytes are peeked without consuming them: GIF and PNG carry no length prefix, so
  // their size is found by walking their structure, while anything else is an int32 length
  // followed by JPEG bytes.
  if (r.Left() < 4) return r.ok = false;
  const QByteArrayView head = r.d.sliced(r.pos, 4);
  QByteArrayView bytes;
  if (head == QByteArrayView("GIF8")) {
    const qsizetype n = GifLength(r.d.sliced(r.pos));
    if (n < 0) return r.ok = false;
    bytes = r.Bytes(n);
    pic.format = QStringLiteral("gif");
  } else if (head == QByteArrayView("\x89PNG")) {
    const qsizetype n = PngLength(r.d.sliced(r.pos));
    if (n < 0) return r.ok = false;
    bytes = r.Bytes(n);
    pic.format = QStringLiteral("png");
  } else {
    const qint32 n = r.I32();
    // A zero length is an absent picture: four bytes are consumed and pic keeps its empty fields.
    if (n == 0) return true;  // no picture
    bytes = r.Bytes(n);
    pic.format = QStringLiteral("jpg");
  }
  if (!r.ok) return false;
  pic.encoded = bytes.toByteArray();
  // Bytes that do not decode leave a null picture but still count as read.
  pic.picture = QImage::fromData(pic.encoded);
  return true;
}

// Appends the size and loop options after a "<param>" marker, e.g. width 320, height 240 and loop
// give "src<param>width=320 height=240 loop=1"; with none set the source is unchanged.
QString VideoSourceWithTail(const TMyPic& pic) {
  QString s = pic.videoSource;
  if (pic.width > 0 || pic.height > 0 || pic.loop) {
    s += QLatin1String("<param>");
    if (pic.width > 0) s += QStringLiteral("width=%1 ").arg(pic.width);
    if (pic.height > 0) s += QStringLiteral("height=%1 ").arg(pic.height);
    if (pic.loop) s += QLatin1String("loop=1");
  }
  return s;
}

// Only an existing local file qualifies; a "$vw" slot name or an address with "://" is never
// stored again.
bool IsStorableVideoFile(const QString& source) {
  return !source.isEmpty() && !source.startsWith(QLatin1String("$vw")) && !source.contains(QLatin1String("://")) &&
         QFileInfo(source).isFile();
}

}  // namespace

// ---- picture lengths ------------------------------------------------------------

qsizetype GifLength(QByteArrayView d) {
  // The 13-byte header ends in a packed byte at index 10 whose bit 0x80 announces a global colour
  // table of 3 × 2^(n+1) bytes, e.g. low bits 7 mean 768 bytes. The result is the offset just past
  // the 0x3B trailer, i.e. the file's length, or -1 when data end early or a block is unknown.
  if (d.size() < 13 || !d.startsWith("GIF8")) return -1;
  auto at = [&](qsizetype i) { return quint8(d[i]); };
  qsizetype p = 13;
  if (at(10) & 0x80) p += 3 * (qsizetype(1) << ((at(10) & 7) + 1));
  // Each sub-block is a length byte and that many bytes; a zero length ends the run, and data that
  // end first give false.
  auto skipSubBlocks = [&]() {
    while (p < d.size()) {
      const int n = at(p++);
      if (n == 0) return true;
      p += n;
    }
    return false;
  };
  while (p < d.size()) {
    const quint8 b = at(p++);
    if (b == 0x3B) return p;  // trailer
    if (b == 0x21) {          // extension: label, then sub-blocks
      // The extra increment skips the extension's label byte.
      if (++p > d.size() || !skipSubBlocks()) return -1;
    } else if (b == 0x2C) {   // image: descriptor, colour table, LZW size, data
      // The image descriptor is nine bytes with its packed flags last; after any local colour
      // table, the increment skips the LZW minimum code size.
      if (p + 9 > d.size()) return -1;
      const quint8 flags = at(p + 8);
      p += 9;
      if (flags & 0x80) p += 3 * (qsizetype(1) << ((flags & 7) + 1));
      if (++p > d.size() || !skipSubBlocks()) return -1;
    } else {
      return -1;
    }
  }
  return -1;
}

qsizetype PngLength(QByteArrayView d) {
  // After the 8-byte signature, each chunk is a 4-byte big-endian length, a 4-byte type, the data
  // and a 4-byte CRC, so 12 + length bytes. The result is the offset past the IEND chunk; lengths
  // above 2^31 - 1 or running past the data give -1.
  if (d.size() < 8 || d.first(8) != QByteArrayView("\x89PNG\r\n\x1a\n", 8)) return -1;
  qsizetype p = 8;
  while (d.size() - p >= 12) {
    const quint32 len = qFromBigEndian<quint32>(d.data() + p);
    if (len > 0x7FFFFFFFu || qint64(len) + 12 > d.size() - p) return -1;
    const bool end = d.sliced(p + 4, 4) == QByteArrayView("IEND");
    p += 12 + qsizetype(len);
    if (end) return p;
  }
  return -1;
}

// GIF and PNG are stored raw, trimmed to their own structure so the reader can find where they
// end. Malformed bytes with a decoded picture are re-encoded as PNG and kept only if that PNG
// measures whole; otherwise the JPEG forms follow. The last fallback, four zero bytes, reads back
// as no picture.
QByteArray PictureRecord(const TMyPic& pic) {
  if (pic.format == QLatin1String("gif") || pic.format == QLatin1String("png")) {
    const bool gif = pic.format == QLatin1String("gif");
    const qsizetype n = gif ? GifLength(pic.encoded) : PngLength(pic.encoded);
    // Only a well-formed file can be found again by its own structure.
    if (n > 0) return pic.encoded.left(n);
    if (!pic.picture.isNull()) {
      const QByteArray png = EncodePng(pic.picture);
      if (PngLength(png) == png.size()) return png;
    }
  }
  // Stored JPEG bytes are kept as they are, behind a length prefix.
  if (pic.format == QLatin1String("jpg") && !pic.encoded.isEmpty()) return JpegRecord(pic.encoded);
  if (!pic.picture.isNull()) return JpegRecord(EncodeJpeg(pic.picture));
  return QByteArray(4, '\0');
}

// ---- item stream ----------------------------------------------------------------

ItemStream BuildItemStream(ebook& book) {
  ItemStream s;
  ByteWriter w;
  // Starting from the slots already in use keeps a resave from reusing a slot that is already
  // taken.
  quint32 usedSlots = book.videoSlots;
  for (const auto& item : book.Items()) {
    if (auto text = std::dynamic_pointer_cast<TSegment>(item)) {
      LineStore lines;
      QVector<qintptr> flags;
      {
        // The lines are copied under the lock and encoded after it is released.
        auto locked = text->Lock();
        lines = locked->strings;
        flags = locked->objects;
      }
      if (lines.isEmpty()) {
        // "0" is a picture: an empty text item keeps one empty paragraph.
        lines.append(QString());
        // The flag of the lone empty line is set.
        flags = {1};
      }
      const QByteArray utf8 = kUtf8Bom + JoinLines(lines).toUtf8();
      w.I32(qint32(utf8.size()));
      w.out += utf8;
      // Flag bits are padded to whole 32-bit words: 33 lines need 2 words, 8 bytes. Line i's bit
      // is bit i % 8 of byte i / 8, and lines beyond the flag list stay 0.
      QByteArray bits(((lines.size() + 31) / 32) * 4, '\0');
      for (qsizetype i = 0; i < lines.size(); ++i)
        if (i < flags.size() && flags[i]) bits[i / 8] = char(quint8(bits[i / 8]) | (1u << (i % 8)));
      w.I32(qint32(bits.size()));
      w.out += bits;
      // The token is the line count, at least 1 here, so positive tokens always mean text.
      s.bookie += QString::number(lines.size()) + QLatin1Char(' ');
      continue;
    }
    auto pic = std::dynamic_pointer_cast<TMyPic>(item);
    if (!pic) continue;
    const bool video = pic->videoFlag == -1;
    if (!video && pic->caption.isEmpty()) {
      w.out += PictureRecord(*pic);
      s.bookie += QLatin1String("0 ");
      continue;
    }
    w.I32(qint32(pic->caption.size()));
    w.Utf16(pic->caption);
    // Written as left, top, right, bottom and rebuilt on reading from two corner points.
    const QRect& b = pic->captionBox;
    w.I32(b.left());
    w.I32(b.top());
    w.I32(b.right());
    w.I32(b.bottom());
    if (video) {
      // A local video file takes the lowest free slot, e.g. used bits 0b101 give slot 1 and the
      // name "$vw1"; the item's source becomes that name. With all slots taken the original path
      // is written instead.
      if (IsStorableVideoFile(pic->videoSource)) {
        int slot = 0;
        while (slot < ebook::kVideoSlots && (usedSlots & (1u << slot))) ++slot;
        if (slot < ebook::kVideoSlots) {
          usedSlots |= 1u << slot;
          const QString name = QStringLiteral("$vw%1").arg(slot);
          s.videos.append({slot, ContainerSource::File(name, pic->videoSource, false)});
          pic->videoSource = name;
        }
      }
      w.String(VideoSourceWithTail(*pic));
    }
    w.out += PictureRecord(*pic);
    s.bookie += video ? QLatin1String("-2 ") : QLatin1String("-1 ");
  }
  // Written back so the "videos" setting and BuildBookEntries see the new slots.
  book.videoSlots = usedSlots;
  s.bytes = std::move(w.out);
  return s;
}

// Items are built in a local vector and handed to the book only once every token has been read, so
// any failure returns false with the book unchanged. Bytes left after the last record are not
// checked. Each picture counts one page and each text item ceil(n / l) pages, e.g. 95 lines at 40
// per page count 3.
bool ReadItemStream(ebook& book, const QByteArray& data, const QString& bookie, int linesPerPage) {
  ByteReader r{data};
  std::vector<std::shared_ptr<TPageItem>> items;
  qint64 pages = 0;
  qint64 totalLines = 0;
  // A lines-per-page of zero or less is treated as 1.
  const int l = std::max(1, linesPerPage);
  // Tokens are taken one at a time: the list comes from the book too, and a
  // split copy of a long one costs far more than its text.
  const QStringView all(bookie);
  for (qsizetype at = 0;;) {
    while (at < all.size() && all[at] == QLatin1Char(' ')) ++at;
    if (at >= all.size()) break;
    qsizetype end = at;
    while (end < all.size() && all[end] != QLatin1Char(' ')) ++end;
    const QStringView token = all.sliced(at, end - at);
    at = end;
    bool isNumber = false;
    const qint64 n = token.toLongLong(&isNumber);
    // Tokens below -2 and non-numbers fail; 0 is a bare picture, -1 and -2 captioned ones,
    // positive values text.
    if (!isNumber || n < -2) return false;
    if (n == 0) {
      auto pic = std::make_shared<TMyPic>();
      if (!ReadPictureRecord(r, *pic)) return false;
      items.push_back(pic);
      ++pages;
    } else if (n < 0) {
      auto pic = std::make_shared<TMyPic>();
      pic->caption = r.String();
      const qint32 left = r.I32(), top = r.I32(), right = r.I32(), bottom = r.I32();
      pic->captionBox = QRect(QPoint(left, top), QPoint(right, bottom));
      // Only "-2" records carry a video source string.
      if (n == -2) pic->ParseVideoSource(r.String());
      if (!r.ok || !ReadPictureRecord(r, *pic)) return false;
      // A captioned picture or video without a readable picture is left out.
      if (pic->picture.isNull() && pic->videoFlag != -1) continue;
      items.push_back(pic);
      ++pages;
    } else {
      // Text length and text, then flag length and flag bits, in the order BuildItemStream writes
      // them.
      const qint32 textBytes = r.I32();
      QByteArrayView text = r.Bytes(textBytes);
      const qint32 flagBytes = r.I32();
      const QByteArrayView bits = r.Bytes(flagBytes);
      // Every line has a flag bit and a line end in the file: that bounds the
      // line count by the data actually present, before anything is
      // allocated for it.  Flag bytes alone are no bound, as a compressed
      // entry of zero bytes expands a thousandfold.
      if (!r.ok || n > qint64(bits.size()) * 8) return false;
      if (text.startsWith(kUtf8Bom)) text = text.sliced(3);
      // All lines but the last end in at least one byte of line break, so n lines need at least n
      // - 1 bytes: 10 bytes allow at most 11 lines.
      if (n > qint64(text.size()) + 1) return false;
      totalLines += n;
      if (totalLines > kMaxBookLines) return false;
      QStringList lines = SplitLines(QString::fromUtf8(text));
      // Pads with empty lines or cuts extra ones, so the segment always has exactly n lines.
      lines.resize(qsizetype(n));
      auto seg = std::make_shared<TSegment>();
      {
        auto locked = seg->Lock();
        locked->strings = LineStore(lines);
        locked->objects.resize(lines.size());
        // The earlier bound keeps i / 8 inside the flag bytes for every line.
        for (qsizetype i = 0; i < lines.size(); ++i) locked->objects[i] = (quint8(bits[i / 8]) >> (i % 8)) & 1;
        // The first line's flag is always set on reading, whatever its stored bit.
        locked->objects[0] = 1;
      }
      // The text item adds ceil(n / l) pages.
      pages += (n + l - 1) / l;
      items.push_back(seg);
    }
    // Line positions (page times lines per page) must stay far inside int.
    if (pages > kMaxBookLines || pages * l > kMaxBookLinePositions) return false;
  }
  // Reached only when every token and record was read.
  book.PutItems(std::move(items));
  book.linesPerPage = l;
  book.pageCount = int(pages);
  return true;
}

// ---- net entry ------------------------------------------------------------------

QByteArray BuildNetEntry(ebook& book) {
  // With a fetched set, every contents title with a non-zero page count is added to it before
  // writing, which changes the book.
  if (!book.fetchedChapters.isEmpty()) {
    for (const auto& c : book.contents)
      if (c.second != 0) book.fetchedChapters.insert(c.first);
  }
  // Layout: contents pages, chapter count, a set flag, the titles as CR LF lines, one int32 per
  // title, the addresses as lines, then the fetched titles when the flag is set.
  ByteWriter w;
  w.I32(book.contentsPages);
  w.I32(book.webChapterCount);
  const bool hasSet = !book.fetchedChapters.isEmpty();
  w.I32(hasSet ? 1 : 0);
  QStringList titles;
  for (const auto& c : book.contents) titles.append(c.first);
  w.String(JoinLines(titles));
  for (const auto& c : book.contents) w.I32(c.second);
  w.String(JoinLines(book.chapterAddresses));
  if (hasSet) {
    // Sorted so the output does not depend on the set's order.
    QStringList sorted(book.fetchedChapters.begin(), book.fetchedChapters.end());
    sorted.sort();
    w.String(JoinLines(sorted));
  }
  return w.out;
}

// Reads fields in BuildNetEntry's order and checks them against the book's page count, items and
// lines per page, so the item stream must already be loaded. The book changes only when every
// check passes.
bool ReadNetEntry(ebook& book, const QByteArray& data) {
  ByteReader r{data};
  const qint32 contentsPages = r.I32();
  const qint32 chapterCount = r.I32();
  const qint32 hasSet = r.I32();
  const QStringList titles = SplitLines(r.String());
  // Each title needs a 4-byte page count after the strings, so more titles than a quarter of the
  // remaining bytes fail before the list is built: 10 titles need 40 bytes.
  if (!r.ok || titles.size() > r.Left() / 4) return false;
  QList<QPair<QString, int>> contents;
  for (const QString& t : titles) contents.append({t, r.I32()});
  const QStringList addresses = SplitLines(r.String());
  QStringList fetched;
  if (hasSet) fetched = SplitLines(r.String());
  if (!r.ok) return false;
  // Every page figure must fit the book it describes: the contents commands
  // remove and look up lines by them.
  const qint64 bookPages = std::max(0, book.pageCount.load());
  if (contentsPages < 0 || contentsPages > bookPages) return false;
  if (contentsPages > 0) {
    // The contents pages are lines of the first text item.
    qint64 firstLines = -1;
    for (const auto& item : book.Items())
      if (auto seg = std::dynamic_pointer_cast<TSegment>(item)) {
        firstLines = seg->Count();
        break;
      }
    // With no text item firstLines stays -1, so any positive contents page count fails.
    if (qint64(contentsPages) * std::max(1, book.linesPerPage.load()) > firstLines) return false;
  }
  // Chapters are disjoint runs of pages (an imported book stores start pages
  // instead, each within the book).
  qint64 chapterPages = 0;
  for (const auto& c : contents) {
    if (c.second < 0 || c.second > bookPages) return false;
    chapterPages += c.second;
  }
  // For imported books each value is a start page, already checked on its own, so only other books
  // must fit the sum into the page count.
  if (!book.isEpub && chapterPages > bookPages) return false;
  book.contentsPages = contentsPages;
  book.webChapterCount = chapterCount;
  book.contents = contents;
  book.hasContents = true;
  book.chapterAddresses = addresses;
  book.fetchedChapters = QSet<QString>(fetched.begin(), fetched.end());
  return true;
}

// ---- small helpers ----------------------------------------------------------------

QString PasswordDigest(const QString& password) {
  // The password is encoded in the system code page and hashed with MD5, giving 32 uppercase hex
  // digits.
  const QByteArray bytes = EncodeCodePage(password, kCodePageSystem);
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Names match case-insensitively, plus "BookmarkN" for N from 1 to kMaxBookmarks written without
// padding: "Bookmark3" matches, "Bookmark03" and "Bookmark0" do not.
bool IsPerBookKey(const QString& name) {
  static const QStringList keys = {
      "BookName", "bookie",  "line_per_page", "videos",     "Password",      "author",   "creator",
      "booklang", "category", "URL",          "DownDate",   "contents_pageno", "page",   "scale",
      "hspace",   "vspace",   "DrawLine",     "AAFont",     "onepage",       "toobig",   "Writing_mode",
      "margin",   "codepage", "user2col",     "mp3_url",    "SerialId",      "papermode", "wallpapermode",
      "FontName", "FontCharSet", "FontColor", "FontSize",   "FontStyle",     "nBookmark", "MusicFile",
      "EditMode", "last_content_len", "Cover", "contents_startpages"};
  for (const QString& k : keys)
    if (name.compare(k, Qt::CaseInsensitive) == 0) return true;
  if (name.startsWith(QLatin1String("Bookmark"), Qt::CaseInsensitive)) {
    bool ok = false;
    const int n = name.mid(8).toInt(&ok);
    return ok && n >= 1 && n <= ebook::kMaxBookmarks && name.mid(8) == QString::number(n);
  }
  return false;
}

QString SafeMusicExtension(const QString& musicFile) {
  // The file name is taken after the last slash or backslash.
  const QString name = musicFile.mid(std::max(musicFile.lastIndexOf(QLatin1Char('/')),
                                              musicFile.lastIndexOf(QLatin1Char('\\'))) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QStringLiteral(".mp3");
  const QString ext = name.mid(dot + 1).toLower();
  // Only 1 to 5 lowercase letters or digits pass: "Song.OGG" gives ".ogg", "a.tar.gz" gives ".gz",
  // "x.m4a?x" and a name without a dot give ".mp3".
  if (ext.isEmpty() || ext.size() > 5) return QStringLiteral(".mp3");
  for (QChar c : ext)
    if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
      return QStringLiteral(".mp3");
  return QLatin1Char('.') + ext;
}

bool IsNumberedBackupName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (!name.endsWith(QLatin1String(").plk"), Qt::CaseInsensitive)) return false;
  const qsizetype open = name.lastIndexOf(QLatin1Char('('));
  // Needs at least one character between the last "(" and the closing ")": "book(2).plk"
  // qualifies, "book().plk" does not; the contents are not checked to be digits.
  return open >= 0 && open + 1 < name.size() - 5;
}

QString NumberedPath(const QString& path, int n) {
  const QFileInfo fi(path);
  const QString suffix = fi.suffix();
  const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
  // "(n)" goes before the suffix: "a/book.plk" with 2 gives "a/book(2).plk"; a path without a
  // suffix gets it at the end.
  return base + QStringLiteral("(%1)").arg(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// ---- the "ini" entry --------------------------------------------------------------

QVector<BookSetting> PerBookSettings(const ebook& book, const ItemStream& items, const TNameValueList& settings,
                                     int defaultMargin, bool updatedWebBook) {
  // Entries with nullopt values ask for the key's removal. Every bookmark key is removed before
  // the current ones are set, so applying the list in order leaves no stale bookmarks.
  QVector<BookSetting> out;
  auto set = [&](const char* k, const QString& v) { out.append({QString::fromLatin1(k), v}); };
  auto remove = [&](const QString& k) { out.append({k, std::nullopt}); };
  auto setOrRemove = [&](const char* k, bool on) {
    if (on) set(k, QStringLiteral("1"));
    else remove(QString::fromLatin1(k));
  };
  set("bookie", items.bookie);
  set("line_per_page", QString::number(std::max(1, book.linesPerPage.load())));
  // A zero slot mask removes the key instead of writing 0.
  if (book.videoSlots) set("videos", QString::number(book.videoSlots));
  else remove(QStringLiteral("videos"));
  // An imported book's contents hold start pages and it has no title page;
  // without the mark a reopened copy would be read as a generated contents.
  setOrRemove("contents_startpages", book.hasContents && book.isEpub);
  if (book.hasContents) {
    set("contents_pageno", QString::number(book.contentsPages));
    set("URL", book.sourceUrl);
    set("DownDate", book.downloadDate);
  }
  set("Password", book.password);
  set("BookName", book.title);
  set("page", QString::number(book.currentPage.load()));
  // Values the reading view keeps in the working list (or its globals).
  for (const char* k : {"DrawLine", "AAFont", "scale", "hspace", "vspace", "FontName", "FontCharSet", "FontColor",
                        "FontSize", "FontStyle", "papermode", "wallpapermode"})
    set(k, settings.Value(QString::fromLatin1(k)));
  setOrRemove("onepage", book.singlePage);
  setOrRemove("toobig", book.tooBig);
  setOrRemove("Writing_mode", book.writingMode == 1);
  set("author", book.author);
  set("creator", book.creator);
  set("booklang", book.language);
  set("category", book.category);
  // The margin is kept only when positive and different from the default.
  if (book.margin > 0 && book.margin != defaultMargin) set("margin", QString::number(book.margin));
  else remove(QStringLiteral("margin"));
  if (book.codePage) set("codepage", QString::number(book.codePage));
  else remove(QStringLiteral("codepage"));
  set("user2col", book.twoColumnsWanted ? QStringLiteral("1") : QStringLiteral("0"));
  set("mp3_url", book.musicUrl);
  // Keys of bookmarks deleted since the book was loaded must not come back.
  remove(QStringLiteral("nBookmark"));
  for (int i = 1; i <= ebook::kMaxBookmarks; ++i) remove(QStringLiteral("Bookmark%1").arg(i));
  // Each bookmark is written as "page,label"; reading splits at the first comma, so labels may
  // hold commas.
  const int marks = std::clamp(book.bookmarkCount, 0, int(ebook::kMaxBookmarks));
  if (marks > 0) {
    set("nBookmark", QString::number(marks));
    for (int i = 0; i < marks; ++i)
      out.append({QStringLiteral("Bookmark%1").arg(i + 1),
                  QStringLiteral("%1,%2").arg(book.bookmarks[i].page).arg(book.bookmarks[i].label)});
  }
  if (updatedWebBook) {
    // Starts from the stored serial, at least 1, and climbs past each numbered copy already beside
    // the book: with book(1).plk and book(2).plk present it writes 3, stopping at 65536.
    int n = std::max(1, settings.IntValue(QStringLiteral("SerialId"), 1, 1, 65536));
    while (n < 65536 && QFileInfo::exists(NumberedPath(book.path, n))) ++n;
    set("SerialId", QString::number(n));
  }
  return out;
}

QByteArray BuildIniEntry(const TNameValueList& settings) {
  TNameValueList ini;
  // Keeps only per-book keys, in the order the settings hold them.
  for (int i = 0; i < settings.Count(); ++i)
    if (IsPerBookKey(settings.NameAt(i))) ini.SetValue(settings.NameAt(i), settings.ValueAt(i));
  return ini.ToText();
}

// Each taken key is removed from bookIni; missing keys read as empty, so flags become false and
// the code page 0. The margin changes only when its key is present. BookName and videos are read
// but left in place. The result says whether the contents hold start pages.
bool TakeBookFields(ebook& book, TNameValueList& bookIni) {
  auto take = [&](const char* key) {
    const QString k = QString::fromLatin1(key);
    const QString v = bookIni.Value(k);
    bookIni.Remove(k);
    return v;
  };
  book.author = take("author");
  book.creator = take("creator");
  book.language = take("booklang");
  book.category = take("category");
  book.sourceUrl = take("URL");
  book.downloadDate = take("DownDate");
  book.singlePage = take("onepage") == QLatin1String("1");
  book.tooBig = take("toobig") == QLatin1String("1");
  if (bookIni.Contains(QStringLiteral("margin"))) book.margin = take("margin").toInt();
  book.codePage = take("codepage").toInt();
  book.twoColumnsWanted = take("user2col") == QLatin1String("1");
  book.musicUrl = take("mp3_url");
  // Any value other than 1 gives 0.
  book.writingMode = take("Writing_mode").toInt() == 1 ? 1 : 0;
  const bool startPages = take("contents_startpages") == QLatin1String("1");
  bookIni.Remove(QStringLiteral("PlayMusic"));
  book.bookmarkCount = 0;
  const int marks = std::clamp(bookIni.IntValue(QStringLiteral("nBookmark"), 0), 0, int(ebook::kMaxBookmarks));
  for (int i = 1; i <= marks; ++i) {
    // An entry without "," ends the list; an unreadable page reads as 1.
    const QString v = bookIni.Value(QStringLiteral("Bookmark%1").arg(i));
    const qsizetype comma = v.indexOf(QLatin1Char(','));
    if (comma < 0) break;
    bool ok = false;
    const int page = v.left(comma).trimmed().toInt(&ok);
    // An unreadable or negative page becomes 1: "abc,Intro" adds page 1 labelled "Intro".
    book.AddBookmark(ok && page >= 0 ? page : 1, v.mid(comma + 1));
  }
  book.title = bookIni.Value(QStringLiteral("BookName"));
  book.videoSlots = bookIni.Value(QStringLiteral("videos")).toUInt();
  return startPages;
}

// ---- the whole container ----------------------------------------------------------

QVector<ContainerSource> BuildBookEntries(ebook& book, ItemStream items, const QByteArray& ini,
                                          const BookPictures& pictures) {
  // Order: book, ini, then paper, wallpaper, music, cover and net when present, then newly stored
  // video files and finally videos still held by the source container.
  QVector<ContainerSource> entries;
  entries.append(ContainerSource::Bytes(QStringLiteral("book"), std::move(items.bytes), true));
  entries.append(ContainerSource::Bytes(QStringLiteral("ini"), ini, true));
  if (book.ownPaper && !pictures.paper.isEmpty())
    entries.append(ContainerSource::Bytes(QStringLiteral("paper"), pictures.paper, true));
  if (book.ownWallpaper && !pictures.wallpaper.isEmpty())
    entries.append(ContainerSource::Bytes(QStringLiteral("wallpaper"), pictures.wallpaper, true));
  if (!book.musicFile.isEmpty() && QFileInfo(book.musicFile).isFile())
    entries.append(ContainerSource::File(QStringLiteral("music"), book.musicFile, true));
  // Supplied cover bytes are used only when they decode; otherwise the book's cover image is
  // encoded as JPEG.
  if (!pictures.cover.isEmpty() && !QImage::fromData(pictures.cover).isNull())
    entries.append(ContainerSource::Bytes(QStringLiteral("cover"), pictures.cover, true));
  else if (!book.cover.isNull())
    entries.append(ContainerSource::Bytes(QStringLiteral("cover"), EncodeJpeg(book.cover), true));
  if (book.hasContents) entries.append(ContainerSource::Bytes(QStringLiteral("net"), BuildNetEntry(book), true));
  // Marks the slots whose files are supplied anew, so those are not also copied from the source
  // container.
  quint32 supplied = 0;
  for (const StoredVideo& v : items.videos) supplied |= 1u << v.slot;
  for (const StoredVideo& v : items.videos) {
    // Video entries stop once the container's entry limit is reached.
    if (entries.size() >= kContainerMaxEntries) break;
    entries.append(v.source);
  }
  // Slots the book uses but did not supply anew are copied as windows onto the source container's
  // "$vwN" entry when that entry is found.
  for (int slot = 0; slot < ebook::kVideoSlots && entries.size() < kContainerMaxEntries; ++slot) {
    if (!(book.videoSlots & (1u << slot)) || (supplied & (1u << slot)) || book.sourceContainer.isEmpty()) continue;
    if (auto rec = EntryPosition(book.sourceContainer, QStringLiteral("$vw%1").arg(slot)))
      entries.append(ContainerSource::Window(book.sourceContainer, *rec));
  }
  return entries;
}

}  // namespace pelko
