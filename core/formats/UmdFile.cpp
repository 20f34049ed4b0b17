#include "core/formats/UmdFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <map>

#include "core/ImportBudget.h"
#include "core/formats/Importers.h"

namespace pelko {

namespace {

// Record and block types.
enum : int {
  kKindRecord = 1,
  kTitle = 2,
  kAuthor = 3,
  kYear = 4,
  kMonth = 5,
  kDay = 6,
  kGenre = 7,
  kPublisher = 8,
  kVendor = 9,
  kContentId = 10,
  kTextLength = 11,
  kPicture1 = 14,
  kPicture2 = 15,
  kCover = 130,
  kOffsets = 131,
  kTitlesOrText = 132,
  kLicence = 241,
};

quint16 Le16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 Le32(const char* p) { return qFromLittleEndian<quint32>(p); }

QString Utf16Le(QByteArrayView bytes) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

int NumberOr1(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : 1;
}

enum class Inflated { kEnded, kFull, kBad };

// Inflates one zlib stream, appending at most `room` bytes to out, with a
// running limit: the stream is never inflated further than one byte past
// the room.  kFull when it holds more than the room (out then has exactly
// `room` more bytes), kBad with the inflater's reason when the data is not
// a valid stream.
Inflated InflatePiece(QByteArrayView in, qint64 room, QByteArray& out, QString& error) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = QStringLiteral("inflateInit failed");
    return Inflated::kBad;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  char buffer[16384];
  // One byte more than the room: getting it tells a full stream from one
  // that ends exactly at the room.
  qint64 wanted = room + 1;
  Inflated result = Inflated::kEnded;
  while (wanted > 0) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = uInt(std::min<qint64>(wanted, sizeof buffer));
    const int rc = inflate(&z, Z_NO_FLUSH);
    const qint64 got = qint64(z.next_out - reinterpret_cast<Bytef*>(buffer));
    wanted -= got;
    out.append(buffer, wanted > 0 ? got : got - 1);
    if (wanted == 0) {
      result = Inflated::kFull;
      break;
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      // Z_BUF_ERROR with room left means the input ran out: the stream was
      // cut short.
      error = QString::fromLatin1(z.msg ? z.msg : rc == Z_BUF_ERROR ? "unexpected end of data" : "data error");
      result = Inflated::kBad;
      break;
    }
  }
  inflateEnd(&z);
  return result;
}

// The most chapters a text of this many characters holds.  A chapter holds
// at least one character, and in any real book far more: a short text may
// have a chapter per character, a long one a chapter per
// kMinAverageChapter characters (shorter than a quatrain with its
// punctuation).  Every chapter costs the page thread a contents line and two
// blank lines besides its text, so millions of one-character chapters would
// cost gigabytes where the same text as plain lines costs a tenth of that.
constexpr qint64 kFreeChapters = 1024;
constexpr qint64 kMinAverageChapter = 16;
qint64 MostChapters(qint64 characters) {
  return std::max({qint64(1), std::min(characters, kFreeChapters), characters / kMinAverageChapter});
}

// The entries of the chapter titles table: a 1-byte length N and N bytes of
// UTF-16LE each; a title cut by the end of its block is dropped.  Returns
// false, as soon as it knows, when there are more than `most` of them.
bool ParseTitles(QByteArrayView data, qint64 most, QStringList& titles) {
  for (qint64 p = 0; p < data.size();) {
    const int n = static_cast<unsigned char>(data[p]);
    if (n > data.size() - p - 1) break;
    if (titles.size() >= most) return false;
    titles.append(Utf16Le(data.sliced(p + 1, n)));
    p += 1 + n;
  }
  return true;
}

}  // namespace

QString PictureFormatOfBytes(QByteArrayView b) {
  if (b.startsWith("\x89PNG")) return QStringLiteral("png");
  if (b.startsWith("GIF8")) return QStringLiteral("gif");
  if (b.startsWith("\xFF\xD8")) return QStringLiteral("jpg");
  if (b.startsWith("BM")) return QStringLiteral("bmp");
  return {};
}

bool UMDFile::Fail(const QString& why) {
  error_ = why;
  return false;
}

bool UMDFile::Load(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Fail(f.errorString());
  if (f.size() > kMaxFileSize) return Fail(QStringLiteral("file too large"));
  const QByteArray bytes = f.readAll();
  if (bytes.size() != f.size()) return Fail(f.errorString());
  return Parse(bytes);
}

