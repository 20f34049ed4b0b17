// EPUB import: the package, its contents and its spine become one book.
#include "core/formats/Epub.h"

#include <QBuffer>
#include <QImage>
#include <QSet>
#include <QUrl>

#include "base/HtmlParser.h"
#include "base/PageDecoding.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/formats/EpubChapterReader.h"
#include "core/formats/DecodeBudget.h"
#include "core/formats/Importers.h"

namespace pelko {
namespace {

// Members are refused beyond this size whatever they claim.
constexpr qint64 kMaxEpubMember = qint64(256) << 20;

// Lowercases the tag name and strips a leading '/' (closing tag) and a trailing '/' (self-closing
// tag). For example, "/OPF:Item" and "item/" compare as "opf:item" and "item".
QString BareName(const HtmlElement& e) {
  QString n = e.Name.toLower();
  if (n.startsWith(QLatin1Char('/'))) n.remove(0, 1);
  if (n.endsWith(QLatin1Char('/'))) n.chop(1);
  return n;
}

// The local name: "opf:item" -> "item", "dc:title" -> "title".
QString LocalName(const HtmlElement& e) {
  const QString n = BareName(e);
  const qsizetype colon = n.lastIndexOf(QLatin1Char(':'));
  return colon < 0 ? n : n.mid(colon + 1);
}

// Gives the attribute's value with entities decoded and surrounding whitespace trimmed, so "
// a.xhtml " and "a.xhtml" name the same member.
QString Attr(const HtmlElement& e, QStringView name) { return DecodeEntities(AttrValue(e, name), false).trimmed(); }

// A member path from a link in the document at `from`, keeping the fragment.
QString ResolveKeepingFragment(const QString& from, const QString& href) {
  const qsizetype hash = href.indexOf(QLatin1Char('#'));
  const QString path = ResolveBookPath(from, hash < 0 ? href : href.left(hash));
  // Only the part before '#' is resolved. If that part resolves to an empty path, the fragment is
  // attached to `from` itself, so an in-document link such as "#ch2" still names a member. An
  // empty path with no fragment stays empty, and callers skip it.
  const QString base = path.isEmpty() && hash >= 0 ? from : path;
  // Fragments are compared with element ids as written.
  return hash < 0 ? base : base + QUrl::fromPercentEncoding(href.mid(hash).toUtf8());
}

QString WithoutFragment(const QString& p) {
  const qsizetype hash = p.indexOf(QLatin1Char('#'));
  return hash < 0 ? p : p.left(hash);
}

// Matches by substring with case ignored. So "application/xhtml+xml", "application/x-dtbncx+xml"
// and "image/svg+xml" all count as text.
bool IsTextMediaType(const QString& type) {
  const QString t = type.toLower();
  return t.startsWith(QLatin1String("text/")) || t.contains(QLatin1String("xhtml")) ||
         t.contains(QLatin1String("xml")) || t.contains(QLatin1String("html"));
}

// Used only when the manifest gives a member no media type, or an empty one.
bool HasTextExtension(const QString& path) {
  const QString ext = LowerExtension(path);
  for (const char* e : {".xhtml", ".html", ".htm", ".xml", ".opf", ".ncx", ".css", ".txt"})
    if (ext == QLatin1String(e)) return true;
  return false;
}

// Repeated elements of one kind, such as two creators, are joined with "; " rather than the last
// one winning. An empty value adds nothing.
void AppendField(QString& field, const QString& value) {
  if (value.isEmpty()) return;
  field = field.isEmpty() ? value : field + QStringLiteral("; ") + value;
}

// The first rootfile whose full-path names an existing member wins. A container that is absent, or
// that names only missing members, gives empty, and ParseEpub then scans for an ".opf" member
// instead.
QString PackageFromContainer(const epub_info& info) {
  QByteArray bytes;
  if (!info.Read(QStringLiteral("META-INF/container.xml"), bytes)) return {};
  THtmlParser p(DecodeBody(bytes));
  HtmlElement e;
  while (p.NextToken(e))
    if (e.TagId != kTagText && LocalName(e) == QLatin1String("rootfile")) {
      const QString path = ResolveBookPath(QString(), Attr(e, u"full-path"));
      if (!path.isEmpty() && info.entries.contains(path)) return path;
    }
  return {};
}

// `field` points at the info member that the currently open dc element fills. Text tokens are
// appended to it until the next tag, opening or closing, resets it, so text of nested or unrelated
// elements is dropped. The walk stops at the first closing tag whose name ends in "metadata".
void ReadMetadata(epub_info& info) {
  THtmlParser p(info.packageText);
  HtmlElement e;
  QString* field = nullptr;
  while (p.NextToken(e)) {
    if (e.TagId == kTagText) {
      if (field) AppendField(*field, DecodeEntities(e.Text, false).trimmed());
      continue;
    }
    const QString bare = BareName(e);
    if (e.Closing) {
      field = nullptr;
      if (bare.endsWith(QLatin1String("metadata"))) break;
      continue;
    }
    // The version comes from the first package element seen. ReadManifest uses its major number to
    // decide whether the nav document's entries replace the NCX's.
    if (LocalName(e) == QLatin1String("package") && info.version.isEmpty()) info.version = Attr(e, u"version");
    field = nullptr;
    // Only elements prefixed "dc:" or "dcns:" are read; meta elements and other prefixes are
    // skipped.
    if (!bare.startsWith(QLatin1String("dc:")) && !bare.startsWith(QLatin1String("dcns:"))) continue;
    const QString name = LocalName(e);
    QString role = Attr(e, u"opf:role");
    if (role.isEmpty()) role = Attr(e, u"role");
    // The role decides the field. A contributor with role "bkp" is the producer and a creator with
    // role "aut" is the author; any other role goes to contributor or creator.
    if (name == QLatin1String("contributor")) field = role == QLatin1String("bkp") ? &info.producer : &info.contributor;
    else if (name == QLatin1String("creator")) field = role == QLatin1String("aut") ? &info.author : &info.creator;
    else if (name == QLatin1String("date")) field = &info.date;
    else if (name == QLatin1String("description")) field = &info.description;
    else if (name == QLatin1String("language")) field = &info.language;
    else if (name == QLatin1String("publisher")) field = &info.publisher;
    else if (name == QLatin1String("subject")) field = &info.subject;
    else if (name == QLatin1String("title")) field = &info.title;
  }
  // A book whose creators carry no "aut" role still gets an author: all its creators, joined.
  if (info.author.isEmpty()) info.author = info.creator;
}

// Each content element inside navMap becomes an entry "label<|>path#fragment", labelled with the
// text of the most recent text element. Nested navPoints are flattened in document order, and the
// walk ends at the close of the first navMap.
void ReadNcx(epub_info& info) {
  if (info.navigationText.isEmpty()) return;
  THtmlParser p(info.navigationText);
  HtmlElement e;
  bool inMap = false, inText = false;
  QString label;
  while (p.NextToken(e)) {
    if (e.TagId == kTagText) {
      if (inMap && inText) label += DecodeEntities(e.Text, false);
      continue;
    }
    const QString name = LocalName(e);
    if (name == QLatin1String("navmap")) {
      if (e.Closing && inMap) break;
      inMap = !e.Closing;
      continue;
    }
    if (!inMap) continue;
    if (name == QLatin1String("text")) {
      inText = !e.Closing;
      if (inText) label.clear();
    } else if (name == QLatin1String("content") && !e.Name.startsWith(QLatin1Char('/'))) {
      const QString path = ResolveKeepingFragment(info.navigationPath, Attr(e, u"src"));
      const QString l = label.simplified();
      if (path.isEmpty()) continue;
      // An entry with either of these labels points at the book's own contents document. It is not
      // listed, and ReadManifest later leaves that document out of the spine, since the book gets
      // a contents page of its own.
      if (l == QStringLiteral("目录") || l == QStringLiteral("目錄")) {
        info.ownContentsDocument = WithoutFragment(path);
        continue;
      }
      info.contents.append(l + QStringLiteral("<|>") + path);
    }
  }
}

// Links inside the first nav whose epub:type contains "toc" become entries in the same
// "label<|>path" form that ReadNcx produces. They replace the existing contents only when at least
// one link was found.
void ReadNavDocument(epub_info& info) {
  const QString text = info.Text(info.navDocument);
  if (text.isEmpty()) return;
  THtmlParser p(text);
  HtmlElement e;
  bool inToc = false, inLink = false;
  QString label, href;
  QStringList contents;
  while (p.NextToken(e)) {
    if (e.TagId == kTagText) {
      if (inLink) label += DecodeEntities(e.Text, false);
      continue;
    }
    const QString name = LocalName(e);
    if (name == QLatin1String("nav")) {
      if (e.Closing) {
        if (inToc) break;
        continue;
      }
      inToc = Attr(e, u"epub:type").contains(QLatin1String("toc"));
      continue;
    }
    if (!inToc || e.TagId != kTagA) continue;
    if (!e.Closing) {
      inLink = true;
      label.clear();
      href = Attr(e, u"href");
      continue;
    }
    inLink = false;
    const QString path = ResolveKeepingFragment(info.navDocument, href);
    // Links back into the nav document are dropped, because that document is kept out of the spine
    // and has no page to point at.
    if (path.isEmpty() || WithoutFragment(path) == info.navDocument) continue;
    contents.append(label.simplified() + QStringLiteral("<|>") + path);
  }
  if (!contents.isEmpty()) info.contents = contents;
}

// Parses from the first manifest tag to the end, so items and the spine's itemrefs are collected
// in one pass. Returns false only when no manifest tag is found. ReadNcx runs before the spine is
// built because it sets ownContentsDocument, which the spine filter checks.
bool ReadManifest(epub_info& info) {
  qsizetype at = info.packageText.indexOf(QLatin1String("<manifest"));
  if (at < 0) at = info.packageText.indexOf(QLatin1String("<opf:manifest"));
  if (at < 0) return false;
  THtmlParser p(info.packageText.mid(at));
  HtmlElement e;
  QHash<QString, QString> idToPath;
  QSet<QString> inManifest;
  QStringList itemrefs;
  QString ncxPath;
  while (p.NextToken(e)) {
    // Closing tags carry no attributes worth reading, so only the openings of item and itemref
    // matter.
    if (e.TagId == kTagText || e.Name.startsWith(QLatin1Char('/'))) continue;
    const QString name = LocalName(e);
    if (name == QLatin1String("item")) {
      const QString path = ResolveBookPath(info.packagePath, Attr(e, u"href"));
      if (path.isEmpty()) continue;
      const QString type = Attr(e, u"media-type");
      // When two items share an id, the later one replaces the earlier in idToPath.
      idToPath.insert(Attr(e, u"id"), path);
      info.mediaTypes.insert(path, type);
      // Stylesheets stay out of the manifest list, and each path is listed once, however many
      // items name it.
      if (type.compare(QLatin1String("text/css"), Qt::CaseInsensitive) != 0 && !inManifest.contains(path)) {
        inManifest.insert(path);
        info.manifest.append(path);
      }
      // The first item with the "nav" property becomes the nav document.
      if (Attr(e, u"properties").split(QLatin1Char(' ')).contains(QLatin1String("nav")) && info.navDocument.isEmpty())
        info.navDocument = path;
      if (type == QLatin1String("application/x-dtbncx+xml") && ncxPath.isEmpty()) ncxPath = path;
    } else if (name == QLatin1String("itemref")) {
      itemrefs.append(Attr(e, u"idref"));
    }
  }
  // The NCX: the manifest's, else any member that ends in .ncx.
  if (ncxPath.isEmpty() || !info.entries.contains(ncxPath)) {
    ncxPath.clear();
    // Of several ".ncx" members, the one with the smallest name is taken, so the choice does not
    // depend on hash order.
    for (auto it = info.entries.cbegin(); it != info.entries.cend(); ++it)
      if (it.key().endsWith(QLatin1String(".ncx"), Qt::CaseInsensitive) && (ncxPath.isEmpty() || it.key() < ncxPath))
        ncxPath = it.key();
  }
  info.navigationPath = ncxPath;
  if (!ncxPath.isEmpty()) info.navigationText = info.Text(ncxPath);
  ReadNcx(info);
  // Takes the major version: "3.0" gives 3 and "2.0.1" gives 2. An absent or non-numeric version
  // gives 0, so the package is treated as not EPUB 3.
  const bool epub3 = info.version.section(QLatin1Char('.'), 0, 0).toInt() >= 3;
  // In EPUB 3, an item with id "nav" serves as the nav document when no item carries the nav
  // property.
  if (epub3 && info.navDocument.isEmpty() && idToPath.contains(QStringLiteral("nav")))
    info.navDocument = idToPath.value(QStringLiteral("nav"));
  // A document is read once: a spine that lists one small document a
  // hundred thousand times would otherwise expand a few kilobytes into
  // hundreds of megabytes of text.
  QSet<QString> inSpine;
  // The spine follows itemref order. An idref with no matching item gives an empty path and is
  // skipped.
  for (const QString& idref : itemrefs) {
    const QString path = idToPath.value(idref);
    if (path.isEmpty() || inSpine.contains(path)) continue;
    inSpine.insert(path);
    if (!info.navDocument.isEmpty() && path == info.navDocument) continue;
    if (!info.ownContentsDocument.isEmpty() && path == info.ownContentsDocument) continue;
    info.spine.append(path);
  }
  // The nav document is read when the NCX gave no entries, or always for EPUB 3, where its entries
  // replace the NCX's.
  if (!info.navDocument.isEmpty() && (info.contents.isEmpty() || epub3)) ReadNavDocument(info);
  return true;
}

}  // namespace

// Fails when there is no archive or the member is not indexed. Otherwise the archive's own size
// cap, set in ParseEpub, decides.
bool epub_info::Read(const QString& path, QByteArray& out) const {
  if (!archive) return false;
  const auto it = entries.constFind(path);
  if (it == entries.constEnd()) return false;
  return archive->Data(it.value(), out);
}

// The declared media type decides; the file extension is used only when the type is missing or
// empty. Non-text members such as pictures give empty, so they are never decoded as text.
QString epub_info::Text(const QString& path) const {
  if (path.isEmpty()) return {};
  const auto type = mediaTypes.constFind(path);
  const bool text = type != mediaTypes.constEnd() && !type.value().isEmpty() ? IsTextMediaType(type.value())
                                                                              : HasTextExtension(path);
  if (!text) return {};
  QByteArray bytes;
  if (!Read(path, bytes)) return {};
  return DecodeBody(bytes);
}

// Resets info, loads the archive with the per-member cap, and indexes members by name. It finds
// the package through container.xml, falling back to the lexically smallest ".opf". ReadMetadata
// must come before ReadManifest, which reads the version it sets. Returns false when the archive,
// package or manifest is missing.
bool ParseEpub(const QString& path, epub_info& info) {
  info = epub_info{};
  info.archive = std::make_unique<TZipFile>();
  info.archive->SetMaxEntrySize(kMaxEpubMember);
  if (!info.archive->Load(path)) return false;
  // When two members share a name, the later index replaces the earlier.
  for (int i = 0; i < info.archive->Count(); ++i) info.entries.insert(info.archive->Name(i), i);
  info.packagePath = PackageFromContainer(info);
  if (info.packagePath.isEmpty()) {
    for (auto it = info.entries.cbegin(); it != info.entries.cend(); ++it)
      if (it.key().endsWith(QLatin1String(".opf"), Qt::CaseInsensitive) &&
          (info.packagePath.isEmpty() || it.key() < info.packagePath))
        info.packagePath = it.key();
  }
  if (info.packagePath.isEmpty()) return false;
  QByteArray bytes;
  if (!info.Read(info.packagePath, bytes)) return false;
  info.packageText = DecodeBody(bytes);
  if (info.packageText.isEmpty()) return false;
  ReadMetadata(info);
  return ReadManifest(info);
}

// Lays out the contents page, then each spine document as the registered chapter reader splits it,
// recording start pages for contents entries on the way. `parsed` fires once, as soon as the book
// has an item. One budget covers all text and pictures; exceeding it ends the import with that
// limit as the error.
bool BuildEpubBook(ebook& book, epub_info& info, const std::atomic<bool>& terminated,
                   const std::function<void()>& parsed, QString* error, const ImportLimits& limits) {
  bool signalled = false;
  auto signal = [&] {
    if (!signalled && parsed) parsed();
    signalled = true;
  };
  // A book that already has items is left unchanged and only signalled.
  if (book.ItemCount() > 0) {
    signal();
    return true;
  }
  if (!info.title.isEmpty()) book.title = info.title;
  book.language = info.language;
  book.author = info.author;
  book.category = info.subject;
  book.description = info.description;
  book.publisher = info.publisher;
  book.creator = info.producer;
  book.creationDate = info.date;
  book.coverFromFirstPage = false;
  const int l = std::max(1, book.linesPerPage.load());
  // The page the next line lands on: lineCounter 95 with 40 lines per page gives page 2.
  auto currentPage = [&] { return book.lineCounter / l; };

  DecodeBudget budget(limits);
  const char* overBudget = nullptr;  // the limit the import stopped at
  auto appendParagraph = [&](const QString& text) {
    book.AppendParagraph(text);
    budget.AddText(text.size());
    if (!budget.TextFits(book.lineCounter)) overBudget = kTextOverBudget;
  };

  // Embedded fonts, by count and size within caps: their member names, for
  // the reader to register on its own thread (an importer on the page thread
  // never touches the font database).
  book.embeddedFonts = EpubFontMembers(*info.archive);

  // The contents page: one paragraph per entry; entries learn their start
  // pages as the documents are laid out.
  QList<QPair<QString, int>> contents;
  // Entries are indexed twice. byFullPath includes the fragment and serves anchors met inside a
  // document. byPath drops the fragment, so every entry gets its document's first page even if its
  // anchor never turns up.
  QHash<QString, QList<int>> byPath, byFullPath;
  for (const QString& c : info.contents) {
    const qsizetype bar = c.indexOf(QLatin1String("<|>"));
    // Entries have the form "label<|>path"; bar + 3 skips the separator.
    const QString path = c.mid(bar + 3);
    byFullPath[path].append(int(contents.size()));
    byPath[WithoutFragment(path)].append(int(contents.size()));
    contents.append({c, 0});
  }
  if (!contents.isEmpty()) {
    appendParagraph(QStringLiteral("        Contents"));
    for (const auto& c : contents) {
      if (overBudget) break;
      appendParagraph(c.first.left(c.first.indexOf(QLatin1String("<|>"))));
    }
    book.PadLastTextItem();
    // The contents were padded to a page end, so this is the number of pages they fill.
    book.contentsPages = currentPage();
  }

  // Each picture starts a new page and takes exactly l lines. The format comes from the member's
  // extension, with "jpeg" written as "jpg". Media items pass no bytes and so get no format.
  auto appendPicture = [&](const QImage& img, const QByteArray& bytes, const QString& name,
                           const QString& videoSource) {
    book.PadLastTextItem();
    auto pic = std::make_shared<TMyPic>();
    pic->picture = img;
    if (!bytes.isEmpty()) {
      pic->encoded = bytes;
      QString ext = LowerExtension(name).mid(1);
      if (ext == QLatin1String("jpeg")) ext = QStringLiteral("jpg");
      pic->format = ext;
    }
    if (!videoSource.isEmpty()) pic->ParseVideoSource(videoSource);
    book.AppendItem(std::move(pic));
    book.lineCounter += l;
  };
  // Each picture is read and decoded once, however many pages show it.
  PictureCache pictures(budget);
  // Reads through the cache. A TooLarge picture is reported once per member; OverBudget stops the
  // import.
  auto picture = [&](const QString& member) -> const SharedPicture& {
    bool first = false;
    const SharedPicture& p = pictures.Get(
        member, [&](QByteArray& b) { return info.Read(member, b); }, &first);
    if (first && p.status == PictureStatus::TooLarge) book.statusMessages.Add(QString::fromUtf8(kPictureTooLarge));
    if (p.status == PictureStatus::OverBudget) overBudget = kPicturesOverBudget;
    return p;
  };
  // Registered by the web layer, which every program that opens books links.
  const EpubChapterReader readChapter = CurrentEpubChapterReader();
  if (!readChapter) qFatal("EPUB import: no chapter reader is registered (the program does not link pelko_web)");
  // One reader for the book: the style sheets it links are parsed once.
  const EpubDocumentReader readDocument = readChapter([&info](const QString& p) { return info.Text(p); });
  bool firstDocument = true;
  int readDocuments = 0;
  bool content = false;  // any text, picture or media from the documents
  for (const QString& doc : info.spine) {
    if (terminated || overBudget) break;
    const QString html = info.Text(doc);
    if (html.isEmpty()) continue;
    ++readDocuments;
    // The reader gets the text budget still left, never less than zero.
    const EpubChapter out = readDocument(doc, html, std::max<qint64>(0, budget.TextLeft(book.lineCounter)));
    if (out.overBudget) overBudget = kTextOverBudget;

    // Entries pointing at this document start on the page where it begins; anchors met later may
    // move them.
    for (int i : byPath.value(doc)) contents[i].second = currentPage();
    for (int i : byFullPath.value(doc)) contents[i].second = currentPage();
    // Stays true only in the first document until visible text or a picture appears. A picture met
    // while it holds becomes the cover, if there is none yet, instead of a page.
    bool onlyBlank = firstDocument;
    for (const ChapterLine& line : out.lines) {
      if (terminated || overBudget) break;
      switch (line.kind) {
        case kLineText:
          appendParagraph(line.text);
          if (!line.text.trimmed().isEmpty()) onlyBlank = false, content = true;
          break;
        case kLinePicture: {
          if (line.text.endsWith(QLatin1String("coay.jpg")) || line.text == QLatin1String("OEBPS/images/178.png"))
            break;
          const SharedPicture& p = picture(line.text);
          if (p.status != PictureStatus::Decoded) break;
          // Pictures smaller than kMinEpubPictureArea pixels are dropped.
          if (qint64(p.image.width()) * p.image.height() < kMinEpubPictureArea) break;
          content = true;
          if (onlyBlank && book.cover.isNull()) {
            book.cover = p.image;
            book.coverFromFirstPage = true;
          } else {
            appendPicture(p.image, p.bytes, line.text, {});
          }
          onlyBlank = false;
          break;
        }
        // An explicit break: the rest of the page is left blank.
        case kLineBreak: book.PadLastTextItem(); break;
        case kLineAnchor:
          // An entry whose fragment matches this anchor moves to the current page, overriding the
          // document's start page.
          for (int i : byFullPath.value(doc + QLatin1Char('#') + line.text)) contents[i].second = currentPage();
          break;
        case kLineMedia:
        case kLineSound: {
          // The text is "poster<|>source" or just a source. A poster is read only when the
          // separator is found after a non-empty poster path; with bar at 0, the source still
          // follows the separator.
          const qsizetype bar = line.text.indexOf(QLatin1String("<|>"));
          QImage poster;
          if (bar > 0) poster = picture(line.text.left(bar)).image;
          if (overBudget) break;
          appendPicture(poster, {}, {}, bar >= 0 ? line.text.mid(bar + 3) : line.text);
          onlyBlank = false;
          content = true;
          break;
        }
        default: break;
      }
      // Fires on the first item, not at the end, so pages can show early.
      if (book.ItemCount() > 0) signal();
    }
    book.PadLastTextItem();
    firstDocument = false;
  }
  if (overBudget) {
    if (error) *error = QString::fromUtf8(overBudget);
    return false;
  }
  // Nothing shown is an error unless the import was terminated. The first message is chosen when
  // the spine is not empty but no document in it could be read, the second otherwise.
  if (!content && !terminated) {
    if (error)
      *error = readDocuments == 0 && !info.spine.isEmpty()
                   ? QStringLiteral("本书的章节无法读取（文件损坏或过大）")
                   : QStringLiteral("本书没有可读的文字或图片");
    return false;
  }
  if (book.ItemCount() == 0) book.AppendParagraph(QString());  // a cover alone
  signal();
  book.contents = contents;
  book.hasContents = !contents.isEmpty();
  // At least one page: a lineCounter of 0 gives 1, and 81 lines at 40 per page give 3.
  book.pageCount = (std::max(1, book.lineCounter.load()) + l - 1) / l;
  // A book that is mostly pictures reads best one page at a time.
  int pictureCount = 0;
  for (const auto& item : book.Items())
    if (std::dynamic_pointer_cast<TMyPic>(item)) ++pictureCount;
  // Fewer than two pages per picture selects picture layout. For example, 10 pages with 6 pictures
  // gives 10 < 12.
  if (!book.twoColumnsWanted && !book.singlePage && book.pageCount < 2 * pictureCount) book.wantsPictureLayout = true;
  // A terminated build returns false even though the book keeps what was laid out.
  return !terminated;
}

bool ImportEpub(ebook& book, const QString& path, const std::atomic<bool>& terminated,
                const std::function<void()>& parsed, QString& error) {
  epub_info info;
  if (!ParseEpub(path, info)) {
    error = QStringLiteral("format error");
    return false;
  }
  return BuildEpubBook(book, info, terminated, parsed, &error);
}

QString EpubSampleText(const QString& path) {
  epub_info info;
  if (!ParseEpub(path, info)) return {};
  // Gives the plain text of the package and NCX, plus at most 4000 characters of the first spine
  // document.
  QString sample = HtmlToPlainText(info.packageText) + HtmlToPlainText(info.navigationText);
  // The first document says more about the book's script than its package.
  if (!info.spine.isEmpty()) sample += HtmlToPlainText(info.Text(info.spine.front())).left(4000);
  return sample;
}

// Lists .otf and .ttf members that are not folders, whose claimed size is above zero and within
// kMaxEpubFontBytes. They are sorted so that the kMaxEpubFonts kept are the same on every call.
QStringList EpubFontMembers(const TZipFile& zip) {
  QStringList members;
  for (int i = 0; i < zip.Count(); ++i) {
    const ZipEntry& entry = zip.Entry(i);
    if (entry.IsFolder()) continue;
    const QString name = zip.Name(i);
    const QString ext = LowerExtension(name);
    if (ext != QLatin1String(".otf") && ext != QLatin1String(".ttf")) continue;
    if (entry.uncompressedSize > 0 && qint64(entry.uncompressedSize) <= kMaxEpubFontBytes) members.append(name);
  }
  members.sort();
  members.removeDuplicates();
  if (members.size() > kMaxEpubFonts) members.resize(kMaxEpubFonts);
  return members;
}

QList<QByteArray> ReadEpubFonts(const QString& path) {
  QList<QByteArray> fonts;
  TZipFile zip;
  if (!zip.Load(path)) return fonts;
  // The cap is set after loading, so reading refuses a font larger than the cap whatever its
  // directory entry claims.
  zip.SetMaxEntrySize(kMaxEpubFontBytes);
  for (const QString& member : EpubFontMembers(zip)) {
    QByteArray bytes;
    // Failed or empty reads are skipped, so there may be fewer fonts than members.
    if (zip.Data(zip.IndexOf(member), bytes) && !bytes.isEmpty()) fonts.append(bytes);
  }
  return fonts;
}

}  // namespace pelko
