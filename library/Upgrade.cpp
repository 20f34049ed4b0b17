/*
 * Checks, unpacks and installs signed program upgrades, and schedules the background checks that
 * find them. RunUpgrade downloads the archive and its signature and hands both to an
 * UpgradeInstaller. It then starts the new program, and rolls the install back if that start
 * fails. Install verifies the Ed25519 signature and stages every member in a hidden folder inside
 * the program folder. It then swaps each file in, recording each swap in done_ so RollBack can
 * undo them in reverse. UpgradeTicker keeps its counters and flags across Step calls and reaches
 * the server only through its callbacks.
 */
#include "library/Upgrade.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <openssl/evp.h>

#include <memory>

#include "core/formats/ZipFile.h"

namespace pelko {

// Base64 text; VerifyUpgradeSignature rejects it unless it decodes to exactly 32 bytes.
const char kDefaultUpgradePublicKey[] = "sbnMuqLBcJdGv4JANjikn3CQxUiYapycnrUTpg8KP6k=";

namespace {

// ParseNewBuild and CheckNewBuild keep a notice only for builds above this number.
constexpr int kClientBuildNumber = 887;
// Lives inside the program folder; IsAllowedUpgradeName refuses a leading dot, so no archive
// member can carry this name.
constexpr char kStagingName[] = ".pelko-upgrade";

}  // namespace

NewBuildInfo ParseNewBuild(const QByteArray& body) {
  NewBuildInfo info;
  // Only CR ends the build line: with no CR the whole body is parsed as the number and no notice
  // is kept. Example: "890\r\nFixes" gives build 890 and notice "Fixes", while "880\r\nFixes"
  // gives 880 and an empty notice.
  const qsizetype cr = body.indexOf('\r');
  bool ok = false;
  const int build = QString::fromUtf8(cr < 0 ? body : body.left(cr)).trimmed().toInt(&ok);
  info.build = ok ? build : 0;
  if (info.build > kClientBuildNumber && cr >= 0) {
    qsizetype from = cr + 1;
    // A LF right after the CR is skipped; a bare CR also works.
    if (from < body.size() && body[from] == '\n') ++from;
    info.notice = QString::fromUtf8(body.mid(from));
  }
  return info;
}

int ParseVersion(const QByteArray& body) {
  bool ok = false;
  // Surrounding blanks and line breaks are trimmed; an empty body or any other non-digit gives 0.
  const int v = QString::fromUtf8(body).trimmed().toInt(&ok);
  return ok ? v : 0;
}

bool VerifyUpgradeSignature(const QByteArray& archive, const QByteArray& signature, const QString& publicKeyBase64) {
  // Invalid Base64 aborts decoding, which leaves the key empty so the size check below fails.
  const QByteArray key = QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Ed25519 raw public keys are 32 bytes and signatures 64; any other size is refused before
  // OpenSSL is called.
  if (key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                  size_t(key.size())),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 in OpenSSL takes no digest and only the one-shot EVP_DigestVerify, hence the null
  // digest and one call over the whole archive.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                          size_t(signature.size()), reinterpret_cast<const unsigned char*>(archive.constData()),
                          size_t(archive.size())) == 1;
}

bool IsAllowedUpgradeName(const QString& name) {
  static const QRegularExpression allowed(QStringLiteral(
      "^(pelko|pelko-cli|pelko-server|[A-Za-z0-9_+-][A-Za-z0-9_.+-]*\\.(so(\\.[0-9]+)*|qm|dat|txt|md))$"));
  return allowed.match(name).hasMatch();
}

UpgradeInstaller::UpgradeInstaller(QString programFolder, QString logFile)
    : rename([](const QString& from, const QString& to) { return QFile::rename(from, to); }),
      folder_(QDir(programFolder).absolutePath()),
      logFile_(std::move(logFile)) {}

