#pragma once

namespace pelko {

class InstanceBroadcast;

// The notice that the local proxy was switched (value "1" on, "0" off).
inline constexpr char kProxyChangedNotice[] = "pelko_proxy_changed";

// Ties the local proxy switch to the user's other instances: a switch made
// here is announced to them, and one announced by them is followed here
// without being announced again.  One link per process.
void LinkLocalProxyToPeers(InstanceBroadcast* broadcast);
void UnlinkLocalProxyFromPeers();

}  // namespace pelko
