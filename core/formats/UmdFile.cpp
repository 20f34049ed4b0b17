#include "core/formats/UmdFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <map>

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

// Deflate cannot expand more than about 1032:1: a piece never yields more.
constexpr qint64 kMaxInflateRatio = 1032;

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

// Inflates one zlib stream, appending at most `room` bytes to out.  False
// when the data is not a valid stream (a stream cut short by the room is
// fine: the text ends there).
bool InflatePiece(QByteArrayView in, qint64 room, QByteArray& out, QString& error) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = QStringLiteral("inflateInit failed");
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  char buffer[16384];
  int rc = Z_OK;
  while (room > 0) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = uInt(std::min<qint64>(room, sizeof buffer));
    rc = inflate(&z, Z_NO_FLUSH);
    const qint64 got = qint64(z.next_out - reinterpret_cast<Bytef*>(buffer));
    out.append(buffer, got);
    room -= got;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      // Z_BUF_ERROR with input left over cannot happen while there is room;
      // without input it means the stream was cut short.
      error = QString::fromLatin1(z.msg ? z.msg : rc == Z_BUF_ERROR ? "unexpected end of data" : "data error");
      inflateEnd(&z);
      return false;
    }
  }
  inflateEnd(&z);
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
  std::vector<QByteArrayView> textPieces;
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
            for (qint64 p = 0; p < data.size();) {
              const int n = static_cast<unsigned char>(data[p]);
              if (n > data.size() - p - 1) break;  // a title cut by its block
              chapterTitles.append(Utf16Le(data.sliced(p + 1, n)));
              p += 1 + n;
            }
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
    return true;
  }
  return BuildText(textPieces, total, totalKnown, offsetsBlock);
}

bool UMDFile::BuildText(const std::vector<QByteArrayView>& pieces, qint64 announcedTotal, bool totalKnown,
                        const QByteArrayView& offsetsBlock) {
  // The announced length is a claim: it is bounded by what the compressed
  // pieces can produce and by a fixed ceiling, and the buffer grows only as
  // text actually arrives.
  qint64 compressed = 0;
  for (const QByteArrayView& p : pieces) compressed += p.size();
  qint64 cap = std::min(kMaxTextBytes, compressed * kMaxInflateRatio);
  if (totalKnown) cap = std::min(cap, announcedTotal);
  QByteArray text;
  for (const QByteArrayView& piece : pieces) {
    if (text.size() >= cap) break;
    QString why;
    if (!InflatePiece(piece, cap - text.size(), text, why)) return Fail(QStringLiteral("UMD text: ") + why);
  }
  const qint64 length = text.size() & ~qint64(1);

  // Offsets inside the text, on character boundaries, in order.
  std::vector<qint64> offsets;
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
