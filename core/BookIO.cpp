#include "core/BookIO.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <new>

#include "base/CodePage.h"
#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"
#include "core/TextWriteBack.h"
#include "resources/Resources.h"

namespace pelko {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Fills the "%s" of a translated text with values, in order.
QString FillIn(const QString& text, const QStringList& values) {
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('s') && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Appends little-endian int32s and UTF-16 strings.
struct ByteWriter {
  QByteArray out;
  void I32(qint32 v) {
    char b[4];
    qToLittleEndian<qint32>(v, b);
    out.append(b, 4);
  }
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
  QByteArrayView d;
  qsizetype pos = 0;
  bool ok = true;
  qsizetype Left() const { return d.size() - pos; }
  qint32 I32() {
    if (!ok || Left() < 4) {
      ok = false;
      return 0;
    }
    const qint32 v = qFromLittleEndian<qint32>(d.data() + pos);
    pos += 4;
    return v;
  }
  QByteArrayView Bytes(qint64 n) {
    if (!ok || n < 0 || n > Left()) {
      ok = false;
      return {};
    }
    const QByteArrayView v = d.sliced(pos, qsizetype(n));
    pos += qsizetype(n);
    return v;
  }
  QString Utf16(qint64 chars) {
    if (chars < 0 || chars > Left() / 2) {
      ok = false;
      return {};
    }
    const QByteArrayView b = Bytes(chars * 2);
    QString s(qsizetype(chars), Qt::Uninitialized);
    for (qsizetype i = 0; i < chars; ++i) s[i] = QChar(qFromLittleEndian<quint16>(b.data() + 2 * i));
    return s;
  }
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
  t.reserve(lines.textSize() + 2 * lines.size());
  for (QStringView l : lines) {
    const qsizetype at = t.size();
    t += l;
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

QByteArray JpegRecord(const QByteArray& jpeg) {
  ByteWriter w;
  w.I32(qint32(jpeg.size()));
  w.out += jpeg;
  return w.out;
}

// Reads a picture record into pic; false when the data are damaged.
bool ReadPictureRecord(ByteReader& r, TMyPic& pic) {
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
    if (n == 0) return true;  // no picture
    bytes = r.Bytes(n);
    pic.format = QStringLiteral("jpg");
  }
  if (!r.ok) return false;
  pic.encoded = bytes.toByteArray();
  pic.picture = QImage::fromData(pic.encoded);
  return true;
}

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

bool IsStorableVideoFile(const QString& source) {
  return !source.isEmpty() && !source.startsWith(QLatin1String("$vw")) && !source.contains(QLatin1String("://")) &&
         QFileInfo(source).isFile();
}

}  // namespace

// ---- picture lengths ------------------------------------------------------------

qsizetype GifLength(QByteArrayView d) {
  if (d.size() < 13 || !d.startsWith("GIF8")) return -1;
  auto at = [&](qsizetype i) { return quint8(d[i]); };
  qsizetype p = 13;
  if (at(10) & 0x80) p += 3 * (qsizetype(1) << ((at(10) & 7) + 1));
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
      if (++p > d.size() || !skipSubBlocks()) return -1;
    } else if (b == 0x2C) {   // image: descriptor, colour table, LZW size, data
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
  if (pic.format == QLatin1String("jpg") && !pic.encoded.isEmpty()) return JpegRecord(pic.encoded);
  if (!pic.picture.isNull()) return JpegRecord(EncodeJpeg(pic.picture));
  return QByteArray(4, '\0');
}

// ---- item stream ----------------------------------------------------------------

ItemStream BuildItemStream(ebook& book) {
  ItemStream s;
  ByteWriter w;
  quint32 usedSlots = book.videoSlots;
  for (const auto& item : book.Items()) {
    if (auto text = std::dynamic_pointer_cast<TSegment>(item)) {
      LineStore lines;
      QVector<qintptr> flags;
      {
        auto locked = text->Lock();
        lines = locked->strings;
        flags = locked->objects;
      }
      if (lines.isEmpty()) {
        // "0" is a picture: an empty text item keeps one empty paragraph.
        lines.append(QString());
        flags = {1};
      }
      const QByteArray utf8 = kUtf8Bom + JoinLines(lines).toUtf8();
      w.I32(qint32(utf8.size()));
      w.out += utf8;
      QByteArray bits(((lines.size() + 31) / 32) * 4, '\0');
      for (qsizetype i = 0; i < lines.size(); ++i)
        if (i < flags.size() && flags[i]) bits[i / 8] = char(quint8(bits[i / 8]) | (1u << (i % 8)));
      w.I32(qint32(bits.size()));
      w.out += bits;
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
    const QRect& b = pic->captionBox;
    w.I32(b.left());
    w.I32(b.top());
    w.I32(b.right());
    w.I32(b.bottom());
    if (video) {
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
  book.videoSlots = usedSlots;
  s.bytes = std::move(w.out);
  return s;
}

bool ReadItemStream(ebook& book, const QByteArray& data, const QString& bookie, int linesPerPage) {
  ByteReader r{data};
  std::vector<std::shared_ptr<TPageItem>> items;
  qint64 pages = 0;
  qint64 totalLines = 0;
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
      if (n == -2) pic->ParseVideoSource(r.String());
      if (!r.ok || !ReadPictureRecord(r, *pic)) return false;
      // A captioned picture or video without a readable picture is left out.
      if (pic->picture.isNull() && pic->videoFlag != -1) continue;
      items.push_back(pic);
      ++pages;
    } else {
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
      if (n > qint64(text.size()) + 1) return false;
      totalLines += n;
      if (totalLines > kMaxBookLines) return false;
      QStringList lines = SplitLines(QString::fromUtf8(text));
      lines.resize(qsizetype(n));
      auto seg = std::make_shared<TSegment>();
      {
        auto locked = seg->Lock();
        locked->strings = LineStore(lines);
        locked->objects.resize(lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) locked->objects[i] = (quint8(bits[i / 8]) >> (i % 8)) & 1;
        locked->objects[0] = 1;
      }
      pages += (n + l - 1) / l;
      items.push_back(seg);
    }
    // Line positions (page times lines per page) must stay far inside int.
    if (pages > kMaxBookLines || pages * l > kMaxBookLinePositions) return false;
  }
  book.PutItems(std::move(items));
  book.linesPerPage = l;
  book.pageCount = int(pages);
  return true;
}

// ---- net entry ------------------------------------------------------------------

QByteArray BuildNetEntry(ebook& book) {
  if (!book.fetchedChapters.isEmpty()) {
    for (const auto& c : book.contents)
      if (c.second != 0) book.fetchedChapters.insert(c.first);
  }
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
    QStringList sorted(book.fetchedChapters.begin(), book.fetchedChapters.end());
    sorted.sort();
    w.String(JoinLines(sorted));
  }
  return w.out;
}

bool ReadNetEntry(ebook& book, const QByteArray& data) {
  ByteReader r{data};
  const qint32 contentsPages = r.I32();
  const qint32 chapterCount = r.I32();
  const qint32 hasSet = r.I32();
  const QStringList titles = SplitLines(r.String());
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
    if (qint64(contentsPages) * std::max(1, book.linesPerPage.load()) > firstLines) return false;
  }
  // Chapters are disjoint runs of pages (an imported book stores start pages
  // instead, each within the book).
  qint64 chapterPages = 0;
  for (const auto& c : contents) {
    if (c.second < 0 || c.second > bookPages) return false;
    chapterPages += c.second;
  }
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
  const QByteArray bytes = EncodeCodePage(password, kCodePageSystem);
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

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
  const QString name = musicFile.mid(std::max(musicFile.lastIndexOf(QLatin1Char('/')),
                                              musicFile.lastIndexOf(QLatin1Char('\\'))) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QStringLiteral(".mp3");
  const QString ext = name.mid(dot + 1).toLower();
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
  return open >= 0 && open + 1 < name.size() - 5;
}

QString NumberedPath(const QString& path, int n) {
  const QFileInfo fi(path);
  const QString suffix = fi.suffix();
  const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
  return base + QStringLiteral("(%1)").arg(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

const QVector<BookLanguage>& BookLanguages() {
  static const QVector<BookLanguage> list = {
      {"汉语", "zh"},         {"English", "en"},   {"English", "en-US"},      {"français", "fr"},
      {"བོད་ཡིག", "bo"},      {"русский язык", "ru"}, {"español", "es"},     {"日本語", "ja"},
      {"한국어", "ko"},        {"العربية", "ar"},   {"Ελληνικά", "el"},        {"ᠮᠣᠨᠭᠭᠣᠯ ᠬᠡᠯᠡ", "mn"}};
  return list;
}

const QStringList& BookCategories() {
  static const QStringList list = {"家庭教育", "官场职场", "历史传记", "军事政治", "都市言情",
                                   "菁菁校园", "名著美文", "中外文化", "修真玄幻", "穿越架空",
                                   "江湖武侠", "推理悬疑", "科幻灵异", "藏文经书"};
  return list;
}

QString LanguageCodeForName(const QString& name) {
  for (const BookLanguage& l : BookLanguages())
    if (l.name == name) return l.code;
  return name;
}

QString LanguageNameForCode(const QString& code) {
  for (const BookLanguage& l : BookLanguages())
    if (l.code.compare(code, Qt::CaseInsensitive) == 0) return l.name;
  return code;
}

// ---- BookIO ---------------------------------------------------------------------

BookIO::BookIO(ebook& book, TNameValueList& settings, UserPrompt& prompt)
    : book_(book), settings_(settings), prompt_(prompt) {}

QString BookIO::Tr(const char* key) const {
  return hooks.translate ? hooks.translate(key) : QString::fromUtf8(key);
}

bool BookIO::AskPassword(const QString& storedDigest) {
  const auto answer = prompt_.Input(Tr("询问密码"), QString(), QString(), true);
  if (!answer) return false;
  if (PasswordDigest(answer->left(255)).compare(storedDigest.left(32), Qt::CaseInsensitive) != 0) {
    prompt_.Message(Tr("密码错误！"));
    return false;
  }
  return true;
}

bool BookIO::SetPassword() {
  if (!book_.password.isEmpty() && !AskPassword(book_.password)) return false;
  const auto answer = prompt_.Input(Tr("修改密码"), Tr("新密码"), QString(), true);
  if (!answer) return false;
  book_.password = answer->isEmpty() ? QString() : PasswordDigest(answer->left(255));
  settings_.SetValue(QStringLiteral("Password"), book_.password);
  modified = true;
  return true;
}

void BookIO::DeleteExtractedMusic() {
  if (extractedMusic.isEmpty()) return;
  QFile::remove(extractedMusic);
  temporaryFiles.removeAll(extractedMusic);
  if (book_.musicFile == extractedMusic) book_.musicFile.clear();
  extractedMusic.clear();
}

void BookIO::SetBookSetting(const QString& name, const std::optional<QString>& value) {
  bool recorded = false;
  for (const auto& r : replacedSettings_) recorded = recorded || r.first == name;
  if (!recorded)
    replacedSettings_.append({name, settings_.Contains(name) ? std::optional<QString>(settings_.Value(name)) : std::nullopt});
  if (value) settings_.SetValue(name, *value);
  else settings_.Remove(name);
}

void BookIO::RestoreGlobalSettings() {
  for (const auto& [name, value] : replacedSettings_) {
    if (value) settings_.SetValue(name, *value);
    else settings_.Remove(name);
  }
  replacedSettings_.clear();
}

bool BookIO::LoadBookContainer(const QString& pathIn) {
  const QString path = pathIn.isEmpty() ? (executable.isEmpty() ? RunningExecutablePath() : executable) : pathIn;
  const ContainerKind kind = pathIn.isEmpty() ? ContainerKind::Executable : ContainerKind::ByExtension;
  lastError.clear();
  try {
    const auto header = ReadContainerHeader(path, kind);
    if (!header || header->version > kContainerVersion) return false;
    const auto ini = ReadEntry(path, QStringLiteral("ini"), kind);
    if (!ini) return false;
    RestoreGlobalSettings();
    for (const char* k : {"DownDate", "URL", "last_content_len", "videos", "hspace", "vspace", "page"})
      SetBookSetting(QString::fromLatin1(k), std::nullopt);
    TNameValueList bookIni;
    bookIni.LoadFromText(*ini, SystemCodePage());

    const QString password = bookIni.Value(QStringLiteral("Password")).left(32);
    if (!password.isEmpty() && !AskPassword(password)) return false;

    // The items first: a book that cannot be rebuilt changes nothing.
    const auto bookEntry = ReadEntry(path, QStringLiteral("book"), kind);
    if (!bookEntry) return false;
    const int lpp = bookIni.IntValue(QStringLiteral("line_per_page"), 0, 1, 100000);
    if (lpp <= 0) return false;
    ebook staging;
    if (!ReadItemStream(staging, *bookEntry, bookIni.Value(QStringLiteral("bookie")), lpp)) return false;

    book_.password = password;
    auto take = [&](const char* key) {
      const QString k = QString::fromLatin1(key);
      const QString v = bookIni.Value(k);
      bookIni.Remove(k);
      return v;
    };
    book_.author = take("author");
    book_.creator = take("creator");
    book_.language = take("booklang");
    book_.category = take("category");
    book_.sourceUrl = take("URL");
    book_.downloadDate = take("DownDate");
    book_.singlePage = take("onepage") == QLatin1String("1");
    book_.tooBig = take("toobig") == QLatin1String("1");
    if (bookIni.Contains(QStringLiteral("margin"))) book_.margin = take("margin").toInt();
    book_.codePage = take("codepage").toInt();
    book_.twoColumnsWanted = take("user2col") == QLatin1String("1");
    book_.musicUrl = take("mp3_url");
    book_.writingMode = take("Writing_mode").toInt() == 1 ? 1 : 0;
    const bool startPages = take("contents_startpages") == QLatin1String("1");
    bookIni.Remove(QStringLiteral("PlayMusic"));
    book_.bookmarkCount = 0;
    for (int i = 0; i < bookIni.Count(); ++i) {
      const QString k = bookIni.NameAt(i);
      if (!IsPerBookKey(k) || k.contains(QLatin1String("LastRead"), Qt::CaseInsensitive)) continue;
      SetBookSetting(k, bookIni.ValueAt(i));
    }
    const int marks = std::clamp(bookIni.IntValue(QStringLiteral("nBookmark"), 0), 0, int(ebook::kMaxBookmarks));
    for (int i = 1; i <= marks; ++i) {
      // An entry without "," ends the list; an unreadable page reads as 1.
      const QString v = bookIni.Value(QStringLiteral("Bookmark%1").arg(i));
      const qsizetype comma = v.indexOf(QLatin1Char(','));
      if (comma < 0) break;
      bool ok = false;
      const int page = v.left(comma).trimmed().toInt(&ok);
      book_.AddBookmark(ok && page >= 0 ? page : 1, v.mid(comma + 1));
    }
    book_.title = bookIni.Value(QStringLiteral("BookName"));
    book_.videoSlots = bookIni.Value(QStringLiteral("videos")).toUInt();

    book_.PutItems(staging.TakeItems());
    book_.linesPerPage = staging.linesPerPage.load();
    book_.pageCount = staging.pageCount.load();
    book_.lineCounter = 0;

    paperBytes = ReadEntry(path, QStringLiteral("paper"), kind).value_or(QByteArray());
    book_.ownPaper = !paperBytes.isEmpty();
    if (book_.ownPaper && hooks.setPaper) hooks.setPaper(paperBytes);
    wallpaperBytes = ReadEntry(path, QStringLiteral("wallpaper"), kind).value_or(QByteArray());
    book_.ownWallpaper = !wallpaperBytes.isEmpty();
    if (hooks.setWallpaper) hooks.setWallpaper(wallpaperBytes);
    coverBytes = ReadEntry(path, QStringLiteral("cover"), kind).value_or(QByteArray());
    book_.cover = QImage::fromData(coverBytes);

    DeleteExtractedMusic();
    if (auto music = EntryPosition(path, QStringLiteral("music"), kind)) {
      QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/pelko_music_XXXXXX") +
                         SafeMusicExtension(settings_.Value(QStringLiteral("MusicFile"))));
      tmp.setAutoRemove(false);
      if (tmp.open()) {
        if (ReadEntry(path, QStringLiteral("music"), tmp, kind)) {
          extractedMusic = tmp.fileName();
          temporaryFiles.append(extractedMusic);
          book_.musicFile = extractedMusic;
        } else {
          tmp.remove();
        }
      }
    }

    book_.isEpub = startPages;
    const auto net = ReadEntry(path, QStringLiteral("net"), kind);
    if (!net || !ReadNetEntry(book_, *net)) book_.isEpub = false;
    book_.numberedBackups = IsNumberedBackupName(path);
    book_.containerVersion = header->version;
    book_.stored = true;
    book_.complete = true;
    // The book carried by the running program has no path of its own.
    book_.path = pathIn.isEmpty() ? QString() : path;
    book_.sourceContainer = path;
    settingsFromExecutable = pathIn.isEmpty();
    modified = false;
    return true;
  } catch (const std::bad_alloc&) {
    lastError = QStringLiteral("out of memory");
    return false;
  }
}

void BookIO::FillPerBookKeys(const ItemStream& items) {
  auto set = [&](const char* k, const QString& v) { SetBookSetting(QString::fromLatin1(k), v); };
  auto setOrRemove = [&](const char* k, bool on) {
    if (on) set(k, QStringLiteral("1"));
    else SetBookSetting(QString::fromLatin1(k), std::nullopt);
  };
  set("bookie", items.bookie);
  set("line_per_page", QString::number(std::max(1, book_.linesPerPage.load())));
  if (book_.videoSlots) set("videos", QString::number(book_.videoSlots));
  else SetBookSetting(QStringLiteral("videos"), std::nullopt);
  // An imported book's contents hold start pages and it has no title page;
  // without the mark a reopened copy would be read as a generated contents.
  setOrRemove("contents_startpages", book_.hasContents && book_.isEpub);
  if (book_.hasContents) {
    set("contents_pageno", QString::number(book_.contentsPages));
    set("URL", book_.sourceUrl);
    set("DownDate", book_.downloadDate);
  }
  set("Password", book_.password);
  set("BookName", book_.title);
  set("page", QString::number(book_.currentPage.load()));
  // Values the reading view keeps in the working list (or its globals).
  for (const char* k : {"DrawLine", "AAFont", "scale", "hspace", "vspace", "FontName", "FontCharSet", "FontColor",
                        "FontSize", "FontStyle", "papermode", "wallpapermode"})
    set(k, settings_.Value(QString::fromLatin1(k)));
  setOrRemove("onepage", book_.singlePage);
  setOrRemove("toobig", book_.tooBig);
  setOrRemove("Writing_mode", book_.writingMode == 1);
  set("author", book_.author);
  set("creator", book_.creator);
  set("booklang", book_.language);
  set("category", book_.category);
  if (book_.margin > 0 && book_.margin != defaultMargin) set("margin", QString::number(book_.margin));
  else SetBookSetting(QStringLiteral("margin"), std::nullopt);
  if (book_.codePage) set("codepage", QString::number(book_.codePage));
  else SetBookSetting(QStringLiteral("codepage"), std::nullopt);
  set("user2col", book_.twoColumnsWanted ? QStringLiteral("1") : QStringLiteral("0"));
  set("mp3_url", book_.musicUrl);
  // Keys of bookmarks deleted since the book was loaded must not come back.
  SetBookSetting(QStringLiteral("nBookmark"), std::nullopt);
  for (int i = 1; i <= ebook::kMaxBookmarks; ++i) SetBookSetting(QStringLiteral("Bookmark%1").arg(i), std::nullopt);
  book_.bookmarkCount = std::clamp(book_.bookmarkCount, 0, int(ebook::kMaxBookmarks));
  if (book_.bookmarkCount > 0) {
    set("nBookmark", QString::number(book_.bookmarkCount));
    for (int i = 0; i < book_.bookmarkCount; ++i)
      SetBookSetting(QStringLiteral("Bookmark%1").arg(i + 1),
                     QStringLiteral("%1,%2").arg(book_.bookmarks[i].page).arg(book_.bookmarks[i].label));
  }
  if (updatedWebBook) {
    int n = std::max(1, settings_.IntValue(QStringLiteral("SerialId"), 1, 1, 65536));
    while (n < 65536 && QFileInfo::exists(NumberedPath(book_.path, n))) ++n;
    set("SerialId", QString::number(n));
  }
}

BookIO::SaveResult BookIO::SaveBookContainer(const QString& path, bool asBookFile) {
  lastError.clear();
  if (book_.ItemCount() == 0 || book_.DisplayPageCount() <= 0) return SaveResult::NothingToSave;
  try {
    // A web book whose contents disagree with its chapter count would be
    // saved half-empty: offer a fresh download instead.
    if (book_.hasContents && !book_.sourceUrl.isEmpty() && book_.webChapterCount > 0) {
      int withPages = 0;
      for (const auto& c : book_.contents)
        if (c.second != 0) ++withPages;
      if (withPages != book_.webChapterCount) {
        if (prompt_.Ask(Tr("数据出错，你要重新下载吗？")) && hooks.redownload)
          hooks.redownload(book_.sourceUrl, book_.title);
        lastError = QStringLiteral("inconsistent web book");
        return SaveResult::Failed;
      }
    }
    const quint32 slotsBefore = book_.videoSlots;
    // Sources are rewritten to "$vw" references: keep the old ones in case the
    // save fails.
    std::vector<std::pair<std::shared_ptr<TMyPic>, QString>> oldSources;
    for (const auto& item : book_.Items())
      if (auto pic = std::dynamic_pointer_cast<TMyPic>(item)) oldSources.emplace_back(pic, pic->videoSource);
    auto restore = [&] {
      book_.videoSlots = slotsBefore;
      for (auto& [pic, src] : oldSources) pic->videoSource = src;
    };
    ItemStream items = BuildItemStream(book_);
    FillPerBookKeys(items);

    TNameValueList ini;
    for (int i = 0; i < settings_.Count(); ++i)
      if (IsPerBookKey(settings_.NameAt(i))) ini.SetValue(settings_.NameAt(i), settings_.ValueAt(i));

    QVector<ContainerSource> entries;
    entries.append(ContainerSource::Bytes(QStringLiteral("book"), std::move(items.bytes), true));
    entries.append(ContainerSource::Bytes(QStringLiteral("ini"), ini.ToText(), true));
    if (book_.ownPaper && !paperBytes.isEmpty())
      entries.append(ContainerSource::Bytes(QStringLiteral("paper"), paperBytes, true));
    if (book_.ownWallpaper && !wallpaperBytes.isEmpty())
      entries.append(ContainerSource::Bytes(QStringLiteral("wallpaper"), wallpaperBytes, true));
    if (!book_.musicFile.isEmpty() && QFileInfo(book_.musicFile).isFile())
      entries.append(ContainerSource::File(QStringLiteral("music"), book_.musicFile, true));
    if (!coverBytes.isEmpty() && !QImage::fromData(coverBytes).isNull())
      entries.append(ContainerSource::Bytes(QStringLiteral("cover"), coverBytes, true));
    else if (!book_.cover.isNull())
      entries.append(ContainerSource::Bytes(QStringLiteral("cover"), EncodeJpeg(book_.cover), true));
    if (book_.hasContents) entries.append(ContainerSource::Bytes(QStringLiteral("net"), BuildNetEntry(book_), true));
    quint32 supplied = 0;
    for (const StoredVideo& v : items.videos) supplied |= 1u << v.slot;
    for (const StoredVideo& v : items.videos) {
      if (entries.size() >= kContainerMaxEntries) break;
      entries.append(v.source);
    }
    // Slots not supplied from a file are copied unchanged from the container
    // the book came from.
    for (int slot = 0; slot < ebook::kVideoSlots && entries.size() < kContainerMaxEntries; ++slot) {
      if (!(book_.videoSlots & (1u << slot)) || (supplied & (1u << slot)) || book_.sourceContainer.isEmpty()) continue;
      if (auto rec = EntryPosition(book_.sourceContainer, QStringLiteral("$vw%1").arg(slot)))
        entries.append(ContainerSource::Window(book_.sourceContainer, *rec));
    }

    if (asBookFile && updatedWebBook && QFileInfo::exists(path)) {
      // Keep the previous state of an updated web book as a numbered backup.
      int n = settings_.IntValue(QStringLiteral("SerialId"), 1, 1, 65536);
      while (n < 65536 && QFileInfo::exists(NumberedPath(path, n))) ++n;
      QFile::copy(path, NumberedPath(path, n));
    }
    const QFileInfo target(path);
    if (target.exists() && !target.isWritable()) {
      QFile f(path);
      if (!f.setPermissions(f.permissions() | QFileDevice::WriteOwner)) {
        prompt_.Message(QStringLiteral("cannot save ") + path);
        restore();
        return SaveResult::Failed;
      }
    }
    ContainerWriteOptions options;
    options.kind = asBookFile ? ContainerKind::BookFile : ContainerKind::Executable;
    options.executableImage = executable.isEmpty() ? RunningExecutablePath() : executable;
    if (beforeWrite) beforeWrite();
    QString error;
    if (!WriteContainer(path, entries, options, &error)) {
      lastError = error;
      prompt_.Message(QStringLiteral("cannot save ") + path);
      restore();
      return SaveResult::Failed;
    }
    for (const char* k : {"nBookmark", "toobig"}) settings_.Remove(QString::fromLatin1(k));
    for (int i = 1; i <= ebook::kMaxBookmarks; ++i) settings_.Remove(QStringLiteral("Bookmark%1").arg(i));
    if (!asBookFile && !(settingsFromExecutable && book_.stored)) prompt_.Message(Tr("exe电子书导出完毕！"));
    if (asBookFile) book_.sourceContainer = path;
    modified = false;
    return SaveResult::Saved;
  } catch (const std::bad_alloc&) {
    // Without memory the save is abandoned; the book and the old file stay.
    lastError = QStringLiteral("out of memory");
    return SaveResult::Failed;
  }
}

BookIO::SaveResult BookIO::SaveOnClose() {
  const QString path = book_.path;
  if (path.isEmpty()) return SaveResult::NothingToSave;
  const QFileInfo fi(path);
  // A ".plk" book is its own file: it is saved as it stands.
  if (fi.suffix().compare(QLatin1String("plk"), Qt::CaseInsensitive) == 0) return SaveBookContainer(path, true);
  const QString plk =
      (fi.suffix().isEmpty() ? path : path.left(path.size() - fi.suffix().size() - 1)) + QStringLiteral(".plk");
  if (!modified) {
    // A book whose source is gone keeps a copy of its own.
    if (!fi.isFile()) return SaveBookContainer(plk, true);
    return SaveResult::NothingToSave;
  }
  return AskHowToSaveEdits(plk);
}

bool BookIO::CanWriteBack() const {
  const QFileInfo fi(book_.path);
  // Only a text read whole, line for line as the file holds it, can go back
  // without losing what was not read.
  return fi.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 && fi.isFile() && book_.complete &&
         !book_.paginating && book_.textSource.known && !book_.textSource.reshaped;
}

BookIO::SaveResult BookIO::AskHowToSaveEdits(const QString& plkPath) {
  bool offerWriteBack = CanWriteBack();
  for (;;) {
    QStringList answers{Tr("存为plk书籍")};
    if (offerWriteBack) answers.append(Tr("写回原文本文件"));
    answers.append(Tr("不保存"));
    const QString question = FillIn(Tr("《%s》已修改，关闭前要保存吗？"), {book_.title});
    // Nobody to ask: the edits go into a book of their own and the source
    // stays untouched.
    const std::optional<int> choice = prompt_.Choose(question, answers, 0);
    if (!choice || *choice < 0 || *choice >= answers.size()) return SaveResult::Cancelled;
    if (*choice == 0) return SaveBookContainer(plkPath, true);
    if (*choice == answers.size() - 1) {
      modified = false;
      return SaveResult::Discarded;
    }
    const WriteBackResult written = WriteTextBack(book_, book_.path);
    switch (written.status) {
      case WriteBackResult::Status::Written:
        modified = false;
        return SaveResult::Saved;
      case WriteBackResult::Status::Unwritable:
        // Nothing was written; the other answers remain.
        prompt_.Message(
            written.unwritable.undecoded
                ? Tr("无法写回：原文件中有无法识别的字节，写回会丢失它们。")
                : FillIn(Tr("无法写回：原文件的编码%s不能保存字符%s。"),
                         {SourceEncodingName(book_.textSource), DescribeCharacter(written.unwritable.character)}));
        offerWriteBack = false;
        continue;
      case WriteBackResult::Status::Failed:
        lastError = written.error;
        prompt_.Message(FillIn(Tr("无法写入 %s：%s"), {book_.path, written.error}));
        return SaveResult::Failed;
    }
  }
}

bool BookIO::CloseBook(bool quitWithoutSaving) {
  if (!quitWithoutSaving) {
    if (book_.path == UntitledName()) {
      const auto name = prompt_.Input(Tr("设置"), Tr("请输入新书的书名"), book_.title);
      if (!name || name->trimmed().isEmpty()) return false;
      book_.path.clear();
      book_.SetTitle(name->trimmed());
    }
    SaveResult result = SaveResult::NothingToSave;
    if (book_.stored && settingsFromExecutable) {
      result = SaveBookContainer(book_.path.isEmpty() ? book_.sourceContainer : book_.path, false);
    } else if (!book_.path.isEmpty()) {
      result = SaveOnClose();
    }
    if (result == SaveResult::Cancelled) return false;
    if (result == SaveResult::Failed && !prompt_.Ask(Tr("本书没有保存，确定要关闭吗？"))) return false;
    if (!book_.path.isEmpty() && hooks.recordRecent)
      hooks.recordRecent(book_.path, book_.isPdf || book_.isDjvu ? book_.pdfCurrentPage : book_.currentPage.load());
    for (const char* k : {"Cover", "DownDate", "URL", "bookie", "last_content_len", "contents_pageno", "BookName",
                          "MusicFile", "scale"})
      settings_.Remove(QString::fromLatin1(k));
    DeleteExtractedMusic();
    book_.cover = QImage();
  }
  if (hooks.closeDocument) hooks.closeDocument();
  book_.path.clear();
  book_.Reset(true, true);
  book_.stored = false;
  book_.complete = false;
  book_.twoColumnsWanted = false;
  book_.sourceUrl.clear();
  book_.password.clear();
  for (const QString& f : temporaryFiles) QFile::remove(f);
  temporaryFiles.clear();
  extractedMusic.clear();
  paperBytes.clear();
  wallpaperBytes.clear();
  coverBytes.clear();
  settingsFromExecutable = false;
  modified = false;
  updatedWebBook = false;
  if (hooks.bookClosed) hooks.bookClosed();
  return true;
}

void BookIO::NewBook() {
  book_.Reset(true, true);
  book_.stored = false;
  book_.complete = false;
  book_.password.clear();
  book_.path = book_.title = UntitledName();
  settingsFromExecutable = false;
  paperBytes.clear();
  wallpaperBytes.clear();
  coverBytes.clear();
  modified = false;
  if (hooks.relayout) hooks.relayout();
}

BookInfoFields BookIO::InfoFields() const {
  BookInfoFields f;
  f.title = book_.title;
  f.author = book_.author;
  f.language = LanguageNameForCode(book_.language);
  f.category = book_.category;
  f.creator = book_.creator;
  f.publisher = book_.publisher;
  f.date = book_.creationDate;
  f.keywords = book_.keywords;
  f.introduction = book_.description;
  return f;
}

bool BookIO::ApplyBookInfo(const BookInfoFields& e) {
  const QString title = e.title.trimmed();
  if (!title.isEmpty() && title != book_.title) {
    book_.SetTitle(title);
    modified = true;
  }
  auto takeIfChanged = [&](QString& field, const QString& value) {
    if (field != value) {
      field = value;
      modified = true;
    }
  };
  takeIfChanged(book_.author, e.author);
  takeIfChanged(book_.creator, e.creator);
  const QString sutra = Tr("藏文经书");
  const bool wasSutra = book_.category == sutra;
  takeIfChanged(book_.category, e.category);
  const bool isSutra = book_.category == sutra;
  takeIfChanged(book_.language, LanguageCodeForName(e.language));
  bool relayout = false;
  if (isSutra != wasSutra) {
    if (isSutra) {
      book_.singlePage = true;
      book_.margin = 115;
      paperBytes = ReadResource(QStringLiteral("sutra_paper"));
      book_.ownPaper = !paperBytes.isEmpty();
      if (hooks.setPaper) hooks.setPaper(paperBytes);
      book_.language = QStringLiteral("bo");
    } else {
      book_.singlePage = false;
      book_.margin = 0;
      book_.ownPaper = false;
      paperBytes.clear();
      if (hooks.setPaper) hooks.setPaper(QByteArray());
    }
    relayout = true;
  }
  if (book_.language == QLatin1String("mn") && book_.script != 3) {
    book_.script = 3;
    book_.writingMode = 1;
    relayout = true;
  }
  if (relayout && hooks.relayout) hooks.relayout();
  return relayout;
}

}  // namespace pelko
