// Notices between the running instances of one user: two brokers in one
// process, a socket left by a dead instance, and the local proxy switch
// followed across instances without echo.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/ProxyBroadcast.h"
#include "platform/InstanceBroadcast.h"
#include "tests/common/TestUtil.h"
#include "web/LocalProxy.h"

namespace pelko {
namespace {

// A socket file nobody listens on, as a killed instance leaves it, made to
// look old.
QString DeadSocket(const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray p = QFile::encodeName(path);
  std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  const timespec old[2] = {{1, 0}, {1, 0}};
  ::utimensat(AT_FDCWD, p.constData(), old, AT_SYMLINK_NOFOLLOW);
  return path;
}

TEST(InstanceBroadcast, NoticesReachTheOtherInstancesOnly) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("instances");
  InstanceBroadcast a, b;
  ASSERT_TRUE(a.Listen(folder));
  ASSERT_TRUE(b.Listen(folder));
  EXPECT_NE(a.SocketPath(), b.SocketPath());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is the user's alone";
  const QString dead = DeadSocket(folder, "1-dead.sock");
  QSignalSpy toA(&a, &InstanceBroadcast::Received), toB(&b, &InstanceBroadcast::Received);

  EXPECT_EQ(a.Send("pelko_proxy_changed", "1"), 1);
  ASSERT_EQ_EVENTUALLY(toB.size(), 1, 5000);
  EXPECT_EQ(toB[0][0].toString(), "pelko_proxy_changed");
  EXPECT_EQ(toB[0][1].toString(), "1");
  QTest::qWait(100);
  EXPECT_EQ(toA.size(), 0) << "the sender never hears itself";
  EXPECT_FALSE(QFile::exists(dead)) << "a dead instance's socket is cleared away";

  // What a peer must not send is never sent.
  EXPECT_EQ(a.Send("Bad Name", "1"), 0);
  EXPECT_EQ(a.Send("name", "two\nlines"), 0);
  QString name, value;
  EXPECT_FALSE(DecodeNotice("x 1", name, value));  // no line end
  EXPECT_FALSE(DecodeNotice(QByteArray(300, 'a') + " 1\n", name, value));
  EXPECT_TRUE(DecodeNotice("pelko_proxy_changed 0\n", name, value));
  EXPECT_EQ(value, "0");

  // The socket goes with its instance.
  const QString gone = b.SocketPath();
  {
    InstanceBroadcast c;
    ASSERT_TRUE(c.Listen(folder));
    EXPECT_EQ(a.Send("ping", ""), 2);
  }
  EXPECT_EQ(a.Send("ping", ""), 1);
  EXPECT_TRUE(QFile::exists(gone));
}

TEST(InstanceBroadcast, AFolderOthersMayEnterIsRefused) {
  QTemporaryDir dir;
  const QString open = dir.filePath("open");
  ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
  InstanceBroadcast a;
  EXPECT_FALSE(a.Listen(open));
  EXPECT_EQ(a.Send("ping", ""), 0);
  // A link in the folder's place is refused too.
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QFile::link(dir.filePath("private"), link));
  ASSERT_EQ(::mkdir(QFile::encodeName(dir.filePath("private")).constData(), 0700), 0);
  EXPECT_FALSE(a.Listen(link));
}

TEST(InstanceBroadcast, TheProxySwitchFollowsOtherInstancesWithoutEcho) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("instances");
  InstanceBroadcast here, peer;
  ASSERT_TRUE(here.Listen(folder));
  ASSERT_TRUE(peer.Listen(folder));
  LinkLocalProxyToPeers(&here);
  // Unlinked however the test ends: the link is process-wide.
  struct Unlink {
    ~Unlink() { UnlinkLocalProxyFromPeers(); }
  } unlink;
  QSignalSpy atPeer(&peer, &InstanceBroadcast::Received);
  QSignalSpy shown(&LocalProxyNotifier(), &LocalProxySignal::Changed);
  const bool before = LocalProxyOn();

  // The other instance switched: this one follows and tells no one.
  EXPECT_EQ(peer.Send(kProxyChangedNotice, before ? "0" : "1"), 1);
  ASSERT_EQ_EVENTUALLY(LocalProxyOn(), !before, 5000);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0][0].toBool(), !before);
  QTest::qWait(100);
  EXPECT_EQ(atPeer.size(), 0);
  // The same state again changes nothing.
  peer.Send(kProxyChangedNotice, before ? "0" : "1");
  QTest::qWait(100);
  EXPECT_EQ(shown.size(), 1);

  // Switched here (Alt+P, the status panel): the other instance hears it.
  ASSERT_TRUE(SetLocalProxy(before));
  ASSERT_EQ_EVENTUALLY(atPeer.size(), 1, 5000);
  EXPECT_EQ(atPeer[0][1].toString(), before ? "1" : "0");
}

}  // namespace
}  // namespace pelko
