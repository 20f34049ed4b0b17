#include "core/formats/EpubExport.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

#include "core/Ebook.h"
#include "core/formats/ZipBook.h"
#include "core/formats/ZipFile.h"
#include "resources/Resources.h"

namespace pelko {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kXhtmlNs = QStringLiteral("\"http://www.w3.org/1999/xhtml\"");
const QString kOpfNs = QStringLiteral("\"http://www.idpf.org/2007/opf\"");
const QString kDcNs = QStringLiteral("\"http://purl.org/dc/elements/1.1/\"");
const QString kNcxNs = QStringLiteral("\"http://www.daisy.org/z3986/2005/ncx/\"");
constexpr int kCoverFontPixels = 48;

QString Tr(const EpubOptions& o, const QString& key) { return o.translate ? o.translate(key) : key; }

QString TitlePart(const QString& entry) {
  const qsizetype sep = entry.indexOf(QLatin1String("<|>"));
  return sep >= 0 ? entry.left(sep) : entry;
}

QByteArray EncodeImage(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QImage rgb = qstrcmp(format, "JPG") == 0 ? image.convertToFormat(QImage::Format_RGB32) : image;
  rgb.save(&buffer, format, 90);
  return bytes;
}

struct Picture {
  QByteArray bytes;
  QString ext;        // "jpg", "png", "gif"
  QString mediaType;  // "image/jpeg", ...
};

// The bytes of a picture page in a format every EPUB reader shows: kept as
// they were when JPEG, PNG or GIF, re-encoded otherwise.
Picture PictureOf(const TMyPic& pic) {
  const QString f = pic.format.toLower();
  if (!pic.encoded.isEmpty() && (f == QLatin1String("jpg") || f == QLatin1String("jpeg")))
    return {pic.encoded, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
  if (!pic.encoded.isEmpty() && f == QLatin1String("png"))
    return {pic.encoded, QStringLiteral("png"), QStringLiteral("image/png")};
  if (!pic.encoded.isEmpty() && f == QLatin1String("gif"))
    return {pic.encoded, QStringLiteral("gif"), QStringLiteral("image/gif")};
  QImage image = pic.picture;
  if (image.isNull() && !pic.encoded.isEmpty()) image.loadFromData(pic.encoded);
  if (image.isNull()) {
    image = QImage(320, 240, QImage::Format_RGB32);
    image.fill(Qt::black);
  }
  if (image.hasAlphaChannel()) return {EncodeImage(image, "PNG"), QStringLiteral("png"), QStringLiteral("image/png")};
  return {EncodeImage(image, "JPG"), QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

bool IsWordLike(QChar ch) {
  const char16_t c = ch.unicode();
  // Ideographs may be split anywhere; words of alphabetic scripts may not.
  return IsWordCharacter(ch) || (c >= 0x0F00 && c <= 0x0FFF) || (c >= 0x0900 && c <= 0x097F) ||
         (c >= 0xA8E0 && c <= 0xA8FF);
}

class Writer {
 public:
  Writer(const ebook& book, const EpubOptions& o) : book_(book), o_(o), L_(std::max(1, book.linesPerPage.load())) {}

  bool Write(QIODevice& out, QString* error) {
    identifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (QUuid::fromString(identifier_).isNull())
      identifier_ = QStringLiteral("guid-") + QString::number(QRandomGenerator::global()->bounded(0x7FFFFFFF));
    QImage cover = book_.cover.isNull() ? DrawCover(book_, book_.title, o_) : book_.cover;
    const QByteArray coverBytes = EncodeImage(cover, "JPG");
    const QString coverExt = QStringLiteral("jpeg");

    // The chapters are built first because the NCX needs their files; the
    // archive still lists the NCX and the cover before them.
    BuildChapters();
    TZipFile ordered;
    ordered.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
    ordered.AddEntry(QStringLiteral("META-INF/container.xml"), Container().toUtf8(), true);
    ordered.AddEntry(QStringLiteral("OEBPS/toc.ncx"), Ncx().toUtf8(), true);
    ordered.AddEntry(QStringLiteral("OEBPS/cover.") + coverExt, coverBytes, true);
    ordered.AddEntry(QStringLiteral("OEBPS/coverpage.xhtml"), CoverPage(coverExt).toUtf8(), true);
    for (const auto& f : files_) ordered.AddEntry(f.name, f.bytes, f.compress);
    ordered.AddEntry(QStringLiteral("OEBPS/content.opf"), Opf(coverExt).toUtf8(), true);
    if (o_.epubIndent > 0) ordered.AddEntry(QStringLiteral("OEBPS/main.css"), "p {text-indent: 2em;}", false);
    if (!ordered.Save(out)) {
      if (error) *error = out.errorString();
      return false;
    }
    return true;
  }

 private:
  struct File {
    QString name;
    QByteArray bytes;
    bool compress;
  };
  struct Chapter {
    int number;  // 1-based entry number; 0 for book.html
    QString title;
    QString manifest;  // picture and video items
  };

  QString Container() const {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>") + kCrLf +
           QStringLiteral("<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">") +
           kCrLf + QStringLiteral("   <rootfiles>") + kCrLf +
           QStringLiteral("      <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>") +
           kCrLf + QStringLiteral("   </rootfiles>") + kCrLf + QStringLiteral("</container>");
  }

  QString CoverPage(const QString& ext) const {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>") + kCrLf + QStringLiteral("<html xmlns=") +
           kXhtmlNs + QStringLiteral(">") + kCrLf + QStringLiteral("<head>") + kCrLf +
           QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />") + kCrLf +
           QStringLiteral("<title>cover</title>") + kCrLf + QStringLiteral("</head>") + kCrLf +
           QStringLiteral("<body>") + kCrLf + QStringLiteral("<div><img src=\"cover.") + ext +
           QStringLiteral("\" alt=\"cover\"/></div>") + kCrLf + QStringLiteral("</body>") + kCrLf +
           QStringLiteral("</html>");
  }

  // Pages of each contents entry: stored directly for a generated contents,
  // derived from the start pages for a book imported from EPUB.
  QList<int> EntryPages(QList<int>* starts) const {
    QList<int> pages;
    const auto& c = book_.contents;
    const int total = std::max(book_.pageCount.load(), book_.TotalPages());
    for (int i = 0; i < c.size(); ++i) {
      if (!book_.isEpub) {
        pages.append(std::max(0, c[i].second));
        continue;
      }
      const int start = c[i].second;
      if (start <= 0 && i > 0) {
        pages.append(0);
        starts->append(start);
        continue;
      }
      int next = total;
      for (int j = i + 1; j < c.size(); ++j)
        if (c[j].second > 0) {
          next = c[j].second;
          break;
        }
      pages.append(std::max(0, next - start));
      starts->append(start);
    }
    return pages;
  }

  void BuildChapters() {
    if (book_.contents.isEmpty()) {
      BuildBook();
      return;
    }
    QList<int> starts;
    pages_ = EntryPages(&starts);
    bool any = false;
    for (int p : pages_) any = any || p > 0;
    if (!any) {
      pages_.clear();
      BuildBook();
      return;
    }
    int s = book_.contentsPages + (book_.isEpub ? 0 : 1);
    for (int i = 0; i < book_.contents.size(); ++i) {
      if (pages_[i] <= 0) continue;
      if (book_.isEpub) s = starts[i];
      const int end = s + pages_[i];
      Chapter ch{i + 1, TitlePart(book_.contents[i].first).trimmed(), {}};
      QString body;
      int left = pages_[i];
      int index = book_.PageToItem(s);
      while (index >= 0 && index < book_.ItemCount() && left > 0) {
        const int before = book_.PagesBefore(index);
        if (auto text = book_.TextItem(index)) {
          const QStringList lines = text->Strings();
          QVector<qintptr> flags;
          {
            auto locked = text->Lock();
            flags = locked->objects;
          }
          const int from = std::max(0, (s - before) * L_);
          const int to = std::min<int>(int(lines.size()), (end - before) * L_);
          if (to > from) body += Paragraphs(lines, flags, from, to);
          left -= std::max(1, (to - from + L_ - 1) / L_);
        } else if (auto pic = book_.PictureItem(index)) {
          body += PictureMarkup(*pic, ch.title, false, ch.manifest);
          --left;
        }
        ++index;
      }
      s = end;
      AddChapterFile(QStringLiteral("OEBPS/ch%1.html").arg(ch.number), ch.title, body);
      chapters_.append(ch);
    }
  }

  void BuildBook() {
    Chapter ch{0, book_.title, {}};
    QString body;
    for (const auto& item : book_.Items()) {
      if (auto text = std::dynamic_pointer_cast<TSegment>(item)) {
        const QStringList lines = text->Strings();
        QVector<qintptr> flags;
        {
          auto locked = text->Lock();
          flags = locked->objects;
        }
        body += Paragraphs(lines, flags, 0, int(lines.size()));
      } else if (auto pic = std::dynamic_pointer_cast<TMyPic>(item)) {
        body += PictureMarkup(*pic, QString(), true, ch.manifest);
      }
    }
    AddChapterFile(QStringLiteral("OEBPS/book.html"), ch.title, body);
    chapters_.append(ch);
  }

  static QString Paragraphs(const QStringList& lines, const QVector<qintptr>& flags, int from, int to) {
    QString out, paragraph;
    bool open = false;
    auto flush = [&] {
      if (open && !paragraph.trimmed().isEmpty())
        out += QStringLiteral("<p>") + XmlEscape(paragraph) + QStringLiteral("</p>") + kCrLf;
      paragraph.clear();
    };
    for (int i = from; i < to; ++i) {
      if (i == from || (i < flags.size() && flags[i])) {
        flush();
        open = true;
      }
      paragraph += lines[i];
    }
    flush();
    return out;
  }

  QString PictureMarkup(const TMyPic& pic, const QString& chapterTitle, bool wholeBook, QString& manifest) {
    const int k = ++pictureNumber_;
    const Picture p = PictureOf(pic);
    const QString href = QStringLiteral("images/%1.%2").arg(k).arg(p.ext);
    files_.append({QStringLiteral("OEBPS/") + href, p.bytes, false});
    manifest += QStringLiteral("<item href=\"%1\" id=\"img%2\" media-type=\"%3\"/>").arg(href).arg(k).arg(p.mediaType) + kCrLf;
    const QString img = QStringLiteral("<img src=\"%1\" alt=\"%2\"/>").arg(href, XmlEscape(pic.caption));
    if (pic.videoFlag == -1 && !pic.videoSource.isEmpty()) return VideoMarkup(pic, img, manifest);
    const QString caption = pic.caption;
    const bool showCaption =
        !caption.isEmpty() && (wholeBook || chapterTitle.isEmpty() || !caption.endsWith(TitlePart(chapterTitle)));
    if (showCaption)
      return QStringLiteral("<div>") + img + QStringLiteral("<p>") + XmlEscape(caption) + QStringLiteral("</p></div>") + kCrLf;
    return QStringLiteral("<div>") + img + QStringLiteral("</div>") + kCrLf;
  }

  // A video as an object whose fallback is its poster: EPUB 2 documents have
  // no video element.
  QString VideoMarkup(const TMyPic& pic, const QString& poster, QString& manifest) {
    QString source;
    if (pic.videoSource.contains(QLatin1String("://"))) {
      source = pic.videoSource;
    } else {
      QByteArray bytes;
      const int slot = pic.VideoSlot();
      if (slot >= 0) {
        if (o_.storedVideo) bytes = o_.storedVideo(slot);
      } else {
        QFile f(pic.videoSource);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
      }
      if (bytes.isEmpty()) return QStringLiteral("<div>") + poster + QStringLiteral("</div>") + kCrLf;
      const int v = ++videoNumber_;
      source = QStringLiteral("videos/%1.mp4").arg(v);
      files_.append({QStringLiteral("OEBPS/") + source, bytes, false});
      manifest += QStringLiteral("<item href=\"%1\" id=\"vid%2\" media-type=\"video/mp4\"/>").arg(source).arg(v) + kCrLf;
    }
    return QStringLiteral("<div><object data=\"%1\" type=\"video/mp4\">").arg(XmlEscape(source)) + poster +
           QStringLiteral("</object></div>") + kCrLf;
  }

  void AddChapterFile(const QString& name, const QString& title, const QString& body) {
    QString html = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + kCrLf + QStringLiteral("<html xmlns=") +
                   kXhtmlNs + QStringLiteral(">") + kCrLf + QStringLiteral("<head>") + kCrLf +
                   QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />") + kCrLf;
    if (o_.epubIndent > 0)
      html += QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"main.css\"/>") + kCrLf;
    html += QStringLiteral("<title>") + XmlEscape(title) + QStringLiteral("</title>") + kCrLf +
            QStringLiteral("</head>") + kCrLf + QStringLiteral("<body>") + kCrLf;
    // A body needs at least one block.
    html += body.isEmpty() ? QStringLiteral("<p></p>") : body.chopped(kCrLf.size());
    html += QStringLiteral("</body></html>");
    files_.append({name, html.toUtf8(), true});
  }

  // The file an entry points at: its own, or for an entry without pages the
  // next (else the previous) entry that has one.
  int TargetChapter(int i) const {
    if (pages_[i] > 0) return i + 1;
    for (int j = i + 1; j < pages_.size(); ++j)
      if (pages_[j] > 0) return j + 1;
    for (int j = i - 1; j >= 0; --j)
      if (pages_[j] > 0) return j + 1;
    return -1;
  }

  QString Ncx() const {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + kCrLf +
                QStringLiteral("<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
                               "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">") +
                kCrLf + QStringLiteral("<ncx version=\"2005-1\" xmlns=") + kNcxNs + QStringLiteral(">") + kCrLf +
                QStringLiteral("<head>") + kCrLf +
                QStringLiteral("<meta name=\"dtb:uid\" content=\"%1\"/>").arg(XmlEscape(identifier_)) + kCrLf +
                QStringLiteral("<meta name=\"dtb:depth\" content=\"1\"/>") + kCrLf +
                QStringLiteral("<meta name=\"dtb:totalPageCount\" content=\"0\"/>") + kCrLf +
                QStringLiteral("<meta name=\"dtb:maxPageNumber\" content=\"0\"/>") + kCrLf + QStringLiteral("</head>") +
                kCrLf + QStringLiteral("<docTitle>") + kCrLf + QStringLiteral("<text>") + XmlEscape(book_.title) +
                QStringLiteral("</text>") + kCrLf + QStringLiteral("</docTitle>") + kCrLf + QStringLiteral("<navMap>") +
                kCrLf;
    // playOrder must be positive and follow reading order: the cover is 1,
    // chapter files follow.
    const int shift = book_.coverFromFirstPage ? 0 : 1;
    if (!book_.coverFromFirstPage)
      x += QStringLiteral("<navPoint id=\"coverpage\" playOrder=\"1\"><navLabel><text>") +
           XmlEscape(Tr(o_, QStringLiteral("封面"))) +
           QStringLiteral("</text></navLabel><content src=\"coverpage.xhtml\"/></navPoint>") + kCrLf;
    if (pages_.isEmpty()) {
      x += QStringLiteral("<navPoint id=\"book\" playOrder=\"%1\"><navLabel><text>").arg(1 + shift) +
           XmlEscape(book_.title) + QStringLiteral("</text></navLabel><content src=\"book.html\"/></navPoint>") + kCrLf;
    } else {
      // Points to the same file share a play order; orders count files.
      QList<int> fileOrder(pages_.size() + 2, 0);
      int order = shift;
      for (int i = 0; i < pages_.size(); ++i)
        if (pages_[i] > 0) fileOrder[i + 1] = ++order;
      for (int i = 0; i < book_.contents.size(); ++i) {
        const int target = TargetChapter(i);
        if (target < 0) continue;
        x += QStringLiteral("<navPoint id=\"ch%1\" playOrder=\"%2\"><navLabel><text>%3</text></navLabel>"
                            "<content src=\"ch%4.html\"/></navPoint>")
                 .arg(i + 1)
                 .arg(fileOrder[target])
                 .arg(XmlEscape(TitlePart(book_.contents[i].first).trimmed()))
                 .arg(target) +
             kCrLf;
      }
    }
    x += QStringLiteral("</navMap></ncx>");
    return x;
  }

  QString Opf(const QString& coverExt) const {
    const QString signature = QStringLiteral("pelko %1.%2 %3")
                                  .arg(QString::number(o_.version, 'f', 2))
                                  .arg(o_.build)
                                  .arg(Tr(o_, QStringLiteral("简体版")));
    auto element = [](const QString& open, const QString& value, const QString& close) {
      return value.trimmed().isEmpty() ? QString() : open + XmlEscape(value) + close + kCrLf;
    };
    QString language = book_.language;
    if (language.isEmpty()) language = o_.localeName.isEmpty() ? QLocale().bcp47Name() : o_.localeName;
    language.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (language.isEmpty() || language == QLatin1String("C")) language = QStringLiteral("en");
    const QString contributor = book_.creator.isEmpty() ? o_.userName : book_.creator;

    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>") + kCrLf + QStringLiteral("<package xmlns=") +
                kOpfNs + QStringLiteral(" unique-identifier=\"uuid_id\" version=\"2.0\">") + kCrLf +
                QStringLiteral("<metadata xmlns:opf=") + kOpfNs + QStringLiteral(" xmlns:dc=") + kDcNs +
                QStringLiteral(">") + kCrLf + QStringLiteral("<dc:identifier id=\"uuid_id\" opf:scheme=\"uuid\">") +
                XmlEscape(identifier_) + QStringLiteral("</dc:identifier>") + kCrLf;
    x += QStringLiteral("<dc:title>") + XmlEscape(book_.title.isEmpty() ? QStringLiteral("untitled") : book_.title) +
         QStringLiteral("</dc:title>") + kCrLf;
    if (!book_.author.trimmed().isEmpty())
      x += element(QStringLiteral("<dc:creator opf:role=\"aut\">"), book_.author, QStringLiteral("</dc:creator>"));
    else
      x += element(QStringLiteral("<dc:creator>"), signature, QStringLiteral("</dc:creator>"));
    x += element(QStringLiteral("<dc:contributor opf:role=\"bkp\">"), contributor, QStringLiteral("</dc:contributor>"));
    x += element(QStringLiteral("<dc:publisher>"), signature, QStringLiteral("</dc:publisher>"));
    x += QStringLiteral("<dc:date>") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral("</dc:date>") + kCrLf;
    x += element(QStringLiteral("<dc:subject>"), book_.category, QStringLiteral("</dc:subject>"));
    x += QStringLiteral("<dc:language>") + XmlEscape(language) + QStringLiteral("</dc:language>") + kCrLf;
    x += element(QStringLiteral("<dc:description>"), book_.description, QStringLiteral("</dc:description>"));
    x += QStringLiteral("<meta name=\"cover\" content=\"cover\"/>") + kCrLf + QStringLiteral("</metadata>") + kCrLf +
         QStringLiteral("<manifest>") + kCrLf +
         QStringLiteral("<item href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\" id=\"ncx\"/>") + kCrLf +
         QStringLiteral("<item href=\"cover.%1\" id=\"cover\" media-type=\"image/%1\"/>").arg(coverExt) + kCrLf +
         QStringLiteral("<item href=\"coverpage.xhtml\" id=\"coverpage\" media-type=\"application/xhtml+xml\"/>") + kCrLf;
    if (o_.epubIndent > 0) x += QStringLiteral("<item href=\"main.css\" id=\"css\" media-type=\"text/css\"/>") + kCrLf;
    for (const Chapter& ch : chapters_) {
      x += ch.manifest;
      if (ch.number == 0)
        x += QStringLiteral("<item href=\"book.html\" id=\"book\" media-type=\"application/xhtml+xml\"/>") + kCrLf;
      else
        x += QStringLiteral("<item href=\"ch%1.html\" id=\"ch%1\" media-type=\"application/xhtml+xml\"/>").arg(ch.number) + kCrLf;
    }
    x += QStringLiteral("</manifest>") + kCrLf + QStringLiteral("<spine toc=\"ncx\">") + kCrLf +
         QStringLiteral("<itemref idref=\"coverpage\" linear=\"no\"/>") + kCrLf;
    for (const Chapter& ch : chapters_)
      x += (ch.number == 0 ? QStringLiteral("<itemref idref=\"book\"/>") : QStringLiteral("<itemref idref=\"ch%1\"/>").arg(ch.number)) + kCrLf;
    x += QStringLiteral("</spine></package>");
    return x;
  }

  const ebook& book_;
  const EpubOptions& o_;
  const int L_;
  QString identifier_;
  QList<int> pages_;
  QList<Chapter> chapters_;
  QList<File> files_;
  int pictureNumber_ = 0;
  int videoNumber_ = 0;
};

}  // namespace

QString XmlEscape(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
      continue;
    }
    // Characters XML 1.0 cannot hold are dropped.
    if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) continue;
    switch (u) {
      case u'&': out += QLatin1String("&amp;"); break;
      case u'<': out += QLatin1String("&lt;"); break;
      case u'>': out += QLatin1String("&gt;"); break;
      case u'"': out += QLatin1String("&quot;"); break;
      default: out += c;
    }
  }
  return out;
}

QImage DrawCover(const ebook& book, const QString& title, const EpubOptions& options) {
  QImage cover;
  cover.loadFromData(ReadResource(QStringLiteral("cover.jpg")));
  if (cover.isNull()) {
    // Without the picture: a plain cloth-coloured board with a frame.
    cover = QImage(600, 800, QImage::Format_RGB32);
    cover.fill(QColor(0x8B, 0x3A, 0x2F));
    QPainter p(&cover);
    p.setPen(QPen(QColor(0xE8, 0xD5, 0xA0), 6));
    p.drawRect(24, 24, cover.width() - 48, cover.height() - 48);
  }
  cover = cover.convertToFormat(QImage::Format_RGB32);
  QPainter p(&cover);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QColor(0xF5, 0xE6, 0xB8));
  QFont font;
  font.setPixelSize(kCoverFontPixels);
  font.setBold(true);
  p.setFont(font);
  auto drawAt = [&](int x, int y, const QString& text) {
    p.drawText(QRect(x, y, cover.width() - x, cover.height() - y), Qt::AlignLeft | Qt::AlignTop, text);
  };
  if (book.writingMode == 1) drawAt(50, 20, Tr(options, QStringLiteral("竖排本")));
  const int usable = book.textWidth > 0 ? std::min(book.textWidth, cover.width()) : cover.width();
  QFontMetrics fm(font);
  if (fm.horizontalAdvance(title) + 70 <= usable) {
    drawAt(50, 50, title);
    return cover;
  }
  qsizetype split = title.size() / 2;
  if (split > 0 && IsWordLike(title.at(split - 1)))
    while (split < title.size() && (IsWordLike(title.at(split)) || title.at(split) == QLatin1Char('.'))) ++split;
  QString first = title.left(split), second = title.mid(split);
  if (first.endsWith(QLatin1Char(' '))) first.chop(1);
  if (second.startsWith(QLatin1Char(',')) || second.startsWith(QChar(0xFF0C))) {
    first += second.at(0);
    second.remove(0, 1);
  }
  for (;;) {
    fm = QFontMetrics(font);
    if (fm.horizontalAdvance(first) + 70 <= usable && fm.horizontalAdvance(second) + 120 <= usable) break;
    const int smaller = int(std::lround(font.pixelSize() * 0.9));
    if (smaller == font.pixelSize() || smaller < 1) break;
    font.setPixelSize(smaller);
  }
  p.setFont(font);
  drawAt(50, 50, first);
  drawAt(100, 50 + fm.height(), second);
  return cover;
}

bool ExportEpubToStream(const ebook& book, QIODevice& out, const EpubOptions& options, QString* error) {
  Writer w(book, options);
  return w.Write(out, error);
}

bool ExportEpub(const ebook& book, const QString& path, const EpubOptions& options, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  if (!ExportEpubToStream(book, f, options, error)) {
    f.cancelWriting();
    return false;
  }
  if (!f.commit()) {
    if (error) *error = f.errorString();
    return false;
  }
  return true;
}

}  // namespace pelko
