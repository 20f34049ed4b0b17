// The ZIP reader: central directory, member names, and inflation of every
// member under a small size cap (a bomb must stop at the cap).
#include "core/formats/ZipFile.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  pelko::TZipFile zip;
  zip.SetMaxEntrySize(qint64(1) << 20);
  if (!zip.LoadBytes(pelko::fuzz::Bytes(data, size))) return 0;
  for (int i = 0; i < zip.Count() && i < 256; ++i) {
    zip.IndexOf(zip.Name(i));
    const QString base = pelko::SafeMemberBaseName(zip.Entry(i).name);
    // A name from the archive never leaves the folder it is written to.
    if (base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')) || base == QLatin1String(".."))
      __builtin_trap();
    QByteArray bytes;
    if (zip.Data(i, bytes) && bytes.size() > (qint64(1) << 20)) __builtin_trap();
  }
  return 0;
}
