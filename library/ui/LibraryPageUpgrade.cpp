/*
 * Drives the page's timed work from Tick. Each call may show a random proverb in the window
 * caption and, now and then, a server notice above the list, and it runs one UpgradeTicker step on
 * a detached thread that also logs the member in. stepRunning_ is a shared flag that lets only one
 * step, from a tick or from the upgrade command, run at a time, and the worker clears it. The
 * ticker is built on the first tick with calls that fetch the project server's text files.
 * StartUpgrade runs the upgrade in the background and quits the program once it succeeds, and
 * BookClosed uploads the recent list for members of a high enough level.
 */
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigatorCommandTable.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QShortcut>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <thread>

#include "base/CodePage.h"
#include "base/ScriptConversion.h"
#include "base/Translate.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "library/DomainListing.h"
#include "library/LibrarySearch.h"
#include "library/LocalLibrary.h"
#include "library/OnlineLibrary.h"
#include "library/SafeNames.h"
#include "library/Upgrade.h"
#include "resources/Resources.h"
#include "view/AppState.h"
#include "web/SiteRules.h"

#include "library/ui/LibraryRows.h"

namespace pelko {

using namespace library_rows;

namespace {

// Any failed request or status other than 200 gives an empty array; for example, loadNotices
// treats empty as not loaded.
QByteArray FetchBody(const QString& address) {
  const HttpReply r = HttpGet(address);
  return r.ok() && r.status == 200 ? *r.body : QByteArray();
}

}  // namespace

void LibraryPage::Tick() {
  const int codePage = SystemCodePage();
  // The proverbs load once, from the resource chosen by the code page; an empty resource leaves
  // the list empty, so it is read again on the next tick.
  if (proverbs_.isEmpty()) {
    const QByteArray text = ReadResource(codePage == 936 || codePage == 950 ? QStringLiteral("proverb")
                                                                            : QStringLiteral("proverben"));
    proverbs_ = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& p : proverbs_) p = p.trimmed();
    proverbs_.removeAll(QString());
  }
  if (setCaption && !proverbs_.isEmpty()) {
    QString proverb = proverbs_[QRandomGenerator::global()->bounded(int(proverbs_.size()))];
    if (LanguageIndex() == 1) proverb = ScriptConverter().ToTraditional(proverb);
    // Thirty-seven spaces separate the program title from the proverb in the caption.
    setCaption(Translate("澄鉴读书") + QString(37, QLatin1Char(' ')) + proverb);
  }
  // The notice changes on about one tick in ten.
  if (setListCaption && !notices_.isEmpty() && QRandomGenerator::global()->bounded(10) == 0) {
    const QString line = notices_[QRandomGenerator::global()->bounded(int(notices_.size()))];
    // A notice line holds the Chinese text before "|" and the text for other code pages after it.
    // A line with no bar gives those other code pages an empty caption.
    const qsizetype bar = line.indexOf(QLatin1Char('|'));
    const QString chinese = bar < 0 ? line : line.left(bar);
    if (codePage == 936) setListCaption(chinese);
    else if (codePage == 950) setListCaption(ScriptConverter().ToTraditional(chinese));
    else setListCaption(bar < 0 ? QString() : line.mid(bar + 1));
  }
  // exchange returns the old value, so a step still running makes this tick skip the network work;
  // the flag stays set until that step clears it.
  if (stepRunning_->exchange(true)) return;
  const QString host = ProjectServerHost(state_);
  if (!ticker_) {
    UpgradeTicker::Calls calls;
    // online is always true here.
    calls.online = [] { return true; };  // a failed request is what offline looks like here
    calls.version = [host] { return ParseVersion(FetchBody(QStringLiteral("http://") + host + "/version.txt")); };
    calls.newBuild = [host] { return ParseNewBuild(FetchBody(QStringLiteral("http://") + host + "/newbuild.txt")); };
    QPointer<LibraryPage> page(this);
    calls.loadNotices = [host, page] {
      const QByteArray body = FetchBody(QStringLiteral("http://") + host + "/notice2.txt");
      if (body.isEmpty()) return false;
      QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      for (QString& l : lines) l = l.trimmed();
      lines.removeAll(QString());
      // notices_ is set on the window thread, where Tick reads it.
      QMetaObject::invokeMethod(qApp, [page, lines] { if (page) page->notices_ = lines; }, Qt::QueuedConnection);
      return true;
    };
    QPointer<LibraryPage> self(this);
    calls.newerVersion = [self](int version) {
      QMetaObject::invokeMethod(qApp, [self, version] {
        if (!self) return;
        // A setting that reads as 0 starts the upgrade at once; any other value only offers to
        // open the project site.
        if (self->state_.settings.Value(QStringLiteral("AutoUpgrade")).toInt() == 0)
          return self->StartUpgrade(version, 0);
        const QString text = Translate("软件有新版本 %.2f 版。 要去澄鉴读书网页吗？")
                                 .replace(QLatin1String("%.2f"), QString::number(version / 100.0, 'f', 2));
        if (self->question(text)) QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + ProjectServerHost(self->state_)));
      }, Qt::QueuedConnection);
    };
    ticker_ = std::make_shared<UpgradeTicker>(calls);
  }
  // Log-in details are read here, on the window thread.
  const QString user = state_.settings.Value(QStringLiteral("BBS_username"));
  const QString password = state_.settings.secrets.Value(QStringLiteral("BBS_password"));
  const int autoUpgrade = state_.settings.Value(QStringLiteral("AutoUpgrade"), QStringLiteral("1")).toInt();
  QPointer<LibraryPage> self(this);
  // The thread holds its own shared pointers to the ticker, the flag and the library, so it can
  // finish after the page is gone.
  std::thread([self, ticker = ticker_, running = stepRunning_, lib = Library(), user, password, autoUpgrade] {
    bool loggedInNow = false;
    // The background log-in runs inside the step (every 20th tick).
    UpgradeTicker& t = *ticker;
    const int before = t.ticks();
    t.Step(autoUpgrade);
    // The step count before this step decides: for example, 19 gives 20, so a log-in is tried.
    // With the ten-second timer that is every 200 seconds, and only while logged out with both
    // name and password set.
    if ((before + 1) % 20 == 0 && !lib->loggedIn() && !user.isEmpty() && !password.isEmpty())
      loggedInNow = lib->MemberLogin(user, password) > 0;
    const QString notice = t.newBuildNotice();
    // The flag is cleared before the results are posted, so the next tick may start a step.
    running->store(false);
    const int level = lib->memberLevel();
    // The chat and cloud work after a log-in runs on the window thread.
    QMetaObject::invokeMethod(qApp, [self, notice, loggedInNow, user, lib, level] {
      if (!self) return;
      if (!notice.isEmpty()) emit self->StatusChanged(3, Translate("你的澄鉴读书版本不是最新的！"));
      if (loggedInNow) {
        emit self->StatusChanged(2, user);
        emit self->MemberLoggedIn(user, level);
        self->SyncCloudAfterLogin(lib, user);
      }
    }, Qt::QueuedConnection);
  }).detach();
}

