/*
 * Writes an ebook as an EPUB 2 archive. Writer first plans one chapter file per contents entry
 * that has pages, or a single book.html. It then adds the mimetype, container, NCX, cover and
 * cover page. Next comes each chapter's pictures, videos and XHTML, and last the OPF and the
 * optional style sheet. The OPF has to come after the chapters, because their manifests are filled
 * while the pictures are written. Chapter text streams into the archive through Body in blocks.
 * DrawCover makes a cover when the book has none. ExportEpub writes through QSaveFile, so a failed
 * export does not replace the target file.
 */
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

#include <functional>
#include <limits>

#include "core/Ebook.h"
#include "core/formats/ZipBook.h"
#include "core/formats/ZipFile.h"
#include "resources/Resources.h"

namespace pelko {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The namespace strings carry their own quotes, so each is appended directly after "xmlns=".
const QString kXhtmlNs = QStringLiteral("\"http://www.w3.org/1999/xhtml\"");
const QString kOpfNs = QStringLiteral("\"http://www.idpf.org/2007/opf\"");
const QString kDcNs = QStringLiteral("\"http://purl.org/dc/elements/1.1/\"");
const QString kNcxNs = QStringLiteral("\"http://www.daisy.org/z3986/2005/ncx/\"");
// Starting size of the cover title. DrawCover shrinks it in steps of 10% when a split title still
// does not fit.
constexpr int kCoverFontPixels = 48;

// Without a translate callback, the key itself is used as the text.
QString Tr(const EpubOptions& o, const QString& key) { return o.translate ? o.translate(key) : key; }

// A contents entry may be "label<|>path"; this keeps only the label. For example, "One<|>c1.xhtml"
// gives "One". An entry without the separator is returned whole.
QString TitlePart(const QString& entry) {
  const qsizetype sep = entry.indexOf(QLatin1String("<|>"));
  return sep >= 0 ? entry.left(sep) : entry;
}

QByteArray EncodeImage(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG holds no alpha, so the image is flattened to RGB32 before encoding at quality 90.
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
  // The format is lowercased, so "JPEG" and "Png" match. Encoded bytes in these three formats are
  // kept as they are, without being decoded.
  const QString f = pic.format.toLower();
  if (!pic.encoded.isEmpty() && (f == QLatin1String("jpg") || f == QLatin1String("jpeg")))
    return {pic.encoded, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
  if (!pic.encoded.isEmpty() && f == QLatin1String("png"))
    return {pic.encoded, QStringLiteral("png"), QStringLiteral("image/png")};
  if (!pic.encoded.isEmpty() && f == QLatin1String("gif"))
    return {pic.encoded, QStringLiteral("gif"), QStringLiteral("image/gif")};
  // The decoded picture is preferred; the encoded bytes are decoded only when it is null.
  QImage image = pic.picture;
  if (image.isNull() && !pic.encoded.isEmpty()) image.loadFromData(pic.encoded);
  // When nothing decodes, a 320×240 black placeholder is used, so the page and its manifest item
  // still exist.
  if (image.isNull()) {
    image = QImage(320, 240, QImage::Format_RGB32);
    image.fill(Qt::black);
  }
  // Pictures with alpha go to PNG to keep transparency; all others go to JPEG.
  if (image.hasAlphaChannel()) return {EncodeImage(image, "PNG"), QStringLiteral("png"), QStringLiteral("image/png")};
  return {EncodeImage(image, "JPG"), QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

// DrawCover uses this to avoid splitting the cover title inside a word.
bool IsWordLike(QChar ch) {
  const char16_t c = ch.unicode();
  // Ideographs may be split anywhere; words of alphabetic scripts may not.
  return IsWordCharacter(ch) || (c >= 0x0F00 && c <= 0x0FFF) || (c >= 0x0900 && c <= 0x097F) ||
         (c >= 0xA8E0 && c <= 0xA8FF);
}

// Appends text as XML character data: & < > and " as entities, characters
// XML 1.0 cannot hold dropped.  Runs that need nothing are copied whole.
void AppendXmlEscaped(QString& out, QStringView text) {
  // run marks the start of the characters not yet copied. Each character that needs an entity, or
  // that is dropped, first flushes the pending run. For example, "a<b" gives "a&lt;b".
  const char16_t* s = text.utf16();
  const qsizetype n = text.size();
  qsizetype run = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = s[i];
    // Control characters other than tab, LF and CR, lone surrogates, U+FFFE and U+FFFF are all not
    // plain.
    const bool plain = u >= 0x20 ? (u != u'&' && u != u'<' && u != u'>' && u != u'"' && (u < 0xD800 || u > 0xDFFF) && u < 0xFFFE)
                                 : (u == 0x09 || u == 0x0A || u == 0x0D);
    if (plain) continue;
    // A well-formed surrogate pair stays in the run and is copied whole; only an unpaired
    // surrogate is dropped.
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
      ++i;
      continue;
    }
    out.append(QStringView(s + run, i - run));
    run = i + 1;
    switch (u) {
      case u'&': out += QLatin1String("&amp;"); break;
      case u'<': out += QLatin1String("&lt;"); break;
      case u'>': out += QLatin1String("&gt;"); break;
      case u'"': out += QLatin1String("&quot;"); break;
      default: break;  // dropped
    }
  }
  out.append(QStringView(s + run, n - run));
}

// One Writer serves one export. pages_, chapters_ and the picture and video counters carry state
// from the planning step to the NCX, the chapter files and the OPF.
class Writer {
 public:
  // Lines per page is kept at least 1, so the page arithmetic in Walk never divides by zero.
  Writer(const ebook& book, const EpubOptions& o) : book_(book), o_(o), L_(std::max(1, book.linesPerPage.load())) {}

  bool Write(QIODevice& out, QString* error) {
    identifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // When the UUID text does not parse back, a "guid-" identifier with a random number is used
    // instead. The NCX and the OPF share this identifier.
    if (QUuid::fromString(identifier_).isNull())
      identifier_ = QStringLiteral("guid-") + QString::number(QRandomGenerator::global()->bounded(0x7FFFFFFF));
    // The cover is always encoded as JPEG and named ".jpeg", so the OPF's "image/%1" becomes
    // "image/jpeg".
    QImage cover = book_.cover.isNull() ? DrawCover(book_, book_.title, o_) : book_.cover;
    const QByteArray coverBytes = EncodeImage(cover, "JPG");
    const QString coverExt = QStringLiteral("jpeg");

    // Only the chapters' extents are worked out first (the NCX before them
    // needs them); each chapter is then written straight into the archive,
    // so the book's text is never held a second time.
    PlanChapters();
    TZipWriter zip(out);
    zip_ = &zip;
    // The mimetype member goes first and stored (level 0), as EPUB requires. The && chain skips
    // every later Add once one fails.
    bool ok = zip.Add(QStringLiteral("mimetype"), "application/epub+zip", 0) &&
              zip.Add(QStringLiteral("META-INF/container.xml"), Container().toUtf8(), kTextLevel) &&
              zip.Add(QStringLiteral("OEBPS/toc.ncx"), Ncx().toUtf8(), kTextLevel) &&
              zip.Add(QStringLiteral("OEBPS/cover.") + coverExt, coverBytes, 0) &&
              zip.Add(QStringLiteral("OEBPS/coverpage.xhtml"), CoverPage(coverExt).toUtf8(), kTextLevel);
    // ok && keeps a failed chapter from being followed by further writes.
    for (Chapter& ch : chapters_) ok = ok && WriteChapter(ch);
    // The OPF comes after the chapters because its manifest includes the picture and video items
    // that WriteChapter gathered into each Chapter.
    ok = ok && zip.Add(QStringLiteral("OEBPS/content.opf"), Opf(coverExt).toUtf8(), kTextLevel);
    if (o_.epubIndent > 0) ok = ok && zip.Add(QStringLiteral("OEBPS/main.css"), "p {text-indent: 2em;}", 0);
    ok = ok && zip.Finish();
    zip_ = nullptr;
    // The zip writer's message is preferred; the device's error is used when the zip writer gives
    // none.
    if (!ok && error) *error = zip.ErrorString().isEmpty() ? out.errorString() : zip.ErrorString();
    return ok;
  }

 private:
  // Text compresses at zlib's fastest level: a little larger than the
  // default, several times quicker.  Pictures and videos are stored as they
  // are; they are compressed already.
  static constexpr int kTextLevel = 1;

  struct Chapter {
    // The number is both the file name (chN.html) and the manifest id. It equals the contents
    // index plus one, so the NCX can refer to files by entry index.
    int number;  // 1-based entry number; 0 for book.html
    QString title;
    int first = 0;  // pages first .. first + pages - 1 (chapters only)
    int pages = 0;
    QString manifest;  // picture and video items
  };

  // What a chapter holds, in order: runs of lines of text items and
  // picture items.
  struct Visitor {
    // Lines from..to (to excluded) of one text segment, with the segment's paragraph-start flags.
    std::function<void(const LineStore& lines, const QVector<qintptr>& flags, int from, int to)> text;
    std::function<void(const TMyPic& pic)> picture;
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
    // For an EPUB import, an entry runs to the next entry with a positive start, or to total. With
    // starts 3, 0, 10 and total 20 the pages are 7, 0, 10. starts gets one value per entry, so it
    // stays aligned with pages. A start of 0 or less counts only for the first entry.
    QList<int> pages;
    const auto& c = book_.contents;
    // Whichever of the stored page count and the computed total is larger.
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

  void PlanChapters() {
    chapters_.clear();
    if (!book_.contents.isEmpty()) {
      QList<int> starts;
      pages_ = EntryPages(&starts);
      // For a generated contents, pages run on from the contents pages, plus one for a non-EPUB
      // book. For example, with 2 contents pages the first entry starts at page 3; if it has 5
      // pages, the next starts at 8.
      int s = book_.contentsPages + (book_.isEpub ? 0 : 1);
      for (int i = 0; i < book_.contents.size(); ++i) {
        // Entries without pages get no file; TargetChapter points their NCX entries at a
        // neighbour.
        if (pages_[i] <= 0) continue;
        if (book_.isEpub) s = starts[i];
        chapters_.append(Chapter{i + 1, TitlePart(book_.contents[i].first).trimmed(), s, pages_[i], {}});
        s += pages_[i];
      }
    }
    // Without usable entries, the whole book goes into one book.html (number 0). pages_ is cleared
    // so the NCX lists that single file.
    if (chapters_.isEmpty()) {
      pages_.clear();
      chapters_.append(Chapter{0, book_.title, 0, 0, {}});
    }
  }

  void Walk(const Chapter& ch, const Visitor& v) const {
    // Returns how many lines were in range, after clamping from and to to the segment.
    auto textOf = [&](TSegment& text, int from, int to) {
      // Shared copies: nothing of the text is copied.
      LineStore lines;
      QVector<qintptr> flags;
      {
        auto locked = text.Lock();
        lines = locked->strings;
        flags = locked->objects;
      }
      from = std::max(0, from);
      to = std::min<int>(int(lines.size()), to);
      if (to > from) v.text(lines, flags, from, to);
      return std::max(0, to - from);
    };
    // book.html takes every item whole, in order.
    if (ch.number == 0) {
      for (const auto& item : book_.Items()) {
        if (auto text = std::dynamic_pointer_cast<TSegment>(item))
          textOf(*text, 0, std::numeric_limits<int>::max());
        else if (auto pic = std::dynamic_pointer_cast<TMyPic>(item))
          v.picture(*pic);
      }
      return;
    }
    const int s = ch.first, end = ch.first + ch.pages;
    int left = ch.pages;
    int index = book_.PageToItem(s);
    while (index >= 0 && index < book_.ItemCount() && left > 0) {
      const int before = book_.PagesBefore(index);
      if (auto text = book_.TextItem(index)) {
        const int taken = textOf(*text, (s - before) * L_, (end - before) * L_);
        // A text item uses up the pages its lines fill, rounded up, and at least one, so the loop
        // always advances; a picture uses one page.
        left -= std::max(1, (taken + L_ - 1) / L_);
      } else if (auto pic = book_.PictureItem(index)) {
        v.picture(*pic);
        --left;
      }
      ++index;
    }
  }

  // The chapter's pictures and videos go into the archive first, then its
  // text file, filled paragraph by paragraph and handed to the archive in
  // blocks.
  bool WriteChapter(Chapter& ch) {
    // The first walk only writes pictures and videos, because once Begin opens the text member
    // everything goes through it until End. The second walk visits items in the same order and
    // places the prepared markup by position.
    std::vector<QString> media;
    bool ok = true;
    Walk(ch, Visitor{[](const LineStore&, const QVector<qintptr>&, int, int) {},
                     [&](const TMyPic& pic) {
                       // After a failed write, later pictures are not added.
                       if (ok) media.push_back(PictureMarkup(pic, ch.title, ch.number == 0, ch.manifest, ok));
                     }});
    if (!ok) return false;

    const QString name = ch.number == 0 ? QStringLiteral("OEBPS/book.html") : QStringLiteral("OEBPS/ch%1.html").arg(ch.number);
    if (!zip_->Begin(name, kTextLevel)) return false;
    QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + kCrLf + QStringLiteral("<html xmlns=") +
                   kXhtmlNs + QStringLiteral(">") + kCrLf + QStringLiteral("<head>") + kCrLf +
                   QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />") + kCrLf;
    if (o_.epubIndent > 0)
      head += QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"main.css\"/>") + kCrLf;
    head += QStringLiteral("<title>") + XmlEscape(ch.title) + QStringLiteral("</title>") + kCrLf +
            QStringLiteral("</head>") + kCrLf + QStringLiteral("<body>") + kCrLf;

    Body body(*zip_, head);
    size_t nextMedia = 0;
    QString paragraph;
    Walk(ch, Visitor{[&](const LineStore& lines, const QVector<qintptr>& flags, int from, int to) {
                       // A paragraph starts at the first line taken and at
                       // every line flagged as a paragraph start.
                       bool open = false;
                       for (int i = from; i < to; ++i) {
                         if (i == from || (i < flags.size() && flags[i])) {
                           if (open) body.Paragraph(paragraph);
                           paragraph.clear();
                           open = true;
                         }
                         paragraph += lines[i];
                       }
                       if (open) body.Paragraph(paragraph);
                     },
                     [&](const TMyPic&) {
                       // The count check guards against the two walks disagreeing.
                       if (nextMedia < media.size()) body.Element(media[nextMedia++]);
                     }});
    // A body needs at least one block.
    if (body.Empty()) body.Element(QStringLiteral("<p></p>"));
    // The chapter member is ended only if every block of the body was written.
    return body.Close(QStringLiteral("</body></html>")) && zip_->End();
  }

  // A chapter file's text on its way into the archive: elements separated by
  // line ends, escaped, encoded and written in blocks of about 256 KB.
  class Body {
   public:
    // The head starts the buffer. Room beyond the block size lets one element pass kBlock without
    // reallocating.
    Body(TZipWriter& zip, const QString& head) : zip_(zip), buffer_(head) { buffer_.reserve(kBlock + 4096); }
    void Element(const QString& markup) {
      if (!empty_) buffer_ += kCrLf;
      buffer_ += markup;
      empty_ = false;
      Spill();
    }
    void Paragraph(const QString& text) {
      // Blank paragraphs are skipped entirely, so they never make the body count as non-empty.
      if (text.trimmed().isEmpty()) return;
      if (!empty_) buffer_ += kCrLf;
      buffer_ += QLatin1String("<p>");
      AppendXmlEscaped(buffer_, text);
      buffer_ += QLatin1String("</p>");
      empty_ = false;
      Spill();
    }
    bool Empty() const { return empty_; }
    bool Close(const QString& tail) {
      buffer_ += tail;
      // ok_ keeps the first failure; once it is false, nothing more is written.
      ok_ = ok_ && zip_.Write(buffer_.toUtf8());
      buffer_.clear();
      return ok_;
    }

   private:
    static constexpr qsizetype kBlock = 128 * 1024;
    void Spill() {
      // A block is flushed only once it reaches kBlock UTF-16 characters, so small chapters go out
      // in one write at Close.
      if (buffer_.size() < kBlock) return;
      ok_ = ok_ && zip_.Write(buffer_.toUtf8());
      buffer_.clear();
    }
    TZipWriter& zip_;
    QString buffer_;
    bool empty_ = true;
    bool ok_ = true;
  };

  QString PictureMarkup(const TMyPic& pic, const QString& chapterTitle, bool wholeBook, QString& manifest, bool& ok) {
    // Pictures are numbered across the whole book, so each is stored as its own images/k.ext file.
    // Its item goes into the manifest of the chapter being written.
    const int k = ++pictureNumber_;
    const Picture p = PictureOf(pic);
    const QString href = QStringLiteral("images/%1.%2").arg(k).arg(p.ext);
    ok = ok && zip_->Add(QStringLiteral("OEBPS/") + href, p.bytes, 0);
    manifest += QStringLiteral("<item href=\"%1\" id=\"img%2\" media-type=\"%3\"/>").arg(href).arg(k).arg(p.mediaType) + kCrLf;
    const QString img = QStringLiteral("<img src=\"%1\" alt=\"%2\"/>").arg(href, XmlEscape(pic.caption));
    // A video keeps the picture just stored as its poster.
    if (pic.videoFlag == -1 && !pic.videoSource.isEmpty()) return VideoMarkup(pic, img, manifest, ok);
    const QString caption = pic.caption;
    // In a titled chapter file, a caption that ends with the chapter's label is left out. In
    // book.html or an untitled chapter it is always shown.
    const bool showCaption =
        !caption.isEmpty() && (wholeBook || chapterTitle.isEmpty() || !caption.endsWith(TitlePart(chapterTitle)));
    if (showCaption) return QStringLiteral("<div>") + img + QStringLiteral("<p>") + XmlEscape(caption) + QStringLiteral("</p></div>");
    return QStringLiteral("<div>") + img + QStringLiteral("</div>");
  }

  // A video as an object whose fallback is its poster: EPUB 2 documents have
  // no video element.
  QString VideoMarkup(const TMyPic& pic, const QString& poster, QString& manifest, bool& ok) {
    QString source;
    // A URL source is linked as it is, and nothing is stored for it.
    if (pic.videoSource.contains(QLatin1String("://"))) {
      source = pic.videoSource;
    } else {
      QByteArray bytes;
      // A stored video comes through the storedVideo callback by slot; any other source is read as
      // a file path. The result is always named videos/v.mp4.
      const int slot = pic.VideoSlot();
      if (slot >= 0) {
        if (o_.storedVideo) bytes = o_.storedVideo(slot);
      } else {
        QFile f(pic.videoSource);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
      }
      // A video whose bytes cannot be had falls back to its poster alone, and no video item is
      // added.
      if (bytes.isEmpty()) return QStringLiteral("<div>") + poster + QStringLiteral("</div>");
      const int v = ++videoNumber_;
      source = QStringLiteral("videos/%1.mp4").arg(v);
      ok = ok && zip_->Add(QStringLiteral("OEBPS/") + source, bytes, 0);
      manifest += QStringLiteral("<item href=\"%1\" id=\"vid%2\" media-type=\"video/mp4\"/>").arg(source).arg(v) + kCrLf;
    }
    return QStringLiteral("<div><object data=\"%1\" type=\"video/mp4\">").arg(XmlEscape(source)) + poster +
           QStringLiteral("</object></div>");
  }

  // The file an entry points at: its own, or for an entry without pages the
  // next (else the previous) entry that has one.
  int TargetChapter(int i) const {
    // With pages_ of 0, 5, 0, 0: entry 0 targets file 2, and so do entries 2 and 3, because the
    // backward search finds it.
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
    // When the cover came from the first page, it gets no navPoint, and playOrder starts at 1 with
    // the first chapter.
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
                 .arg(QString::number(i + 1), QString::number(fileOrder[target]),
                      XmlEscape(TitlePart(book_.contents[i].first).trimmed()), QString::number(target)) +
             kCrLf;
      }
    }
    x += QStringLiteral("</navMap></ncx>");
    return x;
  }

