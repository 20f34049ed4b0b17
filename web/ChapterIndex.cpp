/*
 * Finds the chapter list on a book's index page. Each link is clustered with others whose
 * addresses differ little, and the cluster that looks most like a chapter list is returned along
 * with a book title. UrlDistance compares two addresses through a banded EditDistance plus
 * penalties for differing directories, lengths and file names. ExtractChapterIndex runs
 * ExtractOnce at most twice, first leaving out latest-chapter blocks, and passes the title on to
 * the ExtractionContext. The same parser also reads marked list pages or ranking tables into
 * ListPage items, and splits blog pages into BlogEntry pieces whose text goes through
 * ExtractChapterText.
 */
#include "web/ChapterIndex.h"

#include <QSet>

#include <algorithm>
#include <climits>
#include <vector>

#include "base/HtmlParser.h"
#include "web/SiteRules.h"
#include "web/Url.h"

namespace pelko {
namespace {

constexpr int kJoinDistance = 8;     // a link joins a cluster at most this far away
constexpr int kChapterLikeLinks = 4;  // more chapter-like texts than this decide at once
// Each such text adds 2 to the running link order, so links on either side of prose are recorded
// with a gap between their order values.
constexpr int kProseChars = 10;       // outside links, a longer text separates link runs

bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// UrlFileName without allocating: this runs for every pair of links.
QStringView FileNameView(QStringView a) {
  const qsizetype q = a.indexOf(QLatin1Char('?'));
  if (q >= 0) a = a.left(q);
  const qsizetype last = a.lastIndexOf(QLatin1Char('/'));
  const qsizetype scheme = a.indexOf(QLatin1String("://"));
  if (scheme >= 0 && last == scheme + 2) return {};
  QStringView name = a.mid(last + 1);
  for (qsizetype i = 0; i < name.size(); ++i)
    if (name[i] == QLatin1Char('#') || name[i] == QLatin1Char(';')) {
      name = name.left(i);
      break;
    }
  if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
  return name;
}

// The extension is ignored, so "a12.html" counts while "chapter.mp4" does not.
bool BaseNameHasDigit(QStringView address) {
  QStringView f = FileNameView(address);
  const qsizetype dot = f.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) f = f.left(dot);
  for (QChar c : f)
    if (IsAsciiDigit(c)) return true;
  return false;
}

// An empty text is not a number, so an empty link text never counts as a page number.
bool AllDigits(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// links keeps insertion order, addresses holds the same addresses for duplicate checks, and
// chapterLike counts link texts containing either of the two chapter characters.
struct Cluster {
  QList<chap_rec> links;
  QSet<QString> addresses;
  int chapterLike = 0;
};

class IndexBuilder {
 public:
  IndexBuilder(bool relaxed, bool keepFirst, bool join) : relaxed_(relaxed), keepFirst_(keepFirst), join_(join) {}

  // Skips empty texts, script and fragment links, and one fixed text. Each cluster is measured by
  // the average distance to its first link and, when that first distance is below the cap, to its
  // second link as well. The closest cluster takes the link if that average is at most
  // kJoinDistance; otherwise the link starts a new cluster. On a tie the earlier cluster wins.
  void AddLink(int order, const QString& text, const QString& address) {
    if (text.isEmpty() || address.startsWith(QLatin1String("javascript")) || address.contains(QLatin1Char('#')) ||
        text.contains(u"分卷阅读"))
      return;
    int best = -1, bestAverage = INT_MAX;
    for (size_t c = 0; c < clusters_.size(); ++c) {
      const auto& links = clusters_[c].links;
      if (links.isEmpty()) continue;
      const int first = UrlDistance(address, links[0].address, relaxed_);
      int sum = first, used = 1;
      // Past the cap the average cannot come down to the join distance.
      if (links.size() > 1 && first < kUrlDistanceCap) {
        sum += UrlDistance(address, links[1].address, relaxed_);
        used = 2;
      }
      // Integer division means distances 5 and 12 average to 8, which still joins.
      const int average = sum / used;
      if (average < bestAverage) {
        bestAverage = average;
        best = int(c);
      }
    }
    if (best >= 0 && bestAverage <= kJoinDistance) {
      AddTo(clusters_[size_t(best)], order, text, address);
      return;
    }
    clusters_.emplace_back();
    AddTo(clusters_.back(), order, text, address);
  }

  // Used when a filter decides: every accepted link goes to the first cluster, skipping blank
  // texts and addresses already there, and no chapter-like counting is done.
  void AddIndexLink(const QString& text, const QString& address) {
    if (text.trimmed().isEmpty()) return;
    if (clusters_.empty()) clusters_.emplace_back();
    Cluster& c = clusters_.front();
    if (c.addresses.contains(address)) return;
    c.addresses.insert(address);
    c.links.append({0, text, address});
  }

  // Puts the page's own address ahead of all others as a one-link cluster 0; the cluster choice in
  // ExtractOnce skips or strips it.
  void Seed(const QString& address) {
    clusters_.emplace_back();
    AddTo(clusters_.back(), 0, QStringLiteral("title"), address);
  }

  std::vector<Cluster>& Clusters() { return clusters_; }

 private:
  // A link to the same address as the cluster's last one is treated as the same link split by
  // markup. link_join appends its text; otherwise the later text replaces the earlier unless
  // link_keep_first is set. Any other repeated address is dropped.
  void AddTo(Cluster& c, int order, const QString& text, const QString& address) {
    if (!c.links.isEmpty() && c.links.back().address == address) {
      if (join_) c.links.back().text += text;
      else if (!keepFirst_) c.links.back().text = text;
      return;
    }
    if (c.addresses.contains(address)) return;
    c.addresses.insert(address);
    c.links.append({order, text, address});
    if (text.contains(u"章") || text.contains(u"第")) ++c.chapterLike;
  }

  bool relaxed_, keepFirst_, join_;
  std::vector<Cluster> clusters_;
};

// Link texts that move around the site rather than name a chapter.
bool IsNavigationText(const QString& text) {
  static const QStringList words = {
      QStringLiteral("上一页"), QStringLiteral("下一页"), QStringLiteral("首页"), QStringLiteral("尾页"),
      QStringLiteral("末页"),   QStringLiteral("上一章"), QStringLiteral("下一章"), QStringLiteral("返回目录"),
      QStringLiteral("章节目录"), QStringLiteral("返回书页"), QStringLiteral("加入书签"), QStringLiteral("上页"),
      QStringLiteral("下页"),   QStringLiteral("前一页"), QStringLiteral("后一页")};
  // Only whole texts equal to one of the words match, not texts that merely contain one.
  return words.contains(text);
}

// Texts that announce a block of the latest chapters: its links repeat
// chapters of the full list out of their order.
bool AnnouncesLatest(const QString& text) {
  // Limited to 40 characters so that a long paragraph using these words does not start a block.
  return text.size() <= 40 && (text.contains(u"最新章节") || text.contains(u"最新更新") || text.contains(u"最近更新"));
}

}  // namespace

// Levenshtein distance bounded by limit: any result above limit comes back as limit + 1, and a
// negative limit means no bound. Only cells within limit of the diagonal are computed, using two
// rows.
int EditDistance(QStringView a, QStringView b, int limit) {
  // A shared prefix and suffix do not change the distance.
  qsizetype p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  a = a.mid(p);
  b = b.mid(p);
  qsizetype s = 0;
  while (s < a.size() && s < b.size() && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  a.chop(s);
  b.chop(s);
  // The shorter string becomes b, so each row has m + 1 cells, with m the smaller length.
  if (a.size() < b.size()) std::swap(a, b);
  const qsizetype n = a.size(), m = b.size();
  // With limit 3, inf is 4. "chapter19" against "chapter20" loses the shared "chapter", leaving
  // "19" against "20", which gives distance 2.
  const qsizetype inf = limit >= 0 ? qsizetype(limit) + 1 : n + 1;
  // Once one side is empty, the distance is the other side's length, capped.
  if (m == 0) return int(std::min(n, inf));
  // The difference in length alone already reaches the bound, so no table is needed.
  if (n - m >= inf) return int(inf);
  const qsizetype band = limit >= 0 ? qsizetype(limit) : n;
  // Two rows; on the stack for the short middles addresses leave after
  // their shared prefix and suffix are gone.
  constexpr qsizetype kStackCells = 256;
  qsizetype stackRows[2][kStackCells + 1];
  std::vector<qsizetype> heapRows;
  qsizetype* prevRow = stackRows[0];
  qsizetype* curRow = stackRows[1];
  // Middles longer than 256 characters use rows on the heap instead.
  if (m > kStackCells) {
    heapRows.assign(size_t(2 * (m + 1)), inf);
    prevRow = heapRows.data();
    curRow = heapRows.data() + m + 1;
  }
  for (qsizetype j = 0; j <= m; ++j) curRow[j] = inf;
  struct Row {
    qsizetype* p;
    qsizetype& operator[](size_t i) { return p[i]; }
  } prev{prevRow}, cur{curRow};
  for (qsizetype j = 0; j <= m; ++j) prev[size_t(j)] = std::min(j, inf);
  for (qsizetype i = 1; i <= n; ++i) {
    // Only columns within band of i are filled; with band 2, row 5 covers columns 3 up to 7.
    const qsizetype lo = std::max<qsizetype>(1, i - band), hi = std::min(m, i + band);
    if (lo > hi) return int(inf);
    // The cell left of the band is a border: column 0 holds i deletions, and any later column
    // counts as unreachable.
    cur[size_t(lo - 1)] = lo - 1 == 0 ? std::min(i, inf) : inf;
    qsizetype rowMin = cur[size_t(lo - 1)];
    const QChar ca = a[i - 1];
    for (qsizetype j = lo; j <= hi; ++j) {
      qsizetype v = prev[size_t(j - 1)] + (ca == b[j - 1] ? 0 : 1);
      v = std::min(v, cur[size_t(j - 1)] + 1);
      v = std::min(v, prev[size_t(j)] + 1);
      v = std::min(v, inf);
      cur[size_t(j)] = v;
      rowMin = std::min(rowMin, v);
    }
    if (hi + 1 <= m) cur[size_t(hi + 1)] = inf;  // the next row reads one cell further
    // Every cell of this row already exceeds the limit, and later row minima can only grow, so the
    // search stops early.
    if (rowMin >= inf) return int(inf);
    std::swap(prev.p, cur.p);
  }
  return int(std::min(prev[size_t(m)], inf));
}

// Gives a distance from 0 up to kUrlDistanceCap. Addresses of equal length with the same file name
// score 0, and those of equal length that differ only at digit positions score by how far apart
// those numbers are.
int UrlDistance(const QString& a, const QString& b, bool relaxed) {
  const int cap = kUrlDistanceCap;
  if (a.size() == b.size()) {
    if (FileNameView(a) == FileNameView(b)) return 0;
    // The characters where they differ or where a has a digit, as numbers.
    qint64 x = 0, y = 0;
    int digits = 0;
    bool numbers = true;
    // Every digit position of a joins the numbers, equal or not, so "a/19.htm" and "a/20.htm" give
    // x = 19 and y = 20. A differing non-digit, or more than 18 digits, ends the attempt.
    for (qsizetype i = 0; i < a.size() && numbers; ++i) {
      if (a[i] == b[i] && !IsAsciiDigit(a[i])) continue;
      if (!IsAsciiDigit(a[i]) || !IsAsciiDigit(b[i]) || ++digits > 18) {
        numbers = false;  // not numbers, or too long to be a chapter number
        break;
      }
      x = x * 10 + (a[i].unicode() - '0');
      y = y * 10 + (b[i].unicode() - '0');
    }
    if (numbers && digits > 0) {
      const qint64 diff = x > y ? x - y : y - x;
      // The numeric gap can only lower the result: 19 against 20 has edit distance 2 but a gap of
      // 1, so the distance is 1.
      return int(std::min<qint64>({diff, qint64(EditDistance(a, b, cap)), qint64(cap)}));
    }
  }
  // The edit distance is at least the difference of the lengths.
  if (std::abs(a.size() - b.size()) >= cap) return cap;
  int d = EditDistance(a, b, cap);
  qsizetype i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // When the first difference falls on a slash, the paths part at a directory level, which adds
  // 10.
  if (i < a.size() && i < b.size() && (a[i] == QLatin1Char('/') || b[i] == QLatin1Char('/')))
    return std::min(d + 10, cap);
  // A length difference over 4 adds 10, and unless relaxed, so does comparing a base name with
  // digits to one without.
  if (std::abs(a.size() - b.size()) > 4) d += 10;
  if (!relaxed && BaseNameHasDigit(a) && !BaseNameHasDigit(b)) d += 10;
  return std::min(d, cap);
}

// One line per chapter: the text, the separator "<|>", the address and CRLF.
QString ChapterIndexResult::ToLines() const {
  QString out;
  for (const chap_rec& c : chapters) out += c.text + QStringLiteral("<|>") + c.address + QStringLiteral("\r\n");
  return out;
}

namespace {

// Makes one pass over the page, where skipLatest drops links inside a block announced as latest
// chapters. Without a filter, every link is clustered and one cluster is chosen; with a filter,
// the filter alone picks the links.
ChapterIndexResult ExtractOnce(const QString& pageAddress, const LinkFilter& filter, const QString& htmlIn,
                               ExtractionContext& ctx, bool skipLatest) {
  const SiteRules& rules = ctx.Rules();
  ChapterIndexResult result;
  IndexBuilder builder(rules.Has(u"distance_relaxed", pageAddress), rules.Has(u"link_keep_first", pageAddress),
                       rules.Has(u"link_join", pageAddress));
  // Without a filter, the page itself seeds cluster 0, which the choice below either skips or
  // strips.
  if (!filter) builder.Seed(pageAddress);
  const bool forum = IsForumAddress(pageAddress, rules);
  QString title = ctx.bookTitle;
  // A preset title is kept only when it is not empty; otherwise the kind of address gives a
  // default title that the page may replace.
  const bool fixed = ctx.bookTitleFixed && !title.isEmpty();
  if (!fixed) {
    title = forum ? QStringLiteral("下载的论坛")
                  : (IsBlogAddress(pageAddress, rules) ? QStringLiteral("下载的博客") : QStringLiteral("下载的书"));
  }
  const qsizetype length = htmlIn.size();
  // A progress callback that returns false cancels before any work is done, giving an empty
  // result.
  if (ctx.progress && !ctx.progress(0, length)) return result;

  // Where the book title stands and where the list starts and ends.
  QString html = htmlIn;
  // The first value of an index_title rule marks where the title starts. With a second value of
  // "1", the title starts after the next '>', and it runs to the next '<'.
  if (const auto titleRules = rules.Matching(u"index_title", pageAddress); !titleRules.isEmpty() && !fixed) {
    const SiteRule* r = titleRules.front();
    qsizetype p = r->values.isEmpty() ? -1 : html.indexOf(r->values[0]);
    if (p >= 0) {
      p += r->values[0].size();
      if (r->values.size() > 1 && r->values[1] == QLatin1String("1")) {
        const qsizetype gt = html.indexOf(QLatin1Char('>'), p);
        if (gt >= 0) p = gt + 1;
      }
      const qsizetype lt = html.indexOf(QLatin1Char('<'), p);
      const QString t = CleanTitle(html.mid(p, lt < 0 ? -1 : lt - p));
      if (!t.isEmpty()) title = t;
    }
  }
  qsizetype start = 0;
  // index_range starts parsing at its first value and cuts the page at its second, searched from
  // that start; a missing marker leaves that end open.
  if (const auto range = rules.Matching(u"index_range", pageAddress); !range.isEmpty()) {
    const SiteRule* r = range.front();
    if (!r->values.isEmpty()) {
      const qsizetype p = html.indexOf(r->values[0]);
      if (p >= 0) start = p;
    }
    if (r->values.size() > 1 && !r->values[1].isEmpty()) {
      const qsizetype e = html.indexOf(r->values[1], start);
      if (e >= 0) html.truncate(e);
    }
  } else if (forum) {
    // Forums without a range rule try several known headings in turn, the first match winning, and
    // then cut at the next table end.
    qsizetype p = html.indexOf(u"版块主题");
    if (p < 0) p = html.indexOf(QLatin1String("<td class=\"conListVTd5\">"));
    for (const char16_t* m : {u"普通主题", u"普通主題", u"论坛主题", u"論壇主題"})
      if (p < 0) p = html.indexOf(QStringView(m));
    if (p < 0) p = html.indexOf(QLatin1String("<th class=\"subject\">"));
    if (p >= 0) {
      start = p;
      const qsizetype e = html.indexOf(QLatin1String("</table>"), p);
      if (e >= 0) html.truncate(e);
    }
  }
  // The page title comes before any list start.
  const QString pageTitle = ExtractPageTitle(htmlIn);
  // Read from the whole original page because the title may lie before the cut start; an
  // index_title rule, when present, outranks it.
  if (!fixed && !pageTitle.isEmpty()) {
    const QString t = CleanTitle(pageTitle);
    if (!t.isEmpty() && rules.Matching(u"index_title", pageAddress).isEmpty()) title = t;
  }

  const bool localPage = pageAddress.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
  // Parser positions count from start, which the progress calls add back.
  THtmlParser parser(start > 0 ? html.mid(start) : html);
  HtmlElement e;
  int order = 0;
  // The last tag and whether it closed let a text token tell whether it sits inside <title> or
  // <h1>.
  int prevTag = 0;
  bool prevClosing = false;
  bool inLink = false;
  QString href, linkText;
  int linkOrder = 0;
  bool latest = false;
  // Ends the current link and decides its fate. It is dropped inside a latest block, without an
  // href, or when unfiltered with no digit in the href. All-digit forum texts (page numbers) and
  // navigation texts are also skipped. The address is resolved against the page before the
  // web-only check.
  auto flushLink = [&] {
    if (!inLink) return;
    inLink = false;
    const QString text = DecodeHtmlText(linkText, false).trimmed();
    linkText.clear();
    if (latest && skipLatest) return;
    if (href.isEmpty()) return;
    bool hasDigit = false;
    for (QChar c : href) hasDigit = hasDigit || IsAsciiDigit(c);
    if (!filter && !hasDigit) return;
    if (forum && AllDigits(text)) return;  // page numbers
    if (IsNavigationText(text)) return;
    const QString address = ResolveLink(pageAddress, Unquote(href));
    // Links lead to web pages only (a local index page may list local files).
    const bool allowed = IsWebAddress(address) ||
                         (localPage && address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive));
    // Script and fragment addresses get past this check; AddLink turns them away, while with a
    // filter the filter decides.
    if (!allowed && !address.startsWith(QLatin1String("javascript")) && !address.contains(QLatin1Char('#'))) return;
    if (filter) {
      if (filter(address)) builder.AddIndexLink(text, address);
    } else {
      builder.AddLink(linkOrder, text, address);
    }
  };
  while (parser.NextToken(e)) {
    if (e.TagId != kTagText) {
      // Any <a>, opening or closing, first ends an open link, so unclosed links are still flushed.
      // An <a> without href opens no link but still advances order.
      if (e.TagId == kTagA) {
        flushLink();
        if (!e.Closing) {
          ++order;
          inLink = true;
          linkOrder = order;
          href = AttrValue(e, u"href");
          if (!FindAttr(e, u"href")) inLink = false;
        }
      }
      prevTag = e.TagId;
      prevClosing = e.Closing;
      continue;
    }
    // Progress is reported per text token; a false return stops parsing, but the links found so
    // far are still clustered.
    if (ctx.progress && !ctx.progress(start + parser.Position(), length)) break;
    if (prevTag == kTagTitle && !prevClosing) {
      if (!fixed) {
        const QString t = CleanTitle(e.Text);
        if (!t.isEmpty()) title = t;
      }
      continue;
    }
    // An <h1> text found inside the current title replaces it, so the title "Book - Site" with the
    // heading "Book" becomes CleanTitle("Book").
    if (prevTag == kTagH1 && !prevClosing && !fixed) {
      const QString t = DecodeHtmlText(e.Text, false).trimmed();
      if (!t.isEmpty() && title.contains(t)) title = CleanTitle(t);
    }
    if (inLink) {
      linkText += e.Text;
      continue;
    }
    const QString t = DecodeHtmlText(e.Text, false).trimmed();
    if (t.isEmpty()) continue;
    // An announcing text opens a latest block; any later text of two or more characters closes it,
    // while a single character leaves it open.
    if (AnnouncesLatest(t)) latest = true;
    else if (t.size() >= 2) latest = false;
    if (t.size() > kProseChars) order += 2;
  }
  flushLink();
  if (ctx.progress) ctx.progress(length, length);

  // Choose the cluster.
  auto& clusters = builder.Clusters();
  const Cluster* chosen = nullptr;
  // A lone cluster is used only with a filter or when it holds more than one link, since one link
  // is not a list.
  if (clusters.size() == 1) {
    if (clusters[0].links.size() > 1 || filter) chosen = &clusters[0];
  } else if (clusters.size() > 1) {
    // By default cluster 0 is the seed, so the candidate starts at cluster 1 and testing starts at
    // 2.
    size_t candidate = 1, firstTested = 2;
    // With a forum or only two clusters, the seed's first link is removed and cluster 0 competes
    // too, unless it is now empty.
    if (forum || clusters.size() == 2) {
      if (!filter && !clusters[0].links.isEmpty()) {
        clusters[0].addresses.remove(clusters[0].links.front().address);
        clusters[0].links.removeFirst();
      }
      candidate = clusters[0].links.isEmpty() ? 1 : 0;
      firstTested = 1;
    }
    // Non-forum clusters score by link count. Forum clusters score by average text length times
    // count, which is the total length rounded down to a multiple of the count: texts of 10, 11
    // and 13 characters score 11 × 3 = 33.
    auto score = [&](const Cluster& c) -> qint64 {
      if (!forum) return c.links.size();
      qint64 chars = 0;
      for (const chap_rec& r : c.links) chars += r.text.size();
      return c.links.isEmpty() ? 0 : chars / c.links.size() * c.links.size();
    };
    for (size_t i = firstTested; i < clusters.size(); ++i) {
      // The first tested cluster with more than four chapter-like texts wins at once, even over a
      // larger cluster seen earlier.
      if (clusters[i].chapterLike > kChapterLikeLinks) {
        candidate = i;
        break;
      }
      if (score(clusters[i]) > score(clusters[candidate])) candidate = i;
    }
    chosen = &clusters[candidate];
    if (chosen->links.size() <= 1 && !filter) chosen = nullptr;
  }
  if (chosen) {
    // Site rules can drop the first entry and any entry whose text contains one of the listed
    // texts; kept addresses are resolved against the page once more.
    const QStringList dropTexts = rules.Values(u"drop_entry_text", pageAddress);
    const bool dropFirst = rules.Has(u"drop_first_entry", pageAddress);
    bool first = true;
    for (const chap_rec& r : chosen->links) {
      const bool skip = (first && dropFirst) ||
                        std::any_of(dropTexts.begin(), dropTexts.end(), [&](const QString& d) { return r.text.contains(d); });
      first = false;
      if (skip) continue;
      result.chapters.append({r.order, r.text, ResolveLink(pageAddress, r.address)});
    }
  }
  result.bookTitle = title;
  return result;
}

}  // namespace

ChapterIndexResult ExtractChapterIndex(const QString& pageAddress, const LinkFilter& filter, const QString& html,
                                       ExtractionContext& context) {
  // The first pass skips latest-chapter blocks, so the full list wins when both are present.
  ChapterIndexResult r = ExtractOnce(pageAddress, filter, html, context, true);
  // A page whose only list is the latest chapters still gives that list.
  if (r.chapters.size() <= 1) r = ExtractOnce(pageAddress, filter, html, context, false);
  if (!context.bookTitleFixed) context.bookTitle = r.bookTitle;
  context.bookTitleFixed = false;  // a preset title serves one extraction
  return r;
}

// ---- list pages ------------------------------------------------------------------

ListPage ReadListPage(const QString& pageAddress, const QString& html, ExtractionContext& context,
                      const std::function<QString(const QString&)>& translate) {
  ListPage page;
  const SiteRules& rules = context.Rules();
  const qsizetype length = html.size();
  // A list_page rule gives a start marker, an entry separator and an optional end marker. The text
  // between the markers is split at the separator and the part before the first separator is
  // skipped; when the separator is empty, the text is taken whole.
  if (const auto marked = rules.Matching(u"list_page", pageAddress); !marked.isEmpty() && marked.front()->values.size() >= 2) {
    const SiteRule* r = marked.front();
    const qsizetype start = html.indexOf(r->values[0]);
    if (start < 0) return page;
    qsizetype end = r->values.size() > 2 && !r->values[2].isEmpty() ? html.indexOf(r->values[2], start) : -1;
    if (end < 0) end = length;
    const QString body = html.mid(start + r->values[0].size(), end - start - r->values[0].size());
    const QString entry = r->values[1];
    const QStringList pieces = entry.isEmpty() ? QStringList{body} : body.split(entry);
    for (qsizetype k = entry.isEmpty() ? 0 : 1; k < pieces.size() && page.items.size() < kMaxListItems; ++k) {
      THtmlParser p(pieces[k]);
      HtmlElement e;
      ListPageItem item;
      bool inLink = false;
      QString href;
      while (p.NextToken(e)) {
        if (e.TagId == kTagA) {
          inLink = !e.Closing;
          if (inLink) href = AttrValue(e, u"href");
          continue;
        }
        if (e.TagId != kTagText) continue;
        if (context.progress && !context.progress(start + p.Position(), length)) return page;
        const QString t = DecodeHtmlText(e.Text, false).trimmed();
        if (t.isEmpty()) continue;
        // The first link text in a piece becomes the caption and its link the item's data. Up to
        // four other texts become sub-items, and pieces without a caption are left out.
        if (inLink && item.caption.isEmpty()) {
          item.caption = t;
          item.data = SafeRemoteLink(ResolveLink(pageAddress, href));
        } else if (item.subItems.size() < 4) {
          item.subItems.append(t);
        }
      }
      if (!item.caption.isEmpty()) page.items.append(item);
    }
    return page;
  }

  // The generic ranking table.
  const qsizetype start = html.indexOf(QLatin1String("<tr align"));
  // Without a rule, the table starting at the first row tag with an align attribute is read: row 1
  // gives the columns and later rows give the items.
  if (start < 0) return page;
  THtmlParser p(html.mid(start));
  HtmlElement e;
  int row = 0, cell = 0;
  bool inStrong = false, inLink = false;
  QString cellText, cellLink;
  ListPageItem item;
  // Called at the end of each cell in item rows. Cell 1 gives the caption and other cells give
  // sub-items in order; the first link of cell 1 becomes captionLink and that of cell 2 becomes
  // the item's data.
  auto endCell = [&] {
    const QString t = DecodeHtmlText(cellText, false).trimmed();
    if (row == 1) {
      if (cell > static_cast<int>(page.columns.size())) page.columns.append({t, 100});
    } else if (row > 1) {
      if (cell == 1) item.caption = t;
      else item.subItems.append(t);
      if (cell == 1 && !cellLink.isEmpty()) {
        item.captionLink = SafeRemoteLink(ResolveLink(pageAddress, cellLink));
      }
      if (cell == 2 && !cellLink.isEmpty()) {
        item.data = SafeRemoteLink(ResolveLink(pageAddress, cellLink));
      }
    }
    cellText.clear();
    cellLink.clear();
  };
  // Reading stops at kMaxListItems items or at the first closing table tag.
  while (p.NextToken(e) && page.items.size() < kMaxListItems) {
    if (e.TagId == kTagText) {
      if (context.progress && !context.progress(start + p.Position(), length)) break;
      if (row == 1) {
        // A header cell takes its caption from its first <strong> text, translated when a
        // translator is given.
        if (inStrong) {
          const QString t = DecodeHtmlText(e.Text, false).trimmed();
          if (!page.columns.isEmpty() && page.columns.back().caption.isEmpty())
            page.columns.back().caption = translate ? translate(t) : t;
        }
      } else if (cell > 0) {
        cellText += e.Text;
      }
      continue;
    }
    // Each opening row resets the cell count and the item; an item row is kept at its closing tag
    // only if it got a caption.
    if (e.TagId == kTagTr) {
      if (!e.Closing) {
        ++row;
        cell = 0;
        item = {};
      } else if (row > 1 && !item.caption.isEmpty()) {
        page.items.append(item);
      }
    } else if (e.TagId == kTagTd || e.TagId == 100 /* th */) {
      if (!e.Closing) {
        ++cell;
        if (row == 1) {
          bool ok = false;
          const int width = AttrValue(e, u"width").toInt(&ok);
          // Header widths come from the width attribute, capped at 2000; a missing, unparsable or
          // non-positive width becomes 100.
          page.columns.append({QString(), ok && width > 0 ? std::min(width, 2000) : 100});
        }
      } else if (row > 1) {
        endCell();
      }
    } else if (e.TagId == 94 /* strong */) {
      inStrong = !e.Closing;
    } else if (e.TagId == kTagA) {
      inLink = !e.Closing;
      // Only the first link in a cell is kept.
      if (inLink && cellLink.isEmpty()) cellLink = AttrValue(e, u"href");
    } else if (e.TagId == kTagTable && e.Closing) {
      break;
    }
  }
  (void)inLink;
  return page;
}

QList<BlogEntry> ReadBlogSpace(const QString& pageAddress, const QString& html, const SiteRules& rules) {
  QList<BlogEntry> entries;
  // A blog_space rule gives a start marker, an entry marker and an optional end marker, and the
  // first two must not be empty. Each piece after an entry marker is one entry, with the marker
  // put back in front.
  const auto matching = rules.Matching(u"blog_space", pageAddress);
  if (matching.isEmpty() || matching.front()->values.size() < 2) return entries;
  const SiteRule* r = matching.front();
  const QString& startMarker = r->values[0];
  const QString& entryMarker = r->values[1];
  if (startMarker.isEmpty() || entryMarker.isEmpty()) return entries;
  const qsizetype start = html.indexOf(startMarker);
  if (start < 0) return entries;
  qsizetype end = r->values.size() > 2 && !r->values[2].isEmpty() ? html.indexOf(r->values[2], start) : -1;
  if (end < 0) end = html.size();
  const QString body = html.mid(start + startMarker.size(), end - start - startMarker.size());
  const QStringList pieces = body.split(entryMarker);
  // The entries are read as they stand: nothing a piece refers to is
  // fetched, and no site rule cuts into it.
  static const SiteRules kNoRules;
  QSet<QString> seen;
  for (qsizetype k = 1; k < pieces.size() && entries.size() < kMaxBlogEntries; ++k) {
    const QString piece = entryMarker + pieces[k];
    BlogEntry entry;
    THtmlParser p(piece);
    HtmlElement e;
    int headingDepth = 0;
    bool inLink = false;
    QString href, linkText, firstHref, firstText;
    while (p.NextToken(e)) {
      // Heading depth counts open h1–h6 tags and never drops below zero, so a link inside any
      // heading becomes the entry's title.
      if (e.TagId >= kTagH1 && e.TagId <= kTagH6) {
        headingDepth = std::max(0, headingDepth + (e.Closing ? -1 : 1));
        continue;
      }
      if (e.TagId == kTagA) {
        if (!e.Closing) {
          inLink = true;
          href = AttrValue(e, u"href");
          linkText.clear();
        } else if (inLink) {
          inLink = false;
          const QString address = SafeRemoteLink(ResolveLink(pageAddress, Unquote(href)));
          const QString text = linkText.simplified();
          // Links without text, links that resolve to an empty address and links carrying a
          // fragment are ignored.
          if (text.isEmpty() || address.isEmpty() || address.contains(QLatin1Char('#'))) continue;
          if (headingDepth > 0) {
            entry.title = text;
            entry.address = address;
            break;
          }
          // Without a link inside a heading, the first usable link supplies the title and the
          // address.
          if (firstHref.isEmpty()) firstHref = address, firstText = text;
        }
        continue;
      }
      if (e.TagId == kTagText && inLink) linkText += DecodeHtmlText(e.Text, false);
    }
    if (entry.address.isEmpty()) entry.title = firstText, entry.address = firstHref;
    // The piece's text is extracted as a page with no site rules, a fixed title and a fetch that
    // never returns a page, so nothing outside the piece is read.
    ExtractionContext ctx;
    ctx.rules = &kNoRules;
    ctx.bookTitleFixed = true;
    ctx.fetch = [](const QString&, const QString&) -> std::optional<FetchedPage> { return std::nullopt; };
    ChapterOutput out;
    QString none;
    const QString at = entry.address.isEmpty() ? pageAddress : entry.address;
    ExtractChapterText(ChapterMode::Page, at, none, QStringLiteral("<html><body>") + piece + QStringLiteral("</body></html>"),
                       out, ctx);
    entry.lines = out.lines;
    // An entry missing a title takes up to 40 characters of its first nonblank text line.
    if (entry.title.isEmpty())
      for (const ChapterLine& l : entry.lines)
        if (l.kind == kLineText && !l.text.trimmed().isEmpty()) {
          entry.title = l.text.trimmed().left(40);
          break;
        }
    // Without any link, the address is made unique from the piece's number, such as "#entry3" for
    // piece 3. Entries without a title, or with an address already seen, are dropped.
    if (entry.address.isEmpty()) entry.address = pageAddress + QStringLiteral("#entry%1").arg(k);
    if (entry.title.isEmpty() || seen.contains(entry.address)) continue;
    seen.insert(entry.address);
    entries.append(std::move(entry));
  }
  return entries;
}

}  // namespace pelko
