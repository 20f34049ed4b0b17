/*
 * Measures resident memory from /proc/self/statm and compares it with a process-wide baseline kept
 * in an atomic, where -1 means no baseline.
 */
#include "web/MemoryTest.h"

#include <QFile>

#include <atomic>
#include <unistd.h>

namespace pelko {
namespace {

std::atomic<qint64> g_baseline{-1};

}  // namespace

qint64 WorkingSetBytes() {
  // statm: total and resident sizes in pages.
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = f.read(256).split(' ');
  if (fields.size() < 2) return -1;
  bool ok = false;
  // The second field is resident pages; for example, 1000 pages of 4096 bytes give 4,096,000
  // bytes.
  const qint64 pages = fields[1].trimmed().toLongLong(&ok);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (!ok || pages < 0 || pageSize <= 0) return -1;
  return pages * pageSize;
}

void TakeMemoryBaseline() { g_baseline = WorkingSetBytes(); }

qint64 MemoryBaseline() { return g_baseline; }

bool MemoryGrewTooMuch(qint64 limit, qint64 workingSet) {
  const qint64 base = g_baseline;
  if (limit <= 0 || workingSet < 0 || base < 0) return false;
  return workingSet - base > limit;
}

}  // namespace pelko
