#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace pelko {

class ebook;
class TSegment;

// One display line that holds the keyword.
struct SearchHit {
  int item = -1;      // index of the text item in the book
  int line = 0;       // display line inside that item
  int position = 1;   // 1-based character position of the first occurrence
  int page = 1;       // 1-based page number
  QString snippet;    // up to 32 characters of the line from the keyword on
};

struct SearchResult {
  QString keyword;
  QVector<SearchHit> hits;
  bool truncated = false;  // the limit stopped the walk
};

// The hit list keeps at most this many lines.
inline constexpr int kMaxSearchHits = 512;

// Finds every display line that contains the keyword (case-sensitive, exact
// substring, first occurrence per line), in book order.  Picture items
// count one page each.  Safe while a worker appends to the book: each item
// is searched under its own lock.
SearchResult SearchBook(const ebook& book, const QString& keyword, int limit = kMaxSearchHits);

// The list entry of a hit: "[第%d页]" (translated) and the snippet.
QString SearchHitEntry(const SearchHit& hit);
// The status line: "找到 %d 个结果" (translated).
QString SearchStatus(const SearchResult& result);

// Where the reader goes for a hit: the 1-based page to pass to Gotopage and
// the selection to set in the hit's own item (which need not be the item of
// the first page of the spread).
struct HitSelection {
  int page = 1;
  std::shared_ptr<TSegment> segment;
  int line = 0, firstChar = 0, lastChar = 0;  // 0-based, end exclusive
};
HitSelection SelectionForHit(const ebook& book, const SearchHit& hit, int keywordLength);
// Sets the book's selection to the hit (drawn white on blue by the renderer).
void ApplyHitSelection(ebook& book, const HitSelection& s);

}  // namespace pelko
