/*
 * Stores every line's end as a cumulative offset into one text buffer, so a line spans from the
 * previous end to its own. Range replacement rewrites the text between two line starts and moves
 * every later end by the change in length. Single-line replace and insert wrap the line in a
 * one-line store and go through the range replace.
 */
#include "core/LineStore.h"

#include <algorithm>

#include "core/HugePages.h"

namespace pelko {

QStringList LineStore::toStringList() const {
  QStringList out;
  out.reserve(size());
  for (qsizetype i = 0; i < size(); ++i) out.append(String(i));
  return out;
}

// No exact reserve() when appending: it would turn the containers' growth
// by doubling into a reallocation per call, quadratic over a long book.
void LineStore::append(const QStringList& lines) {
  for (const QString& l : lines) append(QStringView(l));
}

void LineStore::append(const LineStore& lines) {
  // Appending a store to itself would loop over an offset list it is growing, so a copy is
  // appended instead.
  if (&lines == this) {
    const LineStore copy = lines;
    append(copy);
    return;
  }
  // The old buffer addresses tell PreferHugePagesAfterGrowth whether appending moved the buffers.
  const void* text = text_.constData();
  const void* ends = ends_.constData();
  const qsizetype base = text_.size();
  text_.append(lines.text_);
  for (qsizetype e : lines.ends_) ends_.append(base + e);
  PreferHugePagesAfterGrowth(text_, text);
  PreferHugePagesAfterGrowth(ends_, ends);
}

void LineStore::replace(qsizetype from, qsizetype count, const LineStore& lines) {
  if (&lines == this) {
    const LineStore copy = lines;
    replace(from, count, copy);
    return;
  }
  from = std::clamp<qsizetype>(from, 0, size());
  count = std::clamp<qsizetype>(count, 0, size() - from);
  const qsizetype a = Start(from);
  const qsizetype b = Start(from + count);
  // For example, if the old lines held 10 characters and the new ones hold 4, then shift is -6 and
  // each later end drops by 6.
  const qsizetype shift = lines.text_.size() - (b - a);
  text_.replace(a, b - a, lines.text_);
  // Later ends are shifted before the removal, while their indexes still start at from + count.
  for (qsizetype i = from + count; i < ends_.size(); ++i) ends_[i] += shift;
  ends_.remove(from, count);
  // The new ends are the inserted store's own offsets, moved to start at a.
  ends_.insert(from, lines.size(), 0);
  for (qsizetype i = 0; i < lines.size(); ++i) ends_[from + i] = a + lines.ends_[i];
}

void LineStore::replace(qsizetype i, QStringView line) {
  if (i < 0 || i >= size()) return;
  LineStore one;
  one.append(line);
  replace(i, 1, one);
}

void LineStore::insert(qsizetype i, QStringView line) {
  LineStore one;
  one.append(line);
  replace(i, 0, one);
}

void LineStore::resize(qsizetype n) {
  n = std::max<qsizetype>(0, n);
  if (n < size()) {
    text_.truncate(Start(n));
    ends_.resize(n);
  } else {
    while (ends_.size() < n) ends_.append(text_.size());
  }
}

LineStore LineStore::mid(qsizetype from, qsizetype count) const {
  from = std::clamp<qsizetype>(from, 0, size());
  // A negative count takes every line to the end.
  if (count < 0 || count > size() - from) count = size() - from;
  LineStore out;
  const qsizetype a = Start(from);
  const qsizetype b = Start(from + count);
  out.text_ = text_.mid(a, b - a);
  out.ends_.reserve(count);
  for (qsizetype i = from; i < from + count; ++i) out.ends_.append(ends_[i] - a);
  return out;
}

}  // namespace pelko
