#include "platform/Keyring.h"

#include <atomic>

#include "platform/Modules.h"

namespace pelko {

namespace {

// Where the keyring module cannot be loaded: no keyring, so secrets go to
// the owner-only file.
class NoKeyring : public Keyring {
 public:
  bool Available() override { return false; }
  std::optional<QByteArray> Load(const QString&) override { return std::nullopt; }
  bool Store(const QString&, const QByteArray&) override { return false; }
  bool Clear(const QString&) override { return false; }
};

std::atomic<Keyring*> g_override{nullptr};

}  // namespace

Keyring& CurrentKeyring() {
  if (Keyring* k = g_override.load()) return *k;
  static Keyring* const desktop = [] {
    using Entry = Keyring* (*)();
    auto entry = reinterpret_cast<Entry>(ModuleSymbol("pelko_keyring", "pelko_module_keyring"));
    static NoKeyring none;
    return entry ? entry() : &none;
  }();
  return *desktop;
}

void SetKeyring(Keyring* keyring) { g_override.store(keyring); }

}  // namespace pelko
