// The program upgrade: the server's notices, the signed archive, and the
// swap of the program's files with its roll-back.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "core/formats/ZipFile.h"
#include "library/Upgrade.h"

namespace pelko {
namespace {

// A throwaway release key: its public half in the setting's form, and a
// signer with the private half.
struct ReleaseKey {
  // Owns an Ed25519 key pair that is freed with the struct, so the fixture and each local
  // ReleaseKey get their own throwaway pair.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  ReleaseKey() {
    EVP_PKEY* k = nullptr;
    // The key-generation context is freed when the constructor returns, while the key it produced
    // lives on in key.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &k);
    key.reset(k);
  }
  // Exports the raw 32-byte Ed25519 public key and Base64-encodes it; Install and
  // UpgradeRequest::publicKey take the key in this text form.
  QString PublicBase64() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key.get(), raw, &n);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), int(n)).toBase64());
  }
  // Signs the whole buffer in one call; Ed25519 uses no separate digest, hence the null digest
  // argument, and its signatures are 64 bytes, which is why sig is sized before signing.
  QByteArray Sign(const QByteArray& data) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    QByteArray sig(64, '\0');
    size_t n = size_t(sig.size());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    return sig;
  }
};

// Builds an in-memory ZIP archive through TZipFile from name and bytes pairs and returns its
// bytes; a failed save is recorded as a test failure, but whatever the buffer holds is still
// returned.
QByteArray Zip(const std::vector<std::pair<QString, QByteArray>>& members) {
  TZipFile zip;
  for (const auto& [name, bytes] : members) zip.AddEntry(name, bytes, true);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  EXPECT_TRUE(zip.Save(out));
  return out.data();
}

// An unreadable file reads as "<missing>", so comparing it with expected contents fails visibly
// instead of matching an empty file.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The first line of a newbuild body is the build number and the text after the CRLF is the notice;
// the table expects the notice only for 888, the one build above 887, and build 0 for a
// non-numeric or empty first line.
TEST(UpgradeChecks, NewBuildAndVersionAnswers) {
  const struct {
    QByteArray body;
    int build;
    const char* notice;
  } builds[] = {
      {"887", 887, ""},
      {"886\r\nold news", 886, ""},
      {"888\r\n新版本 fixes\r\nmore", 888, "新版本 fixes\r\nmore"},
      {"x\r\ny", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : builds) {
    const NewBuildInfo info = ParseNewBuild(c.body);
    EXPECT_EQ(info.build, c.build) << c.body.constData();
    EXPECT_EQ(info.notice, QString::fromUtf8(c.notice)) << c.body.constData();
  }
  // A trailing newline is accepted, and a non-numeric answer gives 0.
  EXPECT_EQ(ParseVersion("138\n"), 138);
  EXPECT_EQ(ParseVersion("new"), 0);
}

// Only bare file names pass: a parent step, a slash or backslash, a leading dot, a shell script,
// an empty name, a trailing slash, and a ".so." with a non-numeric suffix are all refused.
TEST(UpgradeChecks, OnlyPlainProgramFileNamesAreAllowed) {
  for (const char* ok : {"pelko", "pelko-cli", "libpelko.so.1", "pelko_zh.qm", "notes.txt"})
    EXPECT_TRUE(IsAllowedUpgradeName(ok)) << ok;
  for (const char* bad : {"../x", "x/../pelko", "/usr/bin/pelko", "dir/pelko", ".bashrc", "run.sh", "pelko\\x", "",
                          "lib/", "a.so.x"})
    EXPECT_FALSE(IsAllowedUpgradeName(bad)) << bad;
}

// The counters record each callback the ticker makes, and the online flag decides whether a tick
// may reach the server.
TEST(UpgradeTicker, ChecksOnceOnlineAndNeverAsksTheVersionWhenTurnedOff) {
  struct Counts {
    int version = 0, build = 0, notices = 0, logins = 0, told = 0;
  } n;
  bool online = false;
  // Each call builds a fresh Calls, and its lambdas capture n and online by reference, so both
  // tickers below share the same counters and flag.
  const auto calls = [&] {
    UpgradeTicker::Calls c;
    c.online = [&] { return online; };
    // The comma operator counts the call and then returns version 140.
    c.version = [&] { return ++n.version, 140; };
    c.newBuild = [&] { return ++n.build, NewBuildInfo{888, "notice"}; };
    c.loadNotices = [&] { return ++n.notices, true; };
    c.newerVersion = [&](int v) { n.told = v; };
    c.backgroundLogin = [&] { ++n.logins; };
    return c;
  };
  UpgradeTicker ticker(calls());
  // The check falls on the fifth tick while offline, so it is skipped; it runs at the tenth tick,
  // once online.
  for (int i = 0; i < 5; ++i) ticker.Step(1);  // offline at the fifth tick
  EXPECT_EQ(n.version, 0);
  online = true;
  for (int i = 0; i < 5; ++i) ticker.Step(1);  // online at the tenth
  EXPECT_EQ(n.version, 1);
  EXPECT_EQ(n.told, 140);
  EXPECT_EQ(n.build, 0);  // a newer version is told instead
  EXPECT_EQ(n.notices, 1);
  for (int i = 0; i < 30; ++i) ticker.Step(1);  // the step keeps running
  EXPECT_EQ(n.version, 1);
  EXPECT_EQ(n.logins, 2);

  Counts fresh;
  // n is reset by assignment rather than replaced, because the lambdas still refer to this object.
  n = fresh;
  UpgradeTicker off(calls());
  // With Step(2) the test expects no version question at all, a newBuild query within five steps,
  // and its notice kept for newBuildNotice().
  for (int i = 0; i < 5; ++i) off.Step(2);
  EXPECT_EQ(n.version, 0);
  EXPECT_EQ(n.build, 1);
  EXPECT_EQ(off.newBuildNotice(), "notice");
  // The loop runs up to step 8640, which the comment ties to one day, and by then exactly one more
  // newBuild query has been made.
  for (int i = 5; i < 8640; ++i) off.Step(2);
  EXPECT_EQ(n.build, 2);  // once a day
}

// Each test gets a fresh temporary directory whose program folder holds only "pelko" and
// "libold.so"; the log sits beside that folder, so it never shows up in ExpectUnchanged's listing.
class UpgradeInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + "/program";
    QDir().mkpath(folder_);
    Write(folder_ + "/pelko", "old program");
    Write(folder_ + "/libold.so", "old library");
  }
  // Nothing but the files as they were (and the log).
  void ExpectUnchanged() {
    EXPECT_EQ(Read(folder_ + "/pelko"), "old program");
    EXPECT_EQ(Read(folder_ + "/libold.so"), "old library");
    // Hidden is included so that a leftover staging folder or moved-aside file would appear in the
    // list and fail the comparison.
    QStringList left = QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{"libold.so", "pelko"}));
    // This is where a "../x" archive member would land if it escaped the program folder.
    EXPECT_FALSE(QFile::exists(dir_.path() + "/x"));
  }
  QTemporaryDir dir_;
  QString folder_;
  // dir_ is declared before log_, so it is already constructed when this initializer reads its
  // path.
  QString log_ = dir_.path() + "/pelko.log";
  ReleaseKey key_;
};

