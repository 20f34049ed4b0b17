// A Word document read straight from its archive: every paragraph's text
// becomes a book paragraph, embedded pictures become picture pages, and
// paragraphs set clearly larger than the body text become chapter headings
// with a contents page in front.
#include "core/formats/DocxBook.h"

#include <QImage>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <map>
#include <utility>
#include <vector>

#include "core/Ebook.h"
#include "core/formats/DecodeBudget.h"
#include "core/formats/Importers.h"
#include "core/formats/UmdFile.h"
#include "core/formats/ZipFile.h"

namespace pelko {

namespace {

// No part of a document this program reads is larger.
constexpr qint64 kMaxPartSize = qint64(256) << 20;
// All pictures of one document together.
constexpr qint64 kMaxPictureBytes = qint64(1) << 30;

bool IsWordNs(QStringView ns) {
  return ns == u"http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
         ns == u"http://purl.oclc.org/ooxml/wordprocessingml/main";
}

bool IsW(const QXmlStreamReader& r, QStringView local) { return r.name() == local && IsWordNs(r.namespaceUri()); }

QString WAttr(const QXmlStreamReader& r, QStringView local) {
  for (const QXmlStreamAttribute& a : r.attributes())
    if (a.name() == local && (IsWordNs(a.namespaceUri()) || a.namespaceUri().isEmpty())) return a.value().toString();
  return {};
}

QString AttrByLocalName(const QXmlStreamReader& r, QStringView local) {
  for (const QXmlStreamAttribute& a : r.attributes())
    if (a.name() == local) return a.value().toString();
  return {};
}

int HalfPoints(const QString& value) {
  bool ok = false;
  const int v = value.toInt(&ok);
  return ok && v > 0 ? v : 0;
}

// The document body as the few events the size tracking and the book
// building look at, in document order.  The body is walked once per pass
// instead of being kept as a list: a list of events costs many times the
// XML it comes from.
enum class Ev : quint8 { P, PEnd, PStyle, RStyle, RFonts, Sz, DrawingEnd, Text, Br, Picture };
struct Event {
  Ev kind = Ev::P;
  int size = 0;  // PStyle/RStyle: the style's size; Sz: the size
  QString text;  // Text: the text; Picture: the relationship id
};

// Calls `on` for every event; false (with the reason) for XML that is not
// well formed, or when `on` returns false.
template <typename F>
bool WalkBody(const QByteArray& xml, const DocxStyleSizes& styles, QString& error, F&& on) {
  QXmlStreamReader r(xml);
  Event e;
  auto report = [&](Ev kind, int size = 0, QString text = {}) {
    e.kind = kind;
    e.size = size;
    e.text = std::move(text);
    return on(std::as_const(e));
  };
  bool go = true;
  while (go && !r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (IsW(r, u"p")) {
        go = report(Ev::P);
      } else if (IsW(r, u"t")) {
        go = report(Ev::Text, 0, r.readElementText(QXmlStreamReader::IncludeChildElements));
      } else if (IsW(r, u"br")) {
        go = report(Ev::Br);
      } else if (IsW(r, u"sz")) {
        go = report(Ev::Sz, HalfPoints(WAttr(r, u"val")));
      } else if (IsW(r, u"rFonts")) {
        go = report(Ev::RFonts);
      } else if ((IsW(r, u"pStyle") || IsW(r, u"rStyle")) && styles.present) {
        const QString id = WAttr(r, u"val");
        if (!id.isEmpty()) go = report(r.name() == u"pStyle" ? Ev::PStyle : Ev::RStyle, styles.size.value(id, 0));
      } else if ((r.name() == u"blip" && r.namespaceUri().contains(u"drawingml")) ||
                 (r.name() == u"imagedata" && r.namespaceUri() == u"urn:schemas-microsoft-com:vml")) {
        const QString id = AttrByLocalName(r, r.name() == u"blip" ? u"embed" : u"id");
        if (!id.isEmpty()) go = report(Ev::Picture, 0, id);
      }
    } else if (r.isEndElement()) {
      if (IsW(r, u"p"))
        go = report(Ev::PEnd);
      else if (IsW(r, u"drawing"))
        go = report(Ev::DrawingEnd);
    }
  }
  if (r.hasError()) {
    error = QStringLiteral("format error: ") + r.errorString();
    return false;
  }
  return go;
}

// The body size: the size with the most characters, unless that is
// "unknown" (0); then the default style's size.
class BodySizeCount {
 public:
  void On(const Event& e) {
    switch (e.kind) {
      case Ev::P:
        s_ = 0;
        break;
      case Ev::PStyle:
      case Ev::RStyle:
      case Ev::Sz:
        s_ = e.size;
        break;
      case Ev::Text:
        histogram_[s_] += e.text.size();
        break;
      default: break;
    }
  }
  int BodySize(int defaultSize) const {
    int best = 0;
    qint64 most = -1;
    for (const auto& [size, count] : histogram_)
      if (count > most) best = size, most = count;
    return best != 0 ? best : defaultSize;
  }

