// The book container: the header check and every entry read, both as a
// ".plk" book file and as an executable e-book (ELF/PE image size first).
#include <QBuffer>

#include "core/Container.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".plk"));
  for (auto kind : {pelko::ContainerKind::BookFile, pelko::ContainerKind::Executable}) {
    int version = 0;
    pelko::CheckContainer(path, &version, kind);
    const auto header = pelko::ReadContainerHeader(path, kind);
    if (!header) continue;
    for (const pelko::ContainerEntry& e : header->entries) {
      // A name is looked up as its first entry (a later one of the same
      // name, which no writer makes, is never read).
      const int found = header->Find(e.name);
      if (found < 0) __builtin_trap();
      pelko::EntryPosition(path, e.name, kind);
      QBuffer sink;
      sink.open(QIODevice::ReadWrite);
      if (pelko::ReadEntry(path, e.name, sink, kind) && sink.size() != qint64(header->entries[found].size))
        __builtin_trap();
    }
  }
  return 0;
}
