// A local dictionary from outside bytes.  The input is the index in its
// plain form (scrambled here, as the files are stored, so the fuzzer works
// on the structure); the same bytes are the entries file, so index offsets
// point into data the fuzzer controls.  Every headword's definition is read.
#include <QDir>
#include <QFile>

#include "fuzz/FuzzUtil.h"
#include "social/dict/ByteScrambler.h"
#include "social/dict/Dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray plain = pelko::fuzz::Bytes(data, size);
  QByteArray index = plain;
  pelko::ScrambleBytes(index, pelko::kDictionaryKey);
  const QString folder = pelko::fuzz::TempFolder();
  for (const auto& [name, bytes] : {std::pair{"fuzz.index", index}, std::pair{"fuzz.dic", plain}}) {
    QFile f(QDir(folder).filePath(QLatin1String(name)));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 0;
  }
  auto dict = pelko::LocalDictionary::Load(QDir(folder).filePath(QStringLiteral("fuzz.dic")));
  if (!dict) return 0;
  if (dict->EntryCount() > int(size)) __builtin_trap();
  const QStringList words = dict->Headwords();
  for (int i = 0; i < words.size() && i < 64; ++i)
    if (auto def = dict->Definition(words[i]); def && def->size() * 2 > qsizetype(size)) __builtin_trap();
  pelko::DictionaryShelf shelf;
  shelf.Add(std::move(*dict));
  if (!words.isEmpty()) (void)shelf.Lookup(shelf.Titles().value(0), words[0] + QStringLiteral("\u0F0B\u0F40\u0F72"));
  return 0;
}