bool UMDFile::Parse(const QByteArray& bytes) {
  *this = UMDFile();
  const char* d = bytes.constData();
  const qint64 size = bytes.size();
  if (size < 4 || Le32(d) != kMagic) return Fail(QStringLiteral("Wrong header"));

  QString year, month, day;
  qint64 total = 0;
  bool totalKnown = false;
  int blockType = 0;
  std::map<int, quint32> announced;  // table type -> block id
  std::vector<QByteArrayView> textPieces, titleBlocks;
  QByteArrayView offsetsBlock;
  std::vector<QByteArray> others;  // blocks that are no table, for comics
  qint64 pos = 4;
  while (pos < size) {
    const char c = d[pos];
    if (c == '#') {
      if (size - pos < 5) return Fail(QStringLiteral("damaged UMD file: record cut short"));
      const int type = Le16(d + pos + 1);
      const int length = static_cast<unsigned char>(d[pos + 4]);
      // The length counts the 5 header bytes: anything less cannot advance.
      if (length < 5 || length > size - pos) return Fail(QStringLiteral("damaged UMD file: bad record length"));
      const QByteArrayView payload(d + pos + 5, length - 5);
      switch (type) {
        case kKindRecord:
          if (!payload.isEmpty()) kind = static_cast<unsigned char>(payload[0]);
          break;
        case kTitle: title = Utf16Le(payload); break;
        case kAuthor: author = Utf16Le(payload); break;
        case kYear: year = Utf16Le(payload); break;
        case kMonth: month = Utf16Le(payload); break;
        case kDay: day = Utf16Le(payload); break;
        case kGenre: genre = Utf16Le(payload); break;
        case kPublisher: publisher = Utf16Le(payload); break;
        case kVendor: vendor = Utf16Le(payload); break;
        case kTextLength:
          if (payload.size() >= 4) {
            total = Le32(payload.data());
            totalKnown = true;
          }
          break;
        case 129:
        case kOffsets:
        case kTitlesOrText:
          if (payload.size() >= 4) announced[type] = Le32(payload.data());
          break;
        case kCover:
          if (payload.size() >= 5) announced[type] = Le32(payload.data() + 1);
          break;
        default: break;  // skipped by its length
      }
      blockType = type == kContentId || type == kLicence ? kTitlesOrText : type;
      pos += length;
    } else if (c == '$') {
      if (size - pos < 9) return Fail(QStringLiteral("damaged UMD file: block cut short"));
      const quint32 id = Le32(d + pos + 1);
      const quint32 length = Le32(d + pos + 5);
      if (length < 9 || qint64(length) > size - pos) return Fail(QStringLiteral("damaged UMD file: bad block length"));
      const QByteArrayView data(d + pos + 9, qint64(length) - 9);
      const auto it = announced.find(blockType);
      const bool isTable = it != announced.end() && it->second == id;
      switch (blockType) {
        case kPicture1:
        case kPicture2: pictures.push_back(data.toByteArray()); break;
        case kCover: cover = data.toByteArray(); break;
        case kOffsets: offsetsBlock = data; break;
        case kTitlesOrText:
          if (isTable) {
            titleBlocks.push_back(data);  // read once the text says how many chapters it can hold
          } else {
            textPieces.push_back(data);
            others.push_back(data.toByteArray());
          }
          break;
        case 129: break;
        default: others.push_back(data.toByteArray()); break;
      }
      pos += length;
    } else {
      break;
    }
  }

  const QDate parsed(NumberOr1(year), NumberOr1(month), NumberOr1(day));
  date = parsed.isValid() ? parsed : QDate(1, 1, 1);

  if (kind == kComic) {
    for (QByteArray& b : others) pictures.push_back(std::move(b));
    // A comic is read for its pages, never its titles: a table longer than
    // the pages (each chapter holds at least one) is only cut short.
    for (const QByteArrayView& block : titleBlocks)
      if (!ParseTitles(block, std::max<qint64>(qint64(pictures.size()), 1), chapterTitles)) break;
    return true;
  }
  if (!BuildText(textPieces, total, totalKnown, offsetsBlock)) return false;
  // Titles are bounded by the text as the offsets are.
  qint64 characters = 0;
  for (const QString& c : chapterTexts) characters += c.size();
  for (const QByteArrayView& block : titleBlocks)
    if (!ParseTitles(block, MostChapters(characters), chapterTitles))
      return Fail(QStringLiteral("UMD 文件的章节表比正文还长"));
  return true;
}

