// Formats whose readers are not built yet fail cleanly.  Each reader replaces
// its function here with one in a file of its own.
#include "core/formats/Importers.h"

namespace pelko {

bool ImportEpub(ebook&, const QString&, const std::atomic<bool>&, const std::function<void()>&, QString&) {
  return false;
}
QString EpubSampleText(const QString&) { return {}; }

}  // namespace pelko