// The install replaces pelko and moves the old one to pelko.old, adds the new library, leaves
// files the archive does not name, makes the program executable and removes the staging folder;
// RollBack then undoes all of it.
TEST_F(UpgradeInstall, ASignedArchiveReplacesTheFilesAndKeepsTheOldOnesAside) {
  const QByteArray zip = Zip({{"pelko", "new program"}, {"libnew.so.2", "new library"}});
  UpgradeInstaller installer(folder_, log_);
  ASSERT_TRUE(installer.Install(zip, key_.Sign(zip), key_.PublicBase64())) << qPrintable(installer.error());
  EXPECT_EQ(Read(folder_ + "/pelko"), "new program");
  EXPECT_EQ(Read(folder_ + "/pelko.old"), "old program");
  EXPECT_EQ(Read(folder_ + "/libnew.so.2"), "new library");
  EXPECT_EQ(Read(folder_ + "/libold.so"), "old library");
  EXPECT_TRUE(QFileInfo(folder_ + "/pelko").isExecutable());
  EXPECT_FALSE(QFileInfo::exists(folder_ + "/.pelko-upgrade"));
  // The new program would not start: everything goes back.
  installer.RollBack();
  ExpectUnchanged();
}

TEST_F(UpgradeInstall, RefusedArchivesChangeNothing) {
  const QByteArray good = Zip({{"pelko", "new program"}});
  // A signed archive can still be refused for a member name that points outside the program
  // folder.
  const QByteArray evil = Zip({{"pelko", "new program"}, {"../x", "outside"}});
  ReleaseKey other;
  QByteArray flipped = key_.Sign(good);
  // Flipping one bit of a valid signature must be enough for it to be refused.
  flipped[5] = char(flipped[5] ^ 1);
  const struct {
    const char* what;
    QByteArray archive, signature;
    QString key;
  } cases[] = {
      {"no signature", good, {}, key_.PublicBase64()},
      {"damaged signature", good, flipped, key_.PublicBase64()},
      {"another key's signature", good, other.Sign(good), key_.PublicBase64()},
      {"signed by the key, but the shipped key is asked", good, key_.Sign(good), kDefaultUpgradePublicKey},
      {"a member named ../x", evil, key_.Sign(evil), key_.PublicBase64()},
      {"not a ZIP", "PK junk", key_.Sign("PK junk"), key_.PublicBase64()},
      {"no key", good, key_.Sign(good), QString()},
  };
  // A fresh installer for each case keeps an error from one case from carrying over into the next.
  for (const auto& c : cases) {
    UpgradeInstaller installer(folder_, log_);
    EXPECT_FALSE(installer.Install(c.archive, c.signature, c.key)) << c.what;
    EXPECT_FALSE(installer.error().isEmpty()) << c.what;
    ExpectUnchanged();
  }
  // The log names the refused member.
  EXPECT_TRUE(Read(log_).contains(": refused archive member \"../x\""));
}

