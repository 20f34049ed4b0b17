#pragma once
#include <QString>

namespace pelko::chat {

// The name a reader has on the chat until a member log-in: a short hash of
// the machine id (never the id itself), else the host name, else "noname";
// at most 19 characters.  `machineIdFile` is for tests.
QString MachineIdentity(const QString& machineIdFile = QStringLiteral("/etc/machine-id"));

}  // namespace pelko::chat
