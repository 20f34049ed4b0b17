/*
 * Builds and maintains a generated table of contents for a book held as one text item of display
 * lines with parallel paragraph-start flags. ExtractContents copies those lines, strips any
 * earlier front pages, finds paragraphs matching the heading pattern and lets Extractor cut the
 * text into chapters padded to whole pages, recording each title with its page count. A title page
 * (not for EPUB) and contents pages, laid out by the book's line breaker, go in front of the body
 * in a new item that replaces the old one. ReplaceContents later rewrites only the contents pages,
 * and the lookup functions depend on this layout: L title lines, heading paragraphs, then one
 * paragraph per entry.
 */
#include "core/Contents.h"

#include <QRegularExpression>

#include <limits>

#include "base/UserPrompt.h"
#include "core/Ebook.h"

namespace pelko {

namespace {

// Without a translator the key itself is the text, so the source strings are shown unchanged.
QString Tr(const Translator& t, const QString& key) { return t ? t(key) : key; }

bool IsBlank(QStringView s) {
  for (QChar c : s)
    if (!c.isSpace()) return false;
  return true;
}

// The two CJK ideograph ranges; used only to weigh how long a candidate heading is.
bool IsCjk(char16_t c) { return (c >= 0x4E00 && c <= 0x9FD5) || (c >= 0x3400 && c <= 0x4DBF); }

// The display lines of one paragraph.
QStringList BreakParagraph(ebook& book, const QString& paragraph) {
  QStringList lines;
  QString p = paragraph, line, rest;
  // Each call splits p into its first display line and the rest, and the loop continues on the
  // rest; without a breaker the whole paragraph is one line.
  while (book.lineBreaker && !p.isEmpty() && book.lineBreaker(p, line, rest)) {
    if (line.isEmpty()) break;  // a breaker that makes no progress
    lines.append(line);
    p = rest;
  }
  // The remainder is always appended, so even an empty paragraph gives one (empty) line.
  lines.append(p);
  return lines;
}

// Flag 1 marks the first line of a paragraph and 0 a continuation line; padding lines get 1, so
// each counts as an empty paragraph of its own.
struct Lines {
  LineStore text;
  QVector<qintptr> flags;
  int size() const { return int(text.size()); }
  void Append(QStringView s, qintptr f) {
    text.append(s);
    flags.append(f);
  }
  // For example, 23 lines padded to a multiple of 10 gain 7 empty lines and end at 30; an empty
  // store stays empty.
  void PadTo(int multiple) {
    while (text.size() % multiple) Append(QString(), 1);
  }
};

// Breaks the paragraphs into lines padded to whole pages; the number of
// pages they take.
Lines BreakParagraphs(ebook& book, const QStringList& paragraphs, int L) {
  Lines out;
  for (const QString& p : paragraphs) {
    const QStringList lines = BreakParagraph(book, p);
    for (int i = 0; i < lines.size(); ++i) out.Append(lines[i], i == 0 ? 1 : 0);
  }
  out.PadTo(L);
  return out;
}

// Exactly one page of lines: the paragraphs' lines cut off after L lines, or
// padded up to L.
Lines FillPage(ebook& book, const QStringList& paragraphs, int L) {
  Lines out;
  for (const QString& p : paragraphs) {
    const QStringList lines = BreakParagraph(book, p);
    // Stops breaking once L lines exist, so the title page never runs past one page.
    for (int i = 0; i < lines.size() && out.size() < L; ++i) out.Append(lines[i], i == 0 ? 1 : 0);
    if (out.size() >= L) break;
  }
  out.PadTo(L);
  return out;
}

// The part before "<|>", trimmed; the whole entry when there is no separator.
QString TitleOf(const QString& entry) {
  const qsizetype sep = entry.indexOf(QLatin1String("<|>"));
  return (sep >= 0 ? entry.left(sep) : entry).trimmed();
}

// The source lines and flags are held by reference and must outlive the extractor; body collects
// the chapters and contents gets one (title, pages) pair per heading.
class Extractor {
 public:
  Extractor(const LineStore& text, const QVector<qintptr>& flags, int L) : text_(text), flags_(flags), L_(L) {}

