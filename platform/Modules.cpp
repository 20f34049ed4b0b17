/*
 * Finds, opens and caches shared modules by name and hands out their symbols; each module is
 * opened at most once per process under a lock, and a failed open is cached as a null handle.
 */
#include "platform/Modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <mutex>

namespace pelko {

namespace {

QString ProgramFolder() {
  char buf[4096];
  // readlink does not end the text with a zero byte, so the returned length n bounds the string.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return QFileInfo(QString::fromLocal8Bit(buf, n)).absolutePath();
}

void* Open(const char* module) {
  const QString file = QStringLiteral("lib%1.so").arg(QString::fromLatin1(module));
  QStringList folders;
  const QString program = ProgramFolder();
  if (!program.isEmpty()) folders << program << program + QStringLiteral("/../lib/pelko");
#ifdef PELKO_MODULE_DIR
  folders << QStringLiteral(PELKO_MODULE_DIR);
#endif
  for (const QString& folder : folders) {
    const QString path = folder + QLatin1Char('/') + file;
    if (!QFileInfo(path).isFile()) continue;
    // RTLD_NOW resolves every symbol at open, so a module with undefined symbols fails here rather
    // than at a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    if (void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}

}  // namespace

void* ModuleSymbol(const char* module, const char* symbol) {
  static std::mutex mutex;
  static QHash<QByteArray, void*> handles;
  std::lock_guard lock(mutex);
  const QByteArray key(module);
  auto it = handles.find(key);
  // A module that failed once is not looked for again.
  if (it == handles.end()) it = handles.insert(key, Open(module));
  return it.value() ? dlsym(it.value(), symbol) : nullptr;
}

}  // namespace pelko
