#pragma once
#include <QObject>
#include <QString>

#include <functional>

namespace pelko {

// The local proxy switch: whether this program's connections go through the
// proxy on the local machine.  It changes only this program's sessions (not
// the desktop's settings) and only flips when the change took.

// True when the environment names no proxy (http_proxy, https_proxy, all_proxy).
bool SystemUsesDirectConnection();
// The proxy of this program's later sessions; empty means a direct connection.
bool SetConnectionProxy(const QString& proxy);

// The loopback proxy the switch turns on ("http://127.0.0.1:8087" unless set).
QString LocalProxyAddress();
void SetLocalProxyAddress(const QString& address);

// Initial state: on unless the connection is direct.
void InitLocalProxySwitch();
bool LocalProxyOn();
// Sets the switch; false (and no change) when the proxy could not be set.
// Observers learn the new state, so other instances can be told it.
bool SetLocalProxy(bool on);
// Flips the switch; returns the state afterwards.
bool ToggleLocalProxy();
void SetLocalProxyObserver(std::function<void(bool on)> observer);

// Tells every window that shows the switch that it changed (by a key, a
// click or another instance).  Lives on the thread that first asks for it.
class LocalProxySignal : public QObject {
  Q_OBJECT
 signals:
  void Changed(bool on);
};
LocalProxySignal& LocalProxyNotifier();

}  // namespace pelko