 private:
  std::map<int, qint64> histogram_;
  int s_ = 0;
};

// Finds the heading paragraphs: their texts (each paragraph's whole text)
// and the numbers of the texts that start them, in document order, one start
// per heading.  A heading whose text is blank up to its paragraph's end is
// none; a paragraph nested in a heading paragraph (a text box) belongs to
// that heading.
class HeadingScan {
 public:
  explicit HeadingScan(int body) : body_(body) {}

  void On(const Event& e) {
    switch (e.kind) {
      case Ev::P:
        s_ = 0;
        first_ = true;
        break;
      case Ev::PStyle:
        s_ = e.size;
        from_ = 0;
        break;
      case Ev::RStyle:
        if (from_ == 2) s_ = e.size, from_ = 1;
        break;
      case Ev::RFonts:
        if (from_ != 0) s_ = 0;
        break;
      case Ev::Sz:
        if (s_ == 0 || from_ == 1) s_ = e.size, from_ = 2;
        break;
      case Ev::DrawingEnd:
        s_ = 0;
        break;
      case Ev::Text:
        if (first_) {
          first_ = false;
          if (s_ - body_ > 1 && !inHeading_) {
            inHeading_ = true;
            start_ = text_;
          }
        }
        if (inHeading_) heading_ += e.text;
        ++text_;
        break;
      case Ev::PEnd:
      case Ev::Br:
        EndParagraph();
        break;
      case Ev::Picture: break;
    }
  }
  void Finish() { EndParagraph(); }

  QStringList headings;
  std::vector<qint64> starts;  // numbers of the texts that start a heading

 private:
  void EndParagraph() {
    const QString heading = heading_.trimmed();
    if (inHeading_ && !heading.isEmpty()) {
      headings.append(heading);
      starts.push_back(start_);
    }
    inHeading_ = false;
    heading_.clear();
  }

  int body_;
  int s_ = 0, from_ = 0;  // from: 0 paragraph style or none, 1 run style, 2 direct size
  bool first_ = true, inHeading_ = false;
  QString heading_;
  qint64 text_ = 0;   // number of the next text
  qint64 start_ = 0;  // the text that started the heading being read
};

QHash<QString, QString> ReadRelationships(const QByteArray& xml) {
  QHash<QString, QString> rels;
  QXmlStreamReader r(xml);
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement() || r.name() != u"Relationship") continue;
    const QXmlStreamAttributes a = r.attributes();
    // A linked picture lives outside the document: never fetched.
    if (a.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0) continue;
    rels.insert(a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Target")).toString());
  }
  return rels;
}

bool LoadDocument(TZipFile& zip, const QString& path, QByteArray& document, QString& error) {
  if (!zip.Load(path)) {
    error = zip.ErrorString();
    return false;
  }
  zip.SetMaxEntrySize(kMaxPartSize);
  const int index = zip.IndexOf(QStringLiteral("word/document.xml"));
  if (index < 0) {
    error = QStringLiteral("format error");
    return false;
  }
  if (!zip.Data(index, document, &error)) return false;
  return true;
}

}  // namespace

