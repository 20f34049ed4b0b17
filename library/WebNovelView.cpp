/*
 * Builds the HTML that a web novel viewer shows for a chapter list or a chapter page. Show fetches
 * the page, runs the shared extractors, and passes their results to WebIndexView or
 * WebChapterView. A chapter view ends with WebNavigationLine, built from the previous, index and
 * next links that Show stores in the object. An index that looks like a real list is cached under
 * its requested address and served again without fetching.
 */
#include "library/WebNovelView.h"

#include <QUrl>

#include "web/ChapterIndex.h"

namespace pelko {

namespace {

QString Tr(const TranslateFn& translate, const char* key) {
  const QString k = QString::fromUtf8(key);
  return translate ? translate(k) : k;
}

QString Link(const QString& href, const QString& text) {
  // Both the address and the text are HTML-escaped, so a quote in an address cannot close the
  // attribute.
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

bool IsWebAddress(const QString& a) {
  return a.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         a.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool NoUsefulNext(const QString& next, const QString& index) {
  if (next == index || next.contains(QLatin1String("javascript"), Qt::CaseInsensitive)) return true;
  if (next.contains(QLatin1String("readend"), Qt::CaseInsensitive) ||
      next.contains(QLatin1String("end.htm"), Qt::CaseInsensitive))
    return true;
  const QString file = QUrl(next).path().section(QLatin1Char('/'), -1).toLower();
  return file == QLatin1String("index.html") || file == QLatin1String("end.html");
}

}  // namespace

QString WebNavigationLine(const QString& previous, const QString& index, const QString& next,
                          const TranslateFn& translate) {
  QString line = QStringLiteral("<br>");
  // Previous is left out when it is the index itself or a script link.
  if (IsWebAddress(previous) && previous != index && !previous.contains(QLatin1String("javascript"), Qt::CaseInsensitive))
    line += Link(QStringLiteral("br:") + previous, Tr(translate, "上一章")) + QLatin1Char(' ');
  // Chapter links carry "br:", the index link "BC:".
  if (IsWebAddress(index)) line += Link(QStringLiteral("BC:") + index, Tr(translate, "目录")) + QLatin1Char(' ');
  if (IsWebAddress(next) && !NoUsefulNext(next, index)) line += Link(QStringLiteral("br:") + next, Tr(translate, "下一章"));
  return line;
}

QString WebIndexView(const ChapterIndexResult& result, bool* storeAsIndex, const TranslateFn& translate) {
  QStringList lines;
  if (!result.bookTitle.trimmed().isEmpty()) lines << QStringLiteral("<b>%1</b>").arg(result.bookTitle.toHtmlEscaped());
  // Chapters whose address is not http or https are left out.
  for (const chap_rec& c : result.chapters)
    if (IsWebAddress(c.address)) lines << Link(QStringLiteral("br:") + c.address, c.text.trimmed());
  int links = 0;
  for (const QString& l : lines) links += l.contains(QLatin1String("href=")) ? 1 : 0;
  if (storeAsIndex) *storeAsIndex = false;
  if (lines.isEmpty())
    return QStringLiteral("<font color=red>%1</font>").arg(Tr(translate, "没有获取到目录内容，请点“默认”换一个网站试试。"));
  QString html;
  for (const QString& l : lines) html += l + QStringLiteral("<br>");
  // Stored only when more than half the lines are links. A title and three chapters give 4 < 6 and
  // are stored, while a title and one chapter give 2 < 2 and get the hint instead. Without a title
  // every line is a link, so any non-empty result is stored.
  if (lines.size() < 2 * links) {
    if (storeAsIndex) *storeAsIndex = true;
    return html;
  }
  return html + QStringLiteral("<br><font color=red>%1</font>")
                    .arg(Tr(translate, "如没有获取到目录内容，请点“默认”换一个网站试试。"));
}

QString WebChapterView(const QString& title, const QString& text, const QStringList& pictures,
                       const QString& navigationLine, const TranslateFn& translate) {
  QStringList webPictures;
  for (const QString& p : pictures)
    if (IsWebAddress(p)) webPictures << p;
  // Pictures with under 1024 UTF-8 bytes of text make a picture page: only the images and the
  // navigation line, with no title or text.
  if (!webPictures.isEmpty() && text.toUtf8().size() < 1024) {
    QString html;
    for (const QString& p : webPictures) html += QStringLiteral("<img src=\"%1\"><br>").arg(p.toHtmlEscaped());
    return html + navigationLine;
  }
  QString html;
  if (!title.trimmed().isEmpty()) html += QStringLiteral("<b>%1</b><br>").arg(title.trimmed().toHtmlEscaped());
  // CRLF becomes LF before splitting, so each line ends in exactly one <br>.
  const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
  for (const QString& l : lines) html += l.toHtmlEscaped() + QStringLiteral("<br>");
  // A text under 4096 bytes gets the hint to try another site.
  if (text.toUtf8().size() < 4096)
    html += QStringLiteral("<br><font color=red>%1</font>").arg(Tr(translate, "如没有获取到章节内容，请点“默认”换一个网站试试。"));
  return html + navigationLine;
}

std::optional<QString> WebNovelView::Show(const QString& address, WebViewMode mode) {
  // Only index mode uses the cache, and only for the same requested address.
  if (mode == WebViewMode::Index && address == indexAddress && !indexHtml.isEmpty()) return indexHtml;
  const std::optional<FetchedPage> page = fetch ? fetch(address) : FetchDecodedPage(address, QString(), false);
  if (!page) return std::nullopt;
  ExtractionContext ctx;
  ctx.translate = translate;
  if (mode == WebViewMode::Index) {
    const ChapterIndexResult result = ExtractChapterIndex(page->address, {}, page->text, ctx);
    bool store = false;
    const QString html = WebIndexView(result, &store, translate);
    if (store) {
      indexAddress = address;
      indexHtml = html;
    }
    return html;
  }
  // One pass collects the neighbours' links; the text comes from a plain
  // pass, which also drops the page's navigation bar.
  QString shownTitle = GuessChapterTitle(page->text);
  {
    // This pass, with "<addlink>" on the title, fills ctx's neighbour links, and its own output is
    // thrown away.
    QString title = shownTitle + QStringLiteral("<addlink>");
    ChapterOutput links;
    ExtractChapterText(ChapterMode::Chapter, page->address, title, page->text, links, ctx);
  }
  previous = ctx.previousLink;
  index = ctx.indexLink;
  next = ctx.nextLink;
  // A fresh context keeps the first pass from affecting the text.
  ExtractionContext textContext;
  textContext.translate = translate;
  QString title = shownTitle;
  ChapterOutput out;
  ExtractChapterText(ChapterMode::Chapter, page->address, title, page->text, out, textContext);
  // The extractor begins the text with the heading it found the content under.
  if (out.text.trimmed().startsWith(shownTitle.trimmed())) shownTitle.clear();
  return WebChapterView(shownTitle, out.text, out.pictures, WebNavigationLine(previous, index, next, translate),
                        translate);
}

}  // namespace pelko
