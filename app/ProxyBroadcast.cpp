#include "app/ProxyBroadcast.h"

#include <QPointer>

#include "platform/InstanceBroadcast.h"
#include "web/LocalProxy.h"

namespace pelko {
namespace {
bool g_followingPeer = false;  // window thread only
}  // namespace

void LinkLocalProxyToPeers(InstanceBroadcast* broadcast) {
  QPointer<InstanceBroadcast> b(broadcast);
  SetLocalProxyObserver([b](bool on) {
    if (b && !g_followingPeer) b->Send(QString::fromLatin1(kProxyChangedNotice), on ? "1" : "0");
  });
  QObject::connect(broadcast, &InstanceBroadcast::Received, broadcast, [](const QString& name, const QString& value) {
    if (name != QLatin1String(kProxyChangedNotice) || (value != "1" && value != "0")) return;
    // The peer says where its switch stands now; following that (rather
    // than flipping ours) keeps instances that disagreed from staying apart.
    const bool on = value == QLatin1String("1");
    if (on == LocalProxyOn()) return;
    g_followingPeer = true;
    SetLocalProxy(on);
    g_followingPeer = false;
  });
}

void UnlinkLocalProxyFromPeers() { SetLocalProxyObserver({}); }

}  // namespace pelko