void LibraryPage::BookClosed() {
  // A page whose library never logged in uploads nothing.
  if (!library_ || !library_->loggedIn()) return;
  if (state_.settings.Value(QStringLiteral("disablecloud")) == QLatin1String("1")) return;
  QString user = state_.settings.Value(QStringLiteral("BBS_username"));
  if (user.isEmpty()) user = QLatin1Char('{') + QSysInfo::machineHostName() + QLatin1Char('}');
  const QString file = RecentList::FileIn(state_.programFolder);
  // The list was saved as the book closed; it is replaced atomically, so
  // reading it here sees one whole version.
  std::thread([lib = library_, user, file] {
    // The level check may ask the server, so it runs on the worker; only level 4 and above upload
    // the list.
    if (lib->EnsureMemberLevel(user) && lib->memberLevel() >= 4) lib->UploadCloudList(file, user);
  }).detach();
}

void LibraryPage::UpgradeCommand() {
  if (busy_ || stepRunning_->exchange(true)) return;
  if (!ticker_) {
    stepRunning_->store(false);
    Tick();  // builds the ticker; the command runs on the next click
    return;
  }
  auto ticker = ticker_;
  auto running = stepRunning_;
  RunInBackground([ticker, running] {
    // The check is forced only when no newer build is known yet.
    if (ticker->newBuildNotice().isEmpty()) ticker->CheckNewBuild(true);
    running->store(false);
  }, [this, ticker] {
    if (ticker->newBuildNotice().isEmpty()) return message(Translate("你的版本已经是最新的！"));
    // A version of 0 with a build number makes StartUpgrade show the build in its status text.
    StartUpgrade(0, ticker->newBuild());
  });
}

void LibraryPage::StartUpgrade(int version, int build) {
  if (busy_) return;
  UpgradeRequest r;
  r.projectServer = ProjectServerHost(state_);
  r.programFolder = QCoreApplication::applicationDirPath();
  r.publicKey = state_.settings.Value(QStringLiteral("upgrade_public_key"));
  // A public key in the settings takes the place of the built-in one.
  if (r.publicKey.isEmpty()) r.publicKey = QString::fromLatin1(kDefaultUpgradePublicKey);
  r.logFile = state_.programFolder + QStringLiteral("pelko.log");
  // The book open now is passed to the restarted program.
  if (!state_.book.path.isEmpty()) r.restartArguments << state_.book.path;
  emit UpgradeStarting();
  emit StatusChanged(3, build >= 1 ? Translate("正在下载") + QStringLiteral(" pelko build %1").arg(build)
                                   : Translate("正在下载") + QStringLiteral(" pelko %1").arg(version / 100.0, 0, 'f', 2));
  auto ok = std::make_shared<bool>(false);
  auto error = std::make_shared<QString>();
  RunInBackground([r, ok, error] { *ok = RunUpgrade(r, error.get()); },
                  [this, ok, error] {
                    if (!*ok) return emit StatusChanged(3, Translate("升级") + QStringLiteral(": ") + *error);
                    // The new program is running; this one ends.
                    QTimer::singleShot(300, qApp, &QCoreApplication::quit);
                  });
}

}  // namespace pelko