bool UMDFile::BuildText(const std::vector<QByteArrayView>& pieces, qint64 announcedTotal, bool totalKnown,
                        const QByteArrayView& offsetsBlock) {
  // The announced length is a claim: the text is bounded by what the
  // compressed pieces can plausibly hold and by a fixed ceiling, and the
  // buffer grows only as text actually arrives.  Within those bounds, text
  // past the announced length is cut there; past the bounds the file is no
  // book and is refused as soon as inflating shows it.
  qint64 compressed = 0;
  for (const QByteArrayView& p : pieces) compressed += p.size();
  const qint64 plausible = ImportBudget(compressed, kMaxTextBytes).Left();
  const bool cutAtAnnounced = totalKnown && announcedTotal <= plausible;
  const qint64 slot = cutAtAnnounced ? announcedTotal : plausible;
  QByteArray text;
  for (const QByteArrayView& piece : pieces) {
    if (cutAtAnnounced && text.size() >= slot) break;
    QString why;
    const Inflated r = InflatePiece(piece, slot - text.size(), text, why);
    if (r == Inflated::kBad) return Fail(QStringLiteral("UMD text: ") + why);
    if (r == Inflated::kFull) {
      if (cutAtAnnounced) break;
      return Fail(QStringLiteral("UMD 文件中的文字太多"));
    }
  }
  const qint64 length = text.size() & ~qint64(1);

  // Offsets inside the text, on character boundaries, in order.  A table
  // listing more chapters than the text can hold is no table of this text,
  // and is refused before anything is allocated for its entries.
  const qint64 entries = offsetsBlock.size() / 4;
  if (entries > MostChapters(length / 2)) return Fail(QStringLiteral("UMD 文件的章节表比正文还长"));
  std::vector<qint64> offsets;
  offsets.reserve(size_t(entries));
  for (qint64 p = 0; p + 4 <= offsetsBlock.size(); p += 4) {
    const qint64 o = qint32(Le32(offsetsBlock.data() + p));
    offsets.push_back(std::clamp<qint64>(o, 0, length) & ~qint64(1));
  }
  std::sort(offsets.begin(), offsets.end());
  // Two chapters at one offset would make an empty one.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  if (offsets.empty() && length > 0) offsets.push_back(0);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const qint64 end = i + 1 < offsets.size() ? offsets[i + 1] : length;
    chapterTexts.append(Utf16Le(QByteArrayView(text.constData() + offsets[i], end - offsets[i])));
  }
  return true;
}

bool UmdToBook(const QString& path, ListSource& out, QString& error) {
  out = ListSource();
  UMDFile umd;
  if (!umd.Load(path)) {
    error = umd.ErrorString();
    return false;
  }
  out.title = umd.title.trimmed().isEmpty() ? QFileInfo(path).completeBaseName() : umd.title;
  if (umd.kind == UMDFile::kComic) {
    auto add = [&](const QByteArray& bytes) {
      if (!bytes.isEmpty()) out.pictures.push_back({bytes, PictureFormatOfBytes(bytes), QString()});
    };
    add(umd.cover);
    for (const QByteArray& p : umd.pictures) add(p);
    if (out.pictures.empty()) {
      error = QStringLiteral("UMD 文件没有图片");
      return false;
    }
    return true;
  }
  if (std::none_of(umd.chapterTexts.begin(), umd.chapterTexts.end(),
                   [](const QString& c) { return !c.trimmed().isEmpty(); })) {
    error = QStringLiteral("UMD 文件没有章节");
    return false;
  }
  QStringList& p = out.paragraphs;
  p << QStringLiteral("    ") + out.title << QStringLiteral("      ") + umd.author << QString()
    << QStringLiteral("    ") + QLocale().toString(umd.date, QLocale::ShortFormat);
  if (!umd.publisher.isEmpty() && umd.publisher != QStringLiteral("（无）")) p << QStringLiteral("    ") + umd.publisher;
  if (umd.chapterTitles.size() > 1) {
    p << QString() << QString() << QStringLiteral("目录") << QString();
    p += umd.chapterTitles;
  }
  p << QString();
  for (const QString& chapter : umd.chapterTexts) {
    p << QString() << QString();
    qsizetype start = 0;
    for (qsizetype i = 0; i < chapter.size(); ++i) {
      const char16_t c = chapter.at(i).unicode();
      if (c != u'\u2029' && c != u'\n') continue;
      p << chapter.mid(start, i - start);
      start = i + 1;
    }
    if (start < chapter.size()) p << chapter.mid(start);
  }
  return true;
}

bool ReadUmdBook(const QString& path, ListSource& out, QString& error) { return UmdToBook(path, out, error); }

}  // namespace pelko
