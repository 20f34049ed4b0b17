/*
 * Keeps a program-wide switch that routes this program's connections through a loopback proxy. The
 * flag is atomic, while the proxy address and one observer callback share a mutex. SetLocalProxy
 * first applies the proxy through CurlSession. Only on success does it store the new state, call
 * the observer and emit the Qt signal. InitLocalProxySwitch seeds the flag from the proxy
 * environment variables; until it runs, the flag reads off.
 */
#include "web/LocalProxy.h"

#include <QtGlobal>

#include <atomic>
#include <mutex>

#include "platform/CurlSession.h"

namespace pelko {
namespace {

std::atomic<bool> g_on{false};
std::mutex g_mutex;  // guards the address and the observer

QString& Address() {
  static QString a = QStringLiteral("http://127.0.0.1:8087");
  return a;
}
std::function<void(bool)>& Observer() {
  static std::function<void(bool)> o;
  return o;
}

}  // namespace

// Both spellings are checked, and any non-empty variable counts as a proxy.
bool SystemUsesDirectConnection() {
  for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    if (!qEnvironmentVariableIsEmpty(v)) return false;
  return true;
}

bool SetConnectionProxy(const QString& proxy) {
  // CurlSession receives "direct" rather than an empty string.
  return CurlSession::SetProgramProxy(proxy.isEmpty() ? QStringLiteral("direct") : proxy);
}

QString LocalProxyAddress() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Address();
}

void SetLocalProxyAddress(const QString& address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Address() = address;
}

void InitLocalProxySwitch() { g_on.store(!SystemUsesDirectConnection()); }

bool LocalProxyOn() { return g_on.load(); }

bool SetLocalProxy(bool on) {
  if (!SetConnectionProxy(on ? LocalProxyAddress() : QString())) return false;
  g_on.store(on);
  // The observer is copied under the lock and called after release, so a callback that calls
  // SetLocalProxyObserver or LocalProxyAddress cannot block on the non-recursive mutex.
  std::function<void(bool)> observer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    observer = Observer();
  }
  if (observer) observer(on);
  emit LocalProxyNotifier().Changed(on);
  return true;
}

bool ToggleLocalProxy() {
  // A failed change leaves the flag untouched, so the second read reports the real state rather
  // than the requested one.
  SetLocalProxy(!LocalProxyOn());
  return LocalProxyOn();
}

LocalProxySignal& LocalProxyNotifier() {
  static LocalProxySignal notifier;
  return notifier;
}

void SetLocalProxyObserver(std::function<void(bool)> observer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Observer() = std::move(observer);
}

}  // namespace pelko
