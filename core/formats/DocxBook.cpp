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
#include <vector>

#include "core/Ebook.h"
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
// building look at, in document order.
enum class Ev : quint8 { P, PEnd, PStyle, RStyle, RFonts, Sz, DrawingEnd, Text, Br, Picture };
struct Event {
  Event(Ev k, int s = 0, QString t = {}) : kind(k), size(s), text(std::move(t)) {}
  Ev kind;
  int size = 0;          // PStyle/RStyle: the style's size; Sz: the size
  QString text;          // Text: the text; Picture: the relationship id
  bool heading = false;  // Text: the first text of a heading paragraph
};

bool ReadEvents(const QByteArray& xml, const DocxStyleSizes& styles, std::vector<Event>& out, QString& error) {
  QXmlStreamReader r(xml);
  auto styleSize = [&](const QString& id) { return styles.size.value(id, 0); };
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (IsW(r, u"p")) {
        out.emplace_back(Ev::P);
      } else if (IsW(r, u"t")) {
        out.emplace_back(Ev::Text, 0, r.readElementText(QXmlStreamReader::IncludeChildElements));
      } else if (IsW(r, u"br")) {
        out.emplace_back(Ev::Br);
      } else if (IsW(r, u"sz")) {
        out.emplace_back(Ev::Sz, HalfPoints(WAttr(r, u"val")));
      } else if (IsW(r, u"rFonts")) {
        out.emplace_back(Ev::RFonts);
      } else if ((IsW(r, u"pStyle") || IsW(r, u"rStyle")) && styles.present) {
        const QString id = WAttr(r, u"val");
        if (!id.isEmpty()) out.emplace_back(r.name() == u"pStyle" ? Ev::PStyle : Ev::RStyle, styleSize(id));
      } else if ((r.name() == u"blip" && r.namespaceUri().contains(u"drawingml")) ||
                 (r.name() == u"imagedata" && r.namespaceUri() == u"urn:schemas-microsoft-com:vml")) {
        const QString id = AttrByLocalName(r, r.name() == u"blip" ? u"embed" : u"id");
        if (!id.isEmpty()) out.emplace_back(Ev::Picture, 0, id);
      }
    } else if (r.isEndElement()) {
      if (IsW(r, u"p")) out.emplace_back(Ev::PEnd);
      else if (IsW(r, u"drawing")) out.emplace_back(Ev::DrawingEnd);
    }
  }
  if (r.hasError()) {
    error = QStringLiteral("format error: ") + r.errorString();
    return false;
  }
  return true;
}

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

// The body size: the size with the most characters, unless that is
// "unknown" (0); then the default style's size.
int BodySize(const std::vector<Event>& events, int defaultSize) {
  std::map<int, qint64> histogram;
  int s = 0;
  for (const Event& e : events) {
    switch (e.kind) {
      case Ev::P: s = 0; break;
      case Ev::PStyle:
      case Ev::RStyle:
      case Ev::Sz: s = e.size; break;
      case Ev::Text: histogram[s] += e.text.size(); break;
      default: break;
    }
  }
  int best = 0;
  qint64 most = -1;
  for (const auto& [size, count] : histogram)
    if (count > most) best = size, most = count;
  return best != 0 ? best : defaultSize;
}

// Marks the first text of every heading paragraph and returns the headings
// (the whole text of each such paragraph).
QStringList FindHeadings(std::vector<Event>& events, int body) {
  QStringList headings;
  int s = 0, from = 0;  // from: 0 paragraph style or none, 1 run style, 2 direct size
  bool first = true, inHeading = false;
  QString heading;
  auto endParagraph = [&] {
    if (inHeading && !heading.trimmed().isEmpty()) headings.append(heading.trimmed());
    inHeading = false;
    heading.clear();
  };
  for (Event& e : events) {
    switch (e.kind) {
      case Ev::P:
        s = 0;
        first = true;
        break;
      case Ev::PStyle:
        s = e.size;
        from = 0;
        break;
      case Ev::RStyle:
        if (from == 2) s = e.size, from = 1;
        break;
      case Ev::RFonts:
        if (from != 0) s = 0;
        break;
      case Ev::Sz:
        if (s == 0 || from == 1) s = e.size, from = 2;
        break;
      case Ev::DrawingEnd: s = 0; break;
      case Ev::Text:
        if (first) {
          first = false;
          if (s - body > 1) e.heading = inHeading = true;
        }
        if (inHeading) heading += e.text;
        break;
      case Ev::PEnd:
      case Ev::Br: endParagraph(); break;
      case Ev::Picture: break;
    }
  }
  endParagraph();
  return headings;
}

