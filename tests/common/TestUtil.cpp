#include "tests/common/TestUtil.h"

#include <QFile>

namespace pelko::test {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

QString TestData(const QString& relative) { return QStringLiteral(PELKO_TEST_DATA "/") + relative; }

}  // namespace pelko::test