  QString Opf(const QString& coverExt) const {
    // The version is printed with two decimals, followed by the build and the translated tag. The
    // signature stands in as creator and publisher.
    const QString signature = QStringLiteral("pelko %1.%2 %3")
                                  .arg(QString::number(o_.version, 'f', 2))
                                  .arg(o_.build)
                                  .arg(Tr(o_, QStringLiteral("简体版")));
    // An empty or blank value gives no element at all.
    auto element = [](const QString& open, const QString& value, const QString& close) {
      return value.trimmed().isEmpty() ? QString() : open + XmlEscape(value) + close + kCrLf;
    };
    QString language = book_.language;
    // When the book names no language, the option's locale name is used, else the system locale.
    // Underscores become hyphens, so "zh_CN" gives "zh-CN", and an empty or "C" value gives "en".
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
    // With an author, the creator gets the author role; without one, the signature becomes the
    // creator.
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
    // The cover meta names the manifest id "cover" of the cover picture item.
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
    // The cover page is in the spine but non-linear; the chapter files follow in planning order.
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
  TZipWriter* zip_ = nullptr;
  int pictureNumber_ = 0;
  int videoNumber_ = 0;
};

}  // namespace

QString XmlEscape(const QString& text) {
  QString out;
  // Room for one eighth more, for the entities.
  out.reserve(text.size() + text.size() / 8);
  AppendXmlEscaped(out, text);
  return out;
}

