/*
 * Searches a book's items in order for display lines holding a keyword and turns each hit into a
 * list entry, a status line and a selection the reader can apply. SearchBook gives each hit a page
 * from a running count of the pages before its item, as if every item starts on a fresh page of
 * linesPerPage lines. SelectionForHit keeps the hit's own segment, and ApplyHitSelection writes it
 * into the book's selection.
 */
#include "view/BookSearch.h"

#include "base/Translate.h"
#include "core/Ebook.h"

namespace pelko {

namespace {

// QString::replace swaps every "%d" in the translated text, not just the first.
QString WithNumber(const char* key, int n) {
  return Translate(key).replace(QLatin1String("%d"), QString::number(n));
}

}  // namespace

SearchResult SearchBook(const ebook& book, const QString& keyword, int limit) {
  SearchResult r;
  r.keyword = keyword;
  if (keyword.isEmpty() || limit <= 0) return r;
  // Floored at 1, so the page divisions below never divide by zero.
  const int L = std::max(1, book.linesPerPage.load());
  const auto items = book.Items();
  int pagesBefore = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item->IsPicture()) {
      pagesBefore += 1;
      continue;
    }
    auto& seg = static_cast<TSegment&>(*item);
    int lines = 0;
    {
      // The lock is held only while this item's lines are read; it is released before the next
      // item.
      auto locked = seg.Lock();
      const LineStore& strings = locked->strings;
      lines = int(strings.size());
      for (int k = 0; k < lines; ++k) {
        const qsizetype at = strings[k].indexOf(keyword);
        if (at < 0) continue;
        // The limit is checked only once another match exists, so exactly `limit` hits leaves
        // truncated false.
        if (r.hits.size() >= limit) {
          r.truncated = true;
          return r;
        }
        SearchHit hit;
        hit.item = int(i);
        hit.line = k;
        hit.position = int(at) + 1;
        hit.page = k / L + pagesBefore + 1;
        hit.snippet = strings[k].mid(at, 32).toString();
        r.hits.append(hit);
      }
    }
    // Rounds up and never counts less than one page: 61 lines at L = 30 take 3 pages, and an empty
    // segment takes 1.
    pagesBefore += std::max(1, (lines + L - 1) / L);
  }
  return r;
}

QString SearchHitEntry(const SearchHit& hit) { return WithNumber("[第%d页]", hit.page) + hit.snippet; }

QString SearchStatus(const SearchResult& result) { return WithNumber("找到 %d 个结果", int(result.hits.size())); }

HitSelection SelectionForHit(const ebook& book, const SearchHit& hit, int keywordLength) {
  HitSelection s;
  s.page = hit.page;
  s.segment = book.TextItem(hit.item);
  s.line = hit.line;
  // The stored position is 1-based; the selection is 0-based with an exclusive end.
  s.firstChar = std::max(0, hit.position - 1);
  s.lastChar = s.firstChar + std::max(0, keywordLength);
  return s;
}

void ApplyHitSelection(ebook& book, const HitSelection& s) {
  if (!s.segment || s.line < 0 || s.line >= s.segment->Count()) return;
  ebook::Selection sel;
  sel.active = s.lastChar > s.firstChar;
  sel.firstLine = sel.lastLine = s.line;
  sel.firstChar = s.firstChar;
  sel.lastChar = s.lastChar;
  sel.segment = s.segment;
  book.selection = sel;
}

}  // namespace pelko