  // Lines a..b of the source form a chapter; true when it was written.
  bool CloseChapter(int a, int b, bool last) {
    while (b >= a && IsBlank(text_[b])) --b;
    while (a <= b && IsBlank(text_[a])) ++a;
    // Blank lines at both ends are trimmed first, so only real paragraphs are counted.
    int paragraphs = 0;
    for (int i = a; i <= b; ++i)
      if (flags_[i]) ++paragraphs;
    // Returning false leaves the caller's start in place, so this heading joins the next chapter's
    // range; for example "第一卷" directly followed by "第一章" gives ("第一卷", 0) here, and the next
    // chapter is titled "第一章" by the loop below.
    if (paragraphs == 1 && !last) {
      // A heading followed directly by the next one.
      contents.append({text_[a].trimmed().toString(), 0});
      return false;
    }
    if (paragraphs == 0) return false;
    const int before = body.size();
    for (int i = a; i <= b; ++i) body.Append(text_[i], flags_[i]);
    // Every chapter starts on a fresh page: with L = 20, 45 lines are padded to 60 and the entry
    // gets 3 pages.
    body.PadTo(L_);
    QString title;
    const QString previous = contents.isEmpty() ? QString() : contents.last().first;
    for (int i = a; i <= b; ++i) {
      if (IsBlank(text_[i])) continue;
      const QString t = text_[i].trimmed().toString();
      if (contents.isEmpty() || t != previous) {
        title = t;
        break;
      }
    }
    // Fallback when every non-blank line repeats the previous title.
    if (title.isEmpty()) title = text_[a].trimmed().toString();
    contents.append({title, (body.size() - before) / L_});
    return true;
  }

  Lines body;
  QList<QPair<QString, int>> contents;

