/*
 * Holds one process-wide UI poster under a mutex; PostToUi copies it out, then calls it outside
 * the lock.
 */
#include "base/UserPrompt.h"

#include <mutex>

namespace pelko {

namespace {
std::mutex g_posterMutex;
UiPoster g_poster;
}  // namespace

void SetUiPoster(UiPoster poster) {
  std::lock_guard g(g_posterMutex);
  g_poster = std::move(poster);
}

void PostToUi(std::function<void()> fn) {
  UiPoster poster;
  {
    std::lock_guard g(g_posterMutex);
    poster = g_poster;
  }
  if (poster) poster(std::move(fn));
  else fn();
}

}  // namespace pelko
