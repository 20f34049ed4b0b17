#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "web/HttpClient.h"

namespace pelko {

// The client's version as the server compares it (1.37 -> 137).
inline constexpr int kClientVersion = 137;

// "/newbuild.txt": the first line (up to CR) is the build number, 0 when not
// a number; past the build this client is (887) the text after CR LF is the
// notice.
struct NewBuildInfo {
  int build = 0;
  QString notice;
};
NewBuildInfo ParseNewBuild(const QByteArray& body);
// "/version.txt": a number, 0 when not one.
int ParseVersion(const QByteArray& body);

// The public half of the release key (Ed25519, Base64 of the 32 raw bytes):
// the shipped default of the "upgrade_public_key" setting.  The private half
// is the release manager's and never part of the program.
extern const char kDefaultUpgradePublicKey[];

// True when `signature` is the Ed25519 signature of `archive` under the key.
bool VerifyUpgradeSignature(const QByteArray& archive, const QByteArray& signature, const QString& publicKeyBase64);

// Names an upgrade archive may hold: the programs and their shared
// libraries and data files, each a plain name in the program folder.
bool IsAllowedUpgradeName(const QString& name);

// Puts a signed upgrade archive in place of the program's files.  Nothing in
// the program folder changes before the signature has been checked and every
// member has been unpacked into a staging folder; each file then moves aside
// to NAME.old and the new one takes its place, and any failure moves
// everything back.  Failed steps are logged to `logFile` as the date and
// time, ": " and the message.
class UpgradeInstaller {
 public:
  UpgradeInstaller(QString programFolder, QString logFile);

  bool Install(const QByteArray& archive, const QByteArray& signature, const QString& publicKeyBase64);
  // Undoes a finished Install (the new program would not start).
  void RollBack();
  QString error() const { return error_; }

  // File renames, replaceable so tests can make one fail.
  std::function<bool(const QString& from, const QString& to)> rename;

 private:
  bool Fail(const QString& message);
  bool Stage(const QByteArray& archive, QStringList* names);
  void Log(const QString& message) const;

  struct Swap {
    QString target;
    QString aside;  // where the old file went; empty when there was none
  };
  QString folder_;
  QString logFile_;
  QString error_;
  std::vector<Swap> done_;
};

// The background step of the navigator's 10-second tick: the one-time
// version check (tried every fifth tick until the machine is online), the
// build check (again every 8640 ticks, one day), the notice list, and every
// 20th tick the background log-in.  Step runs on a worker thread, one at a
// time; the callbacks do the requests.
class UpgradeTicker {
 public:
  struct Calls {
    std::function<bool()> online;
    std::function<int()> version;            // "/version.txt", 0 when none
    std::function<NewBuildInfo()> newBuild;  // "/newbuild.txt"
    std::function<bool()> loadNotices;       // true once loaded
    std::function<void(int version)> newerVersion;
    std::function<void()> backgroundLogin;
  };
  explicit UpgradeTicker(Calls calls) : calls_(std::move(calls)) {}

  // `autoUpgrade`: 0 upgrade at once, 1 ask, 2 never check the version.
  void Step(int autoUpgrade);
  int ticks() const { return ticks_; }
  int newBuild() const { return newBuild_; }
  QString newBuildNotice() const { return notice_; }
  // The "upgrade" command's fresh build check.
  void CheckNewBuild(bool force);

 private:
  Calls calls_;
  int ticks_ = 0;
  bool versionChecked_ = false;
  bool buildChecked_ = false;
  bool noticesLoaded_ = false;
  int newBuild_ = 0;
  QString notice_;
};

struct UpgradeRequest {
  QString projectServer;  // host[:port]
  QString programFolder;  // where the running program's files are
  QString publicKey;      // the "upgrade_public_key" setting
  QString logFile;
  QStringList restartArguments;
  ProgressCallback progress;
  // Starts the new program; true once it runs.
  std::function<bool(const QString& program, const QStringList& arguments)> start;
};

// Downloads "/software/pelko.zip" and its signature "/software/pelko.zip.sig",
// installs them and starts the new program.  True when the caller should now
// end; false when anything failed, with the program folder as it was.
bool RunUpgrade(const UpgradeRequest& request, QString* error = nullptr);

}  // namespace pelko
