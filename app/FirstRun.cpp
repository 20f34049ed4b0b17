/*
 * Asks once whether to make a launcher. It writes the launcher to the desktop folder if that is an
 * existing directory, otherwise to the applications folder, which is created if missing.
 */
#include "app/FirstRun.h"

#include <QDir>
#include <QFileInfo>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "platform/DesktopIntegration.h"

namespace pelko {

bool OfferDesktopShortcut(UserPrompt& prompt, const QString& executable, const QString& desktopFolder,
                          const QString& applicationsFolder) {
  if (executable.isEmpty()) return false;
  if (!prompt.Ask(Translate("你可能第一次使用澄鉴读书，要创建桌面快捷方式？"))) return false;
  const QString name = Translate("澄鉴读书");
  if (!desktopFolder.isEmpty() && QFileInfo(desktopFolder).isDir())
    return CreateDesktopShortcut(executable, name, desktopFolder);
  // Returns false when the applications folder is empty or cannot be created.
  if (applicationsFolder.isEmpty() || !QDir().mkpath(applicationsFolder)) return false;
  return CreateDesktopShortcut(executable, name, applicationsFolder);
}

}  // namespace pelko
