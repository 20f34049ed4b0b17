#include "social/chat/MachineIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>

#include "social/chat/ChatProtocol.h"

namespace pelko::chat {

QString MachineIdentity(const QString& machineIdFile) {
  QFile f(machineIdFile);
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray id = f.read(4096).trimmed();
    if (!id.isEmpty()) {
      // Salted, so that the name says nothing another program could match
      // against the raw id.
      const QByteArray h =
          QCryptographicHash::hash("pelko-chat\n" + id, QCryptographicHash::Sha256).toHex().left(16);
      return QStringLiteral("pk") + QString::fromLatin1(h);
    }
  }
  const QString host = FitName(QSysInfo::machineHostName());
  return host.isEmpty() ? QStringLiteral("noname") : host;
}

}  // namespace pelko::chat