void UpgradeInstaller::Log(const QString& message) const {
  // An empty path or a file that cannot be opened drops the message without notice.
  if (logFile_.isEmpty()) return;
  QFile f(logFile_);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  // No separator follows the time, because every message passed in begins with ": ".
  f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + message +
           QStringLiteral("\r\n"))
              .toUtf8());
}

bool UpgradeInstaller::Fail(const QString& message) {
  Log(message);
  // The stored error drops that leading ": ".
  error_ = message.mid(2);
  return false;
}

bool UpgradeInstaller::Stage(const QByteArray& archive, QStringList* names) {
  TZipFile zip;
  // An archive with no members is refused like an unreadable one.
  if (!zip.LoadBytes(archive) || zip.Count() == 0) return Fail(QStringLiteral(": unzip failed"));
  QSet<QString> seen;
  // Every name is checked before anything is written.
  for (int i = 0; i < zip.Count(); ++i) {
    const QString name = zip.Name(i);
    // A duplicate name would overwrite the first copy in staging, so it is refused too.
    if (!IsAllowedUpgradeName(name) || seen.contains(name))
      return Fail(QStringLiteral(": refused archive member \"%1\"").arg(name));
    seen.insert(name);
  }
  const QString staging = folder_ + QLatin1Char('/') + QLatin1String(kStagingName);
  // Leftovers from an earlier run are cleared, so staging holds only this archive's members.
  QDir(staging).removeRecursively();
  if (!QDir().mkpath(staging)) return Fail(QStringLiteral(": cannot create ") + staging);
  for (int i = 0; i < zip.Count(); ++i) {
    QByteArray bytes;
    QString why;
    if (!zip.Data(i, bytes, &why)) return Fail(QStringLiteral(": unzip failed: ") + why);
    QSaveFile out(staging + QLatin1Char('/') + zip.Name(i));
    // QSaveFile writes to a temporary and only commit gives it the name, so a short write leaves
    // no partial member.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
      return Fail(QStringLiteral(": cannot write ") + out.fileName());
    // Executable bits as the archive has them (Unix modes in the high half).
    const quint32 mode = (zip.Entry(i).externalAttributes >> 16) & 0777;
    // Names without a dot are the program names, and they are made executable even when the
    // archive records no mode.
    const bool exec = (mode & 0111) || !zip.Name(i).contains(QLatin1Char('.'));
    // 0x7755 is rwx for owner and user and r-x for group and others; 0x6644 is the same with every
    // execute bit dropped.
    QFile::setPermissions(out.fileName(), exec ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
    *names << zip.Name(i);
  }
  return true;
}

bool UpgradeInstaller::Install(const QByteArray& archive, const QByteArray& signature, const QString& publicKeyBase64) {
  done_.clear();
  error_.clear();
  if (!VerifyUpgradeSignature(archive, signature, publicKeyBase64))
    return Fail(QStringLiteral(": the upgrade's signature does not match the release key"));
  const QString staging = folder_ + QLatin1Char('/') + QLatin1String(kStagingName);
  QStringList names;
  // Stage may fail after creating the staging folder, so it is removed here.
  if (!Stage(archive, &names)) {
    QDir(staging).removeRecursively();
    return false;
  }
  for (const QString& name : names) {
    const QString target = folder_ + QLatin1Char('/') + name;
    Swap swap{target, {}};
    if (QFileInfo::exists(target)) {
      const QString aside = target + QStringLiteral(".old");
      if (QFileInfo::exists(aside) && !QFile::remove(aside)) Log(QStringLiteral(": cannot delete ") + aside);
      if (!rename(target, aside)) {
        // The current file has not moved yet, so RollBack only undoes the earlier names.
        Fail(QStringLiteral(": cannot rename \"%1\" to %2").arg(target, aside));
        RollBack();
        QDir(staging).removeRecursively();
        return false;
      }
      swap.aside = aside;
    }
    // Recorded before the new file moves in, so a failed move below still brings the old file
    // back.
    done_.push_back(swap);
    if (!rename(staging + QLatin1Char('/') + name, target)) {
      Fail(QStringLiteral(": cannot rename %1 to %2").arg(name, target));
      RollBack();
      QDir(staging).removeRecursively();
      return false;
    }
  }
  // done_ and the .old files are kept on success, which is what RollBack needs if the new program
  // does not start.
  QDir(staging).removeRecursively();
  return true;
}

void UpgradeInstaller::RollBack() {
  for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
    // The old file was moved aside (or there was none), so what stands at
    // the target is the new one: it goes, and the old one comes back.
    if (QFileInfo::exists(it->target)) QFile::remove(it->target);
    // A failed restore is only logged, and the loop goes on with the other files.
    if (!it->aside.isEmpty() && !QFile::rename(it->aside, it->target))
      Log(QStringLiteral(": cannot rename %1 back to %2").arg(it->aside, it->target));
  }
  done_.clear();
}