DocxStyleSizes ParseDocxStyles(const QByteArray& xml) {
  struct Style {
    int size = 0;
    bool hasSize = false;
    QString basedOn;
  };
  DocxStyleSizes out;
  out.present = true;
  QHash<QString, Style> styles;
  QString current, defaultId;
  bool inStyle = false, inDefaults = false;
  int documentDefault = 0;
  QXmlStreamReader r(xml);
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (IsW(r, u"docDefaults")) {
        inDefaults = true;
      } else if (IsW(r, u"style")) {
        const QString type = WAttr(r, u"type");
        inStyle = type == u"paragraph" || type == u"character";
        if (!inStyle) continue;
        current = WAttr(r, u"styleId");
        styles[current] = Style();
        if (type == u"paragraph" && WAttr(r, u"default") == u"1") defaultId = current;
      } else if (IsW(r, u"sz")) {
        const int v = HalfPoints(WAttr(r, u"val"));
        if (inStyle) {
          styles[current].size = v;
          styles[current].hasSize = true;
        } else if (inDefaults) {
          documentDefault = v;
        }
      } else if (IsW(r, u"basedOn") && inStyle) {
        styles[current].basedOn = WAttr(r, u"val");
      }
    } else if (r.isEndElement()) {
      if (IsW(r, u"style")) inStyle = false;
      else if (IsW(r, u"docDefaults")) inDefaults = false;
    }
  }
  // Each style's size is worked out once: a chain is walked until a style
  // whose size is known, then every style on the way takes it.  A chain that
  // ends without a size, at a missing style or in a cycle gives the default.
  std::vector<QString> chain;
  QSet<QString> onChain;
  for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
    if (out.size.contains(it.key())) continue;
    chain.clear();
    onChain.clear();
    int size = documentDefault;
    QString id = it.key();
    for (;;) {
      if (const auto known = out.size.constFind(id); known != out.size.cend()) {
        size = known.value();
        break;
      }
      const auto style = styles.constFind(id);
      if (style == styles.cend() || onChain.contains(id)) break;
      chain.push_back(id);
      onChain.insert(id);
      if (style->hasSize) {
        size = style->size;
        break;
      }
      if (style->basedOn.isEmpty()) break;
      id = style->basedOn;
    }
    for (const QString& c : chain) out.size.insert(c, size);
  }
  out.defaultSize = defaultId.isEmpty() ? documentDefault : out.size.value(defaultId, documentDefault);
  return out;
}

