/*
 * Implements TestUtil.h's helpers: files in a temporary folder, paths under the test-data root,
 * and a condition wait that keeps Qt events running.
 */
#include "tests/common/TestUtil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace pelko::test {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

QString TestData(const QString& relative) { return QStringLiteral(PELKO_TEST_DATA "/") + relative; }

bool WaitFor(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    // done() is tried before the deadline is looked at, so even ms 0 checks the condition once.
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

}  // namespace pelko::test