QImage DrawCover(const ebook& book, const QString& title, const EpubOptions& options) {
  QImage cover;
  // The bundled cover picture is used when it loads; otherwise a 600×800 framed board is painted.
  cover.loadFromData(ReadResource(QStringLiteral("cover")));
  if (cover.isNull()) {
    // Without the picture: a plain cloth-coloured board with a frame.
    cover = QImage(600, 800, QImage::Format_RGB32);
    cover.fill(QColor(0x8B, 0x3A, 0x2F));
    QPainter p(&cover);
    p.setPen(QPen(QColor(0xE8, 0xD5, 0xA0), 6));
    p.drawRect(24, 24, cover.width() - 48, cover.height() - 48);
  }
  // RGB32 gives the painter a writable format whatever the resource's own format is.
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
  // Writing mode 1 adds the translated tag at the top.
  if (book.writingMode == 1) drawAt(50, 20, Tr(options, QStringLiteral("竖排本")));
  // The book's text width, capped at the cover width, limits the title; 0 or less means the full
  // cover width.
  const int usable = book.textWidth > 0 ? std::min(book.textWidth, cover.width()) : cover.width();
  QFontMetrics fm(font);
  if (fm.horizontalAdvance(title) + 70 <= usable) {
    drawAt(50, 50, title);
    return cover;
  }
  // The split starts at the middle. If the character before the middle is word-like, the split
  // moves forward past word characters and dots, so a word is never cut.
  qsizetype split = title.size() / 2;
  if (split > 0 && IsWordLike(title.at(split - 1)))
    while (split < title.size() && (IsWordLike(title.at(split)) || title.at(split) == QLatin1Char('.'))) ++split;
  QString first = title.left(split), second = title.mid(split);
  if (first.endsWith(QLatin1Char(' '))) first.chop(1);
  // A leading ASCII or full-width comma moves to the end of the first line.
  if (second.startsWith(QLatin1Char(',')) || second.startsWith(QChar(0xFF0C))) {
    first += second.at(0);
    second.remove(0, 1);
  }
  for (;;) {
    fm = QFontMetrics(font);
    // The second line is indented 50 pixels more, hence its larger margin. The font shrinks by 10%
    // (48, 43, 39, …) until both lines fit, or until rounding stops changing the size.
    if (fm.horizontalAdvance(first) + 70 <= usable && fm.horizontalAdvance(second) + 120 <= usable) break;
    const int smaller = int(std::lround(font.pixelSize() * 0.9));
    if (smaller == font.pixelSize() || smaller < 1) break;
    font.setPixelSize(smaller);
  }
  p.setFont(font);
  drawAt(50, 50, first);
  // fm was taken from the final font in the loop, so the second line sits one line height below
  // the first.
  drawAt(100, 50 + fm.height(), second);
  return cover;
}

bool ExportEpubToStream(const ebook& book, QIODevice& out, const EpubOptions& options, QString* error) {
  Writer w(book, options);
  return w.Write(out, error);
}

bool ExportEpub(const ebook& book, const QString& path, const EpubOptions& options, QString* error) {
  // QSaveFile writes to a temporary file. cancelWriting discards it, and only commit replaces the
  // target.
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