QString DocxMemberForTarget(const QString& target) {
  QString t = target;
  t.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (t.isEmpty() || t.contains(QLatin1Char(':'))) return {};  // a scheme or a drive
  const QString full = t.startsWith(QLatin1Char('/')) ? t.mid(1) : QStringLiteral("word/") + t;
  QStringList parts;
  for (const QString& part : full.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      if (parts.isEmpty()) return {};
      parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  return parts.join(QLatin1Char('/'));
}

bool ImportDocx(ebook& book, const QString& path, QString& error, const std::atomic<bool>* terminated) {
  return ImportDocx(book, path, error, terminated, ImportLimits());
}

bool ImportDocx(ebook& book, const QString& path, QString& error, const std::atomic<bool>* terminated,
                const ImportLimits& limits) {
  TZipFile zip;
  QByteArray document;
  if (!LoadDocument(zip, path, document, error)) return false;
  const int relsIndex = zip.IndexOf(QStringLiteral("word/_rels/document.xml.rels"));
  const int stylesIndex = zip.IndexOf(QStringLiteral("word/styles.xml"));
  const auto rels = relsIndex >= 0 ? ReadRelationships(zip.Data(relsIndex)) : QHash<QString, QString>();
  const DocxStyleSizes styles = stylesIndex >= 0 ? ParseDocxStyles(zip.Data(stylesIndex)) : DocxStyleSizes();

  // Three walks over the body: the body size, the headings, the book.
  qint64 events = 0;
  auto stopped = [&] {
    if ((++events & 1023) != 0 || !terminated || !*terminated) return false;
    error = QStringLiteral("terminated");
    return true;
  };
  BodySizeCount sizes;
  if (!WalkBody(document, styles, error, [&](const Event& e) {
        sizes.On(e);
        return !stopped();
      }))
    return false;
  HeadingScan scan(sizes.BodySize(styles.defaultSize));
  if (!WalkBody(document, styles, error, [&](const Event& e) {
        scan.On(e);
        return !stopped();
      }))
    return false;
  scan.Finish();
  const QStringList& headings = scan.headings;

  DecodeBudget budget(limits);
  bool overBudget = false;
  auto appendParagraph = [&](const QString& text) {
    book.AppendParagraph(text);
    budget.AddText(text.size());
    overBudget = overBudget || !budget.TextFits(book.lineCounter);
  };

  const int l = std::max(1, book.linesPerPage.load());
  const bool withContents = headings.size() >= 2;
  if (withContents) {
    appendParagraph(QStringLiteral("        Contents"));
    for (const QString& h : headings) appendParagraph(h);
    book.PadToPage();
    book.contentsPages = book.lineCounter / l;
    book.contents.clear();
    for (const QString& h : headings) book.contents.append({h, 0});
    book.hasContents = true;
    book.isEpub = true;  // the entries hold start pages; there is no title page
  }

  int entry = 0;
  size_t nextStart = 0;
  qint64 textNumber = 0;
  qint64 sinceHeading = 256;  // the first heading always starts a page
  qint64 pictureBytes = 0;
  QString paragraph;
  // Each picture is read and decoded once, however many pages show it.
  PictureCache pictures(budget);
  const char* stop = nullptr;  // the limit the import stopped at
  const bool walked = WalkBody(document, styles, error, [&](const Event& e) {
    if (stopped()) return false;
    switch (e.kind) {
      case Ev::Text: {
        const bool heading = nextStart < scan.starts.size() && scan.starts[nextStart] == textNumber;
        if (heading) ++nextStart;
        ++textNumber;
        if (heading && withContents && entry < book.contents.size()) {
          if (sinceHeading > 64) book.PadLastTextItem();
          book.contents[entry++].second = book.lineCounter / l;
          sinceHeading = 0;
        }
        paragraph += e.text;
        sinceHeading += e.text.size();
        break;
      }
      case Ev::PEnd:
      case Ev::Br:
        appendParagraph(paragraph);
        paragraph.clear();
        break;
      case Ev::Picture: {
        const QString member = DocxMemberForTarget(rels.value(e.text));
        const int index = member.isEmpty() ? -1 : zip.IndexOf(member);
        if (index < 0) break;
        bool first = false;
        const SharedPicture& p = pictures.Get(
            member,
            [&](QByteArray& bytes) {
              if (zip.Entry(index).uncompressedSize > quint64(kMaxPictureBytes - pictureBytes)) return false;
              if (!zip.Data(index, bytes)) return false;
              pictureBytes += bytes.size();
              return true;
            },
            &first);
        if (first && p.status == PictureStatus::TooLarge) book.statusMessages.Add(QString::fromUtf8(kPictureTooLarge));
        if (p.status == PictureStatus::OverBudget) stop = kPicturesOverBudget;
        if (p.status != PictureStatus::Decoded || qint64(p.image.width()) * p.image.height() < 100) break;
        book.PadLastTextItem();
        auto pic = std::make_shared<TMyPic>();
        pic->picture = p.image;
        pic->format = PictureFormatOfBytes(p.bytes);
        if (!pic->format.isEmpty()) pic->encoded = p.bytes;
        book.AppendItem(std::move(pic));
        book.lineCounter += l;
        break;
      }
      default:
        break;
    }
    if (overBudget) stop = kTextOverBudget;
    return stop == nullptr;
  });
  if (stop) {
    error = QString::fromUtf8(stop);
    return false;
  }
  if (!walked) return false;
  if (!paragraph.isEmpty()) appendParagraph(paragraph);
  if (overBudget) {
    error = QString::fromUtf8(kTextOverBudget);
    return false;
  }
  if (book.ItemCount() == 0) book.AppendParagraph(QString());
  book.PadLastTextItem();
  book.currentPage = 0;
  book.pageCount = (book.lineCounter + l - 1) / l;
  return true;
}

QString DocxSampleText(const QString& path) {
  TZipFile zip;
  QByteArray document;
  QString error;
  if (!LoadDocument(zip, path, document, error)) return {};
  QXmlStreamReader r(document);
  QString sample;
  while (!r.atEnd() && sample.size() < 1024) {
    r.readNext();
    if (r.isStartElement() && IsW(r, u"t")) sample += r.readElementText(QXmlStreamReader::IncludeChildElements);
  }
  return sample.left(1024);
}

}  // namespace pelko