TEST_F(UpgradeInstall, AFailedRenameHalfwayPutsEverythingBack) {
  // libold.so comes first, so renames have already changed files before the failing third one, and
  // the roll-back must undo them.
  const QByteArray zip = Zip({{"libold.so", "new library"}, {"pelko", "new program"}});
  UpgradeInstaller installer(folder_, log_);
  int renames = 0;
  // rename is a replaceable hook on the installer; this one counts every call and forwards all but
  // the third to QFile::rename.
  installer.rename = [&](const QString& from, const QString& to) {
    // The third rename (moving the program aside) fails.
    return ++renames != 3 && QFile::rename(from, to);
  };
  EXPECT_FALSE(installer.Install(zip, key_.Sign(zip), key_.PublicBase64()));
  ExpectUnchanged();
  // The log names the path whose rename failed.
  EXPECT_TRUE(Read(log_).contains(": cannot rename \"" + (folder_ + "/pelko").toUtf8() + "\""));
}

// The whole path: pelko-server serves the archive and its signature, the
// client installs it and starts the new program.
TEST_F(UpgradeInstall, RunsFromThePelkoServer) {
  // The server's data folder holds the archive, its signature and the newbuild notice under
  // software/.
  const QString data = dir_.path() + "/data";
  QDir().mkpath(data + "/software");
  const QByteArray zip = Zip({{"pelko", "new program"}});
  Write(data + "/software/pelko.zip", zip);
  Write(data + "/software/pelko.zip.sig", key_.Sign(zip));
  Write(data + "/software/newbuild.txt", "900\r\nA new build");
  QProcess server;
  // Port 0 lets the system choose; the server prints its address on standard output, which is read
  // up to the first newline.
  server.start(PELKO_SERVER_EXE, {"--data", data, "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.waitForStarted());
  QByteArray line;
  while (!line.contains('\n') && server.waitForReadyRead(20000)) line += server.readAllStandardOutput();
  const QString host = QString::fromLatin1(line.trimmed().mid(line.indexOf("127.0.0.1")));

  const HttpReply notice = HttpGet("http://" + host + "/newbuild.txt");
  ASSERT_TRUE(notice.ok());
  EXPECT_EQ(ParseNewBuild(*notice.body).notice, "A new build");

  UpgradeRequest r;
  r.projectServer = host;
  r.programFolder = folder_;
  r.publicKey = key_.PublicBase64();
  r.logFile = log_;
  r.restartArguments = {"/books/a.txt"};
  QStringList started;
  bool startWorks = false;
  // start replaces the real launch: it records the command line and reports success only when
  // startWorks is set.
  r.start = [&](const QString& program, const QStringList& args) {
    started << program + " " + args.join(' ');
    return startWorks;
  };
  QString error;
  // The new program does not start: the old one stays in place and runs on.
  EXPECT_FALSE(RunUpgrade(r, &error));
  EXPECT_EQ(started, QStringList{folder_ + "/pelko /books/a.txt"});
  ExpectUnchanged();
  startWorks = true;
  ASSERT_TRUE(RunUpgrade(r, &error)) << qPrintable(error);
  EXPECT_EQ(Read(folder_ + "/pelko"), "new program");

  // A signature that does not match is refused before any file is touched.
  Write(data + "/software/pelko.zip.sig", QByteArray(64, 'x'));
  // Marking the current program lets the last check tell whether a refused upgrade touched any
  // file.
  Write(folder_ + "/pelko", "current");
  EXPECT_FALSE(RunUpgrade(r, &error));
  EXPECT_EQ(Read(folder_ + "/pelko"), "current");
  server.terminate();
  server.waitForFinished(5000);
}

}  // namespace
}  // namespace pelko
