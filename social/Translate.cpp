/*
 * Holds the interface language as one process-wide atomic index; the setter ignores indices
 * outside 0–5.
 */
#include "social/Translate.h"

#include <atomic>

namespace pelko {

namespace {
std::atomic<int> g_language{0};
}

int LanguageIndex() { return g_language.load(std::memory_order_relaxed); }

void SetLanguageIndex(int index) {
  if (index >= 0 && index <= 5) g_language.store(index, std::memory_order_relaxed);
}

QString Translate(const QString& key) { return key; }

}  // namespace pelko
