/*
 * Chooses the project server host from the setting, else the PELKO_SERVER variable, else a local
 * default.
 */
#include "view/AppState.h"

namespace pelko {

QString ProjectServerHost(const AppState& state) {
  const QString set = state.settings.Value(QStringLiteral("project_server")).trimmed();
  if (!set.isEmpty()) return set;
  const QString env = qEnvironmentVariable("PELKO_SERVER").trimmed();
  return env.isEmpty() ? QStringLiteral("127.0.0.1:8080") : env;
}

}  // namespace pelko