 private:
  const LineStore& text_;
  const QVector<qintptr>& flags_;
  int L_;
};

}  // namespace

QStringList TitlePageParagraphs(const QString& title, const ContentsOptions& o) {
  const QDateTime now = o.now.isValid() ? o.now : QDateTime::currentDateTime();
  const QString signature = QStringLiteral("    made by pelko %1.%2\r\n     %3\r\n(%4)\r\n\r\n")
                                .arg(QString::number(o.version, 'f', 2))
                                .arg(o.build)
                                .arg(QLocale().toString(now, QLocale::ShortFormat), o.webAddress);
  const QString text = QStringLiteral("\r\n    ") + title + QStringLiteral("\r\n\r\n") + signature +
                       QStringLiteral("    此书籍目录为自动生成，如有错误请联系pelko开发者！");
  // The whole text is translated as one key and only then split into paragraphs at each CRLF.
  return Tr(o.translate, text).split(QStringLiteral("\r\n"));
}

QString ContentsHeading(int n, const Translator& translate) {
  return QStringLiteral("    ") + Tr(translate, QStringLiteral("目录[共%d章]")).replace(QLatin1String("%d"), QString::number(n));
}

int ExtractContents(ebook& book, const QString& pattern, UserPrompt* prompt, QString* error,
                    const ContentsOptions& options) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return int(kContentsFailed);
  };
  const QString failed = Tr(options.translate, QStringLiteral("抽取目录失败！"));
  if (book.paginating) return fail(failed);
  const auto items = book.Items();
  // Only a book made of exactly one non-picture item qualifies.
  if (items.size() != 1 || items[0]->IsPicture()) return fail(failed);
  auto old = std::static_pointer_cast<TSegment>(items[0]);
  // At least 1, so padding and page division never divide by zero.
  const int L = std::max(1, book.linesPerPage.load());

  // Work on a copy: the book changes only when a new contents was made.
  LineStore text;
  QVector<qintptr> flags;
  {
    // Copied under the lock so the scan runs without holding it and the old item stays untouched
    // on failure.
    auto locked = old->Lock();
    text = locked->strings;
    flags = locked->objects;
  }
  bool epub = book.isEpub;
  if (book.contentsPages > 0) {
    if (prompt && !prompt->Ask(Tr(options.translate, QStringLiteral("目录已存在，要删除吗？")))) return kContentsCancelled;
    // Drops the old title page (non-EPUB) and contents pages: with L = 30 and 2 contents pages
    // that is 90 lines, capped at the text size.
    const int front = int(std::min<qint64>((qint64(epub ? 0 : 1) + book.contentsPages) * L, text.size()));
    text.remove(0, front);
    flags.remove(0, front);
    // Once a contents is regenerated the new layout gets a title page even for an EPUB book.
    epub = false;
  }

  const QRegularExpression re(pattern);
  if (!re.isValid())
    return fail(Tr(options.translate, QStringLiteral("目录正规表达式错误：")) + re.errorString() +
                QStringLiteral(" (%1)").arg(re.patternErrorOffset()));

  Extractor x(text, flags, L);
  const int n = int(text.size());
  int start = 0;
  for (int i = 0; i < n; ++i) {
    // Only paragraph starts are tested, and the pattern may match anywhere in the line.
    if (!flags[i] || !re.match(text[i]).hasMatch()) continue;
    // A long paragraph that merely starts like a heading is body text.
    int cjk = 0, other = 0;
    // Counts the heading line and its continuation lines, up to the next paragraph start.
    for (int j = i; j < n && (j == i || !flags[j]); ++j)
      for (QChar c : text[j]) IsCjk(c.unicode()) ? ++cjk : ++other;
    if (cjk > 40 || other > 150) continue;
    if (x.CloseChapter(start, i - 1, false)) start = i;
  }
  // The last range runs to the end with last set, so a trailing lone heading is still written as a
  // chapter.
  x.CloseChapter(start, n - 1, true);
  // Fewer than two entries counts as failure and the book is left as it was.
  if (x.contents.size() < 2) return fail(failed);

  // These three leading paragraphs are what ContentsEntryAtLine skips for a non-EPUB book.
  QStringList front{QString(), QStringLiteral("        Contents"), QString()};
  for (const auto& entry : x.contents) front.append(entry.first);
  const Lines contentsLines = BreakParagraphs(book, front, L);
  const int contentsPages = contentsLines.size() / L;

  auto item = std::make_shared<TSegment>();
  {
    auto locked = item->Lock();
    if (!epub) {
      // Exactly L lines, matching the L-line front that ReplaceContents and ContentsEntryAtLine
      // assume.
      const Lines title = FillPage(book, TitlePageParagraphs(book.title, options), L);
      locked->strings = title.text;
      locked->objects = title.flags;
    }
    locked->strings.append(contentsLines.text);
    locked->objects += contentsLines.flags;
    locked->strings.append(x.body.text);
    locked->objects += x.body.flags;
  }
  // For example a non-EPUB book with 300 body lines, L = 30 and 2 contents pages has 1 + 10 + 2 =
  // 13 pages.
  const int pages = (epub ? 0 : 1) + x.body.size() / L + contentsPages;
  book.isEpub = epub;
  book.contents = x.contents;
  book.hasContents = true;
  book.contentsPages = contentsPages;
  // The old item is taken out and the current text item and selection are cleared along with it.
  book.TakeItems();
  book.AppendItem(item);
  book.currentTextItem.reset();
  book.selection = ebook::Selection();
  book.pageCount = pages;
  book.lineCounter = pages * L;
  book.currentPage = 0;
  return kContentsDone;
}

int RunContentsCommand(ebook& book, bool manual, UserPrompt& prompt, const ContentsOptions& options) {
  QString pattern = kAutoContentsPattern;
  if (manual) {
    const QString title = Tr(options.translate, QStringLiteral("请输入章节正规表达式"));
    const std::optional<QString> typed = prompt.Input(title, title, kManualContentsPattern);
    if (!typed) return kContentsCancelled;
    pattern = *typed;
  }
  QString error;
  const int status = ExtractContents(book, pattern, &prompt, &error, options);
  // Only failure is reported; cancelling stays silent.
  if (status == kContentsFailed) prompt.Message(error);
  return status;
}

bool DropEmptyChapters(ebook& book, const Translator& translate) {
  if (book.contentsPages <= 0) return false;
  QList<QPair<QString, int>> kept;
  for (const auto& entry : book.contents)
    if (entry.second != 0) kept.append(entry);
  if (kept.size() == book.contents.size()) return false;
  return ReplaceContents(book, kept, translate);
}

