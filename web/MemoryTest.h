#pragma once
#include <QtGlobal>

namespace pelko {

// The memory test of web downloads: a download of pictures or single pages
// stops when the process has grown too much since the memory baseline, which
// is taken when a web download starts and whenever a book is loaded.

// The process's resident memory in bytes; -1 when it cannot be read.
qint64 WorkingSetBytes();

// Takes the baseline (process-wide: there is one current book).
void TakeMemoryBaseline();
qint64 MemoryBaseline();  // -1 before the first baseline

// Whether workingSet exceeds the baseline by more than limit bytes.  A
// limit of 0 or less, an unknown working set or no baseline never stops.
bool MemoryGrewTooMuch(qint64 limit, qint64 workingSet);

// Pictures are held decoded, about ten times their size on the wire.
inline constexpr qint64 kDefaultDownloadMemoryLimitMb = 200;

}  // namespace pelko