void UpgradeTicker::CheckNewBuild(bool force) {
  if (buildChecked_ && !force) return;
  // Set before the request, so a missing callback or a 0 answer also counts as checked.
  buildChecked_ = true;
  const NewBuildInfo info = calls_.newBuild ? calls_.newBuild() : NewBuildInfo{};
  // A failed or unparsable answer keeps the last known build and notice.
  if (info.build == 0) return;
  newBuild_ = info.build;
  if (info.build > kClientBuildNumber) notice_ = info.notice;
}

void UpgradeTicker::Step(int autoUpgrade) {
  ++ticks_;
  // While offline, the early return also skips this tick's log-in and daily steps, since 20 and
  // 8640 are multiples of 5.
  if (!versionChecked_ && ticks_ % 5 == 0) {
    // Offline: this step ends here and a later fifth tick tries again.
    if (!calls_.online || !calls_.online()) return;
    versionChecked_ = true;
    // With autoUpgrade 2 the version counts as 0, so the step goes straight to the build check.
    const int version = autoUpgrade != 2 && calls_.version ? calls_.version() : 0;
    if (version > kClientVersion) {
      if (calls_.newerVersion) calls_.newerVersion(version);
    } else {
      CheckNewBuild(false);
    }
    // This block runs in one step only, so the notice list is requested at most once.
    if (!noticesLoaded_ && calls_.loadNotices) noticesLoaded_ = calls_.loadNotices();
  }
  if (ticks_ % 20 == 0 && calls_.backgroundLogin) calls_.backgroundLogin();
  if (ticks_ % 8640 == 0) {
    buildChecked_ = false;
    if (versionChecked_) CheckNewBuild(false);
  }
}

bool RunUpgrade(const UpgradeRequest& request, QString* error) {
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // Plain http; Install accepts the download only when its signature verifies under
  // request.publicKey.
  const QString base = QStringLiteral("http://") + request.projectServer + QStringLiteral("/software/pelko.zip");
  HttpOptions o;
  o.progress = request.progress;
  const HttpReply archive = HttpGet(base, o);
  if (!archive.ok() || archive.status != 200) return fail(QStringLiteral("download failed"));
  const HttpReply signature = HttpGet(base + QStringLiteral(".sig"));
  if (!signature.ok() || signature.status != 200) return fail(QStringLiteral("no signature"));
  UpgradeInstaller installer(request.programFolder, request.logFile);
  if (!installer.Install(*archive.body, *signature.body, request.publicKey)) return fail(installer.error());
  const QString program = QDir(request.programFolder).absoluteFilePath(QStringLiteral("pelko"));
  // Without a start callback the new program is started detached, so it outlives this process.
  const auto start = request.start ? request.start : [](const QString& p, const QStringList& a) {
    return QProcess::startDetached(p, a);
  };
  // The running program ends only once the new one has started.
  if (!start(program, request.restartArguments)) {
    // The files go back to the previous release, and this process keeps running.
    installer.RollBack();
    return fail(QStringLiteral("the new program did not start"));
  }
  return true;
}

}  // namespace pelko