bool ReplaceContents(ebook& book, const QList<QPair<QString, int>>& kept, const Translator& translate) {
  if (book.contentsPages <= 0) return false;
  std::shared_ptr<TSegment> first;
  for (const auto& it : book.Items())
    if ((first = std::dynamic_pointer_cast<TSegment>(it))) break;
  if (!first) return false;
  const int L = std::max(1, book.linesPerPage.load());
  // A non-EPUB book has one title page of L lines before its contents pages.
  const int titleLines = book.isEpub ? 0 : L;
  QStringList paragraphs{QString(), ContentsHeading(int(kept.size()), translate), QString()};
  for (const auto& entry : kept) paragraphs.append(TitleOf(entry.first));
  const Lines fresh = BreakParagraphs(book, paragraphs, L);
  const int newPages = fresh.size() / L;
  {
    auto locked = first->Lock();
    const int from = std::min<int>(titleLines, int(locked->strings.size()));
    const int count = int(std::min<qint64>(qint64(book.contentsPages) * L, locked->strings.size() - from));
    // The strings and flags must be parallel; a mismatch returns false before anything is changed.
    if (locked->objects.size() != locked->strings.size()) return false;
    locked->strings.replace(from, count, fresh.text);
    locked->objects.remove(from, count);
    // Flags are reinserted one by one so both arrays stay aligned line for line.
    for (int i = 0; i < fresh.size(); ++i) locked->objects.insert(from + i, fresh.flags[i]);
  }
  // For example going from 3 contents pages to 2 gives delta -1: one page and L lines fewer, the
  // line counter clamped to the int range.
  const int delta = newPages - book.contentsPages;
  book.contents = kept;
  book.contentsPages = newPages;
  book.pageCount += delta;
  book.lineCounter = int(std::clamp<qint64>(qint64(book.lineCounter.load()) + qint64(delta) * L, 0,
                                           std::numeric_limits<int>::max()));
  return true;
}

int ContentsEntryPage(const ebook& book, int entry) {
  if (entry < 0 || entry >= book.contents.size()) return -1;
  if (book.isEpub) {
    // An imported book stores start pages; an entry without one shares the
    // page of the entry before it.
    int page = book.contents[entry].second;
    // Looks back one entry only.
    if (page == 0 && entry > 0) page = book.contents[entry - 1].second;
    return page;
  }
  // The figures may come from a damaged file: sum wide and refuse what
  // cannot be a page.
  qint64 page = qint64(book.contentsPages) + 1;
  for (int i = 0; i < entry; ++i) page += book.contents[i].second;
  return page < 0 || page > std::numeric_limits<int>::max() ? -1 : int(page);
}

int ContentsEntryAtLine(const ebook& book, int line) {
  if (book.contentsPages <= 0 || book.contents.isEmpty() || line < 0) return -1;
  std::shared_ptr<TSegment> first;
  for (const auto& it : book.Items())
    if ((first = std::dynamic_pointer_cast<TSegment>(it))) break;
  if (!first) return -1;
  const int L = std::max(1, book.linesPerPage.load());
  const int front = book.isEpub ? 0 : L;  // the title page comes first
  if (line < front || line >= qint64(front) + qint64(book.contentsPages) * L) return -1;
  auto locked = first->Lock();
  const auto& flags = locked->objects;
  if (line >= flags.size()) return -1;
  // Each entry is one paragraph; before the entries stand the heading lines
  // (an empty line, the heading, an empty line; only the heading for EPUB).
  while (line > front && !flags[line]) --line;
  const int headingParagraphs = book.isEpub ? 1 : 3;
  int i = -headingParagraphs;
  for (int k = front; k < line; ++k)
    if (flags[k]) ++i;
  if (i < 0) return -1;
  return i < book.contents.size() ? i : -1;
}

int ContentsHitToPage(const ebook& book, int line) {
  const int entry = ContentsEntryAtLine(book, line);
  return entry < 0 ? -1 : ContentsEntryPage(book, entry);
}

QStringList ContentsListing(const ebook& book) {
  QStringList out;
  // The number is the entry's page count, not its start page.
  for (const auto& entry : book.contents) out.append(TitleOf(entry.first) + QLatin1Char('\t') + QString::number(entry.second));
  return out;
}

}  // namespace pelko
