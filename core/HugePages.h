#pragma once
#include <QtGlobal>

#include <sys/mman.h>

#include <cstdint>

namespace pelko {

// A big book's lines are tens of megabytes written once, front to back, and
// faulting that memory in 4 KiB at a time costs about as much as breaking
// the lines.  When a growing buffer of that size has just moved (its
// allocation grew), it asks for huge pages, so that the rest of it is
// faulted in 2 MiB at a time where the system grants them on request.  The
// request covers the buffer's whole pages: a big allocation is a mapping of
// its own, and marking all of it keeps the mapping whole, so that it can
// still grow in place.  Elsewhere the request changes nothing.
template <typename C>
void PreferHugePagesAfterGrowth(const C& c, const void* before) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kPage = 4096;
  constexpr qsizetype kBig = qsizetype(2) << 20;
  const void* data = c.constData();
  const qsizetype bytes = c.capacity() * qsizetype(sizeof(*c.constData()));
  if (data == before || bytes < kBig) return;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = at & ~(kPage - 1);
  const std::uintptr_t to = (at + std::uintptr_t(bytes) + sizeof(*c.constData()) + kPage - 1) & ~(kPage - 1);
  madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)c;
  (void)before;
#endif
}

}  // namespace pelko
