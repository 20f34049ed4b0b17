#pragma once
#include <QString>

namespace pelko {

class UserPrompt;

// The first start (no settings file yet) offers a launcher named after the
// program: on the desktop when the user has a desktop folder, else among
// the user's applications.  Nothing is written unless the user agrees; true
// when a launcher was made.
bool OfferDesktopShortcut(UserPrompt& prompt, const QString& executable, const QString& desktopFolder,
                          const QString& applicationsFolder);

}  // namespace pelko