// A heading whose paragraph was blank is no contents entry; its text run
// must not take one either.
void UnmarkBlankHeadings(std::vector<Event>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i].heading) continue;
    QString text;
    for (size_t j = i; j < events.size() && events[j].kind != Ev::PEnd && events[j].kind != Ev::Br; ++j)
      if (events[j].kind == Ev::Text) text += events[j].text;
    if (text.trimmed().isEmpty()) events[i].heading = false;
  }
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
  for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
    QSet<QString> seen;
    const Style* s = &it.value();
    QString id = it.key();
    while (!s->hasSize && !s->basedOn.isEmpty() && !seen.contains(id)) {
      seen.insert(id);
      id = s->basedOn;
      const auto base = styles.constFind(id);
      if (base == styles.cend()) break;
      s = &base.value();
    }
    out.size.insert(it.key(), s->hasSize ? s->size : documentDefault);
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
  TZipFile zip;
  QByteArray document;
  if (!LoadDocument(zip, path, document, error)) return false;
  const int relsIndex = zip.IndexOf(QStringLiteral("word/_rels/document.xml.rels"));
  const int stylesIndex = zip.IndexOf(QStringLiteral("word/styles.xml"));
  const auto rels = relsIndex >= 0 ? ReadRelationships(zip.Data(relsIndex)) : QHash<QString, QString>();
  const DocxStyleSizes styles = stylesIndex >= 0 ? ParseDocxStyles(zip.Data(stylesIndex)) : DocxStyleSizes();

  std::vector<Event> events;
  if (!ReadEvents(document, styles, events, error)) return false;
  document.clear();
  const int body = BodySize(events, styles.defaultSize);
  const QStringList headings = FindHeadings(events, body);
  UnmarkBlankHeadings(events);

  const int l = std::max(1, book.linesPerPage.load());
  const bool withContents = headings.size() >= 2;
  if (withContents) {
    book.AppendParagraph(QStringLiteral("        Contents"));
    for (const QString& h : headings) book.AppendParagraph(h);
    book.PadToPage();
    book.contentsPages = book.lineCounter / l;
    book.contents.clear();
    for (const QString& h : headings) book.contents.append({h, 0});
    book.hasContents = true;
    book.isEpub = true;  // the entries hold start pages; there is no title page
  }

  int entry = 0;
  qint64 sinceHeading = 256;  // the first heading always starts a page
  qint64 pictureBytes = 0;
  QString paragraph;
  for (size_t i = 0; i < events.size(); ++i) {
    if (terminated && *terminated && (i & 1023) == 0) {
      error = QStringLiteral("terminated");
      return false;
    }
    const Event& e = events[i];
    switch (e.kind) {
      case Ev::Text:
        if (e.heading && withContents && entry < book.contents.size()) {
          if (sinceHeading > 64) book.PadLastTextItem();
          book.contents[entry++].second = book.lineCounter / l;
          sinceHeading = 0;
        }
        paragraph += e.text;
        sinceHeading += e.text.size();
        break;
      case Ev::PEnd:
      case Ev::Br:
        book.AppendParagraph(paragraph);
        paragraph.clear();
        break;
      case Ev::Picture: {
        const QString member = DocxMemberForTarget(rels.value(e.text));
        const int index = member.isEmpty() ? -1 : zip.IndexOf(member);
        if (index < 0 || pictureBytes + zip.Entry(index).uncompressedSize > kMaxPictureBytes) break;
        QByteArray bytes;
        if (!zip.Data(index, bytes)) break;
        QImage picture;
        if (!picture.loadFromData(bytes) || qint64(picture.width()) * picture.height() < 100) break;
        pictureBytes += bytes.size();
        book.PadLastTextItem();
        auto pic = std::make_shared<TMyPic>();
        pic->picture = std::move(picture);
        pic->format = PictureFormatOfBytes(bytes);
        if (!pic->format.isEmpty()) pic->encoded = std::move(bytes);
        book.AppendItem(std::move(pic));
        book.lineCounter += l;
        break;
      }
      default: break;
    }
  }
  if (!paragraph.isEmpty()) book.AppendParagraph(paragraph);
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
