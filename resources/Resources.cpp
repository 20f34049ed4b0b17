/*
 * Reads a file from the Qt resource system under the :/pelko/ prefix, giving empty on failure.
 */
#include "resources/Resources.h"

#include <QFile>

namespace pelko {

QByteArray ReadResource(const QString& name) {
  QFile f(QStringLiteral(":/pelko/") + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace pelko
