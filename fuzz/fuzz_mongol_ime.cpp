// The Mongolian input method's files from outside bytes: the word list (in
// its plain and stored forms) and the transliteration table.
#include "fuzz/FuzzUtil.h"
#include "social/mongol/MongolIme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  pelko::MongolWordList words;
  words.LoadText(bytes);
  pelko::MongolInput input(&words);
  const auto parts = pelko::fuzz::SplitParts(bytes, 2);
  input.Start(QString::fromUtf8(parts.value(0).left(32)));
  while (input.NextPage()) {
  }
  for (int n = 0; n <= 10; ++n)
    if (auto w = input.Choose(n); w && n > input.Visible().size()) __builtin_trap();
  pelko::TransliterationTable table;
  table.Load(bytes);
  for (const auto& item : input.Visible()) (void)pelko::Transliterate(item.word, table);
  (void)words.Load(bytes);
  return 0;
}
