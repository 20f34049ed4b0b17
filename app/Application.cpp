/*
 * Builds the program's windows and runs its start-up. Run forwards a lone audio file or parses the
 * arguments, chooses the interface language, loads the settings, creates every window through
 * CreateWindows and starts the instance server and the proxy broadcast. ClassifyStart then decides
 * which window the event loop runs with. All windows share the one AppState and QtUserPrompt held
 * here; windows_ owns them, and the typed pointers only point into it. Loop runs the Qt loop and,
 * in the reader role, writes the language and the navigator's bounds back to the settings file.
 */
#include "app/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

#include "app/FirstRun.h"
#include "app/ProxyBroadcast.h"
#include "app/Startup.h"
#include "base/Translate.h"
#include "core/BookIO.h"
#include "core/FileTypes.h"
#include "core/ui/FormBookInfo.h"
#include "core/ui/TextSplitForm.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "library/ui/ReaderLink.h"
#include "platform/DataFolder.h"
#include "platform/DesktopIntegration.h"
#include "platform/InstanceBroadcast.h"
#include "platform/SingleInstance.h"
#include "social/ui/FormDic.h"
#include "social/ui/FormDics.h"
#include "social/ui/ImeForm.h"
#include "social/ui/TranslateForm.h"
#include "view/ui/AboutForm.h"
#include "view/ui/AccelForm.h"
#include "view/ui/BookmarkForm.h"
#include "view/ui/ReadForm.h"
#include "view/ui/SearchForm.h"
#include "view/ui/SeePicForm.h"
#include "view/ui/SettingsForm.h"
#include "web/Url.h"
#include "web/ui/AuthenticationForm.h"

namespace pelko {

namespace {

// Ends the screen-saver show at the first key, click or real mouse movement.
class ScreenSaverExit : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Installed on the whole application, so it sees the events of every window. Key, button and
  // wheel events ask the loop to quit and are swallowed by returning true.
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::Wheel:
        QCoreApplication::quit();
        return true;
      // The first move only records a starting point, so only a move away from it counts. From
      // (100,100), a move to (106,105) has Manhattan length 11 and quits; a move to (104,103) has
      // length 7 and does not.
      case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        if (start_.isNull()) start_ = p;
        else if ((p - start_).manhattanLength() > 10) QCoreApplication::quit();
        break;
      }
      default: break;
    }
    // Mouse moves and all other events still reach their targets.
    return QObject::eventFilter(o, e);
  }

 private:
  // Null until the first mouse move arrives.
  QPoint start_;
};

}  // namespace

// prompt_ reads options_.nonInteractive, so options_ must be declared before prompt_ for it to be
// initialised first.
Application::Application(Options options) : options_(std::move(options)), prompt_(options_.nonInteractive) {
  // Every path starts from DataFolder(). The book folder set here is a default that PrepareFolders
  // may replace.
  state_.programFolder = DataFolder();
  state_.settingsPath = state_.programFolder + QStringLiteral("pelko.ini");
  state_.executable = QCoreApplication::applicationFilePath();
  state_.book.bookFolder = state_.programFolder + QStringLiteral("books");
  QtUserPrompt::InstallUiPoster();
}

Application::~Application() {
  // Clears the observer that LinkLocalProxyToPeers set in Run, so later proxy switches are no
  // longer announced.
  if (broadcast_) UnlinkLocalProxyFromPeers();
  // The reader joins its page thread before the book goes away.
  windows_.clear();
}

// Priority is a command-line switch, then ActiveLang from the settings file, then the system
// locale. The traditional-script display is taken from the locale whichever language wins.
void Application::ChooseLanguage(int switchIndex) {
  const SystemLanguage sys = LanguageFromSystem(QLocale::system().name());
  if (sys.showTraditional) {
    state_.showTraditional = true;
    state_.shiftVerticalPunctuation = false;
  }
  if (switchIndex >= 0) {
    SetLanguageIndex(switchIndex);
    return;
  }
  // The raw file is read because Run calls this before settings.Load. A missing or unreadable file
  // falls through to the locale.
  QFile ini(state_.settingsPath);
  if (ini.open(QIODevice::ReadOnly)) {
    const int active = ActiveLangFromSettings(ini.readAll());
    if (active >= 0) {
      SetLanguageIndex(active);
      return;
    }
  }
  SetLanguageIndex(sys.languageIndex);
}

// Hands ownership of w to list and records its object name, so CreationOrder follows the order of
// the calls below.
template <class W>
static W* Make(std::vector<std::unique_ptr<QWidget>>& list, QStringList& order, W* w) {
  list.emplace_back(w);
  order.append(w->objectName());
  return w;
}

void Application::CreateWindows(const QString& startArgument) {
  auto& l = windows_;
  auto& o = creationOrder_;
  reader_ = Make(l, o, new ReadForm(state_, prompt_));
  // The prompt takes the reader as its parent, so the reader must be created first.
  prompt_.SetParent(reader_);
  search_ = Make(l, o, new Tsearchform(state_));
  seePic_ = Make(l, o, new TSeePicForm(state_));
  navigator_ = Make(l, o, new NavigateForm(state_));
  // Without a primary screen, the navigator keeps its default geometry.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const SettingsStore& st = state_.settings;
    navigator_->setGeometry(NavigatorBounds(st.Int("navLeft"), st.Int("navTop"), st.Int("navWidth"), st.Int("navHeight"),
                                            screen->availableGeometry()));
  }
  bookmarks_ = Make(l, o, new TBookmarkForm(state_));
  accel_ = Make(l, o, new TAccelForm(state_));
  bookInfo_ = Make(l, o, new TFormBookInfo(state_));
  dics_ = Make(l, o, new TFormDics(state_));
  dic_ = Make(l, o, new TFormDic(state_));
  auth_ = Make(l, o, new TAuthenticationForm(state_));
  settings_ = Make(l, o, new TSettingsForm(state_));
  about_ = Make(l, o, new TAboutForm(state_));
  splitter_ = Make(l, o, new TTextSplitForm(state_));
  // For a picture argument the input-method window is not made. ime_ then stays null and
  // CreationOrder is one entry shorter.
  if (!IsPictureOrEmfExt(startArgument)) ime_ = Make(l, o, new TImeForm(state_));
  // The settings dialog works through hooks the reader supplies, so both must exist by this point.
  settings_->hooks = reader_->SettingsHooks();
  // Translates each window once, into the language ChooseLanguage set.
  for (auto& w : windows_) TranslateForm(w.get());
  connect(navigator_, &NavigateForm::LanguageRequested, this, &Application::SetInterfaceLanguage);
  navigator_->SetAuthenticationForm(auth_);
  LinkNavigatorAndReader(state_, navigator_, reader_);
}

void Application::SetInterfaceLanguage(int index) {
  // Out-of-range indexes and the current language are ignored, so a repeated request neither
  // re-translates every form nor rewrites the setting.
  if (index < 0 || index >= kLanguageCount || index == LanguageIndex()) return;
  SetLanguageIndex(index);
  // Stored so that the next start's ChooseLanguage finds it in the settings file.
  state_.settings.SetGlobalInt("ActiveLang", index);
  TranslateAllForms();
}

void Application::PrepareFolders() {
  // Does nothing unless the process runs as the reader.
  if (!state_.runsAsReader) return;
  QString bookdir = state_.settings.Value(QStringLiteral("bookdir"));
  // Uses the stored bookdir when it exists or can be created, else programFolder plus "books". If
  // that also fails, the stored value becomes empty and bookFolder keeps the constructor's
  // default.
  if (bookdir.isEmpty() || !QDir().mkpath(bookdir)) {
    bookdir = state_.programFolder + QStringLiteral("books");
    if (!QDir().mkpath(bookdir)) bookdir.clear();
  }
  state_.settings.SetGlobal("bookdir", bookdir);
  if (!bookdir.isEmpty()) state_.book.bookFolder = bookdir;
  // The desktop entry and MIME types only; the user's default applications
  // change when the association setting does (the settings dialog).
  if (options_.registerAssociations && !DataFolderIsPrivate())
    RegisterAssociations(state_.executable, state_.settings.Value(QStringLiteral("assoc")),
                         XdgFolders::FromEnvironment());
  // The chatlog folder is created whatever happened to the book folder.
  QDir().mkpath(state_.programFolder + QStringLiteral("chatlog"));
}

// A no-op without a screenshot path. Up to three triggers share one flag, so only the first one
// schedules the capture: a drawn page or a 300 ms timer, plus the fallback timer.
void Application::TakeScreenshotOf(QWidget* w) {
  if (options_.screenshotPath.isEmpty()) return;
  // Heap-allocated so that every copy of shoot sees the same flag; it is freed when w is
  // destroyed.
  auto* once = new bool(false);
  auto shoot = [this, w, once] {
    if (*once) return;
    *once = true;
    // Waits another 50 ms before grabbing. The process exits with 0 when the PNG was written and 1
    // otherwise.
    QTimer::singleShot(50, w, [this, w] {
      const bool ok = w->grab().save(options_.screenshotPath, "PNG");
      QCoreApplication::exit(ok ? 0 : 1);
    });
  };
  if (w == reader_) {
    connect(reader_, &ReadForm::PageDrawn, this, [this, shoot] {
      // In the laid-out mode, pages drawn while pagination runs are skipped, so the shot waits for
      // a page drawn after layout ends.
      if (!options_.screenshotAfterLayout || !state_.book.paginating) shoot();
    });
  } else {
    // Any window other than the reader is shot 300 ms after this call.
    QTimer::singleShot(300, w, shoot);
  }
  // Never hang a script: whatever is on screen after 20 s is the answer.
  QTimer::singleShot(options_.screenshotAfterLayout ? 1800000 : 20000, w, shoot);
  // Timers that use w as their context are dropped with w, so no shoot can run after the flag is
  // deleted.
  connect(w, &QObject::destroyed, [once] { delete once; });
}

int Application::Loop(QWidget* main) {
  TakeScreenshotOf(main);
  main->show();
  const int status = QApplication::exec();
  // Pagination stops as soon as the loop ends, before the settings are saved and before the
  // destructor clears the windows.
  if (reader_) reader_->StopPagination();
  // Settings are written only in the reader role, so the own-book mode leaves the file unchanged.
  if (state_.runsAsReader) {
    state_.settings.SetGlobalInt("ActiveLang", LanguageIndex());
    if (navigator_) {
      // Where the user left the navigator, unmaximised.
      const QRect r = navigator_->normalGeometry().isValid() ? navigator_->normalGeometry() : navigator_->geometry();
      state_.settings.SetGlobalInt("navLeft", r.left());
      state_.settings.SetGlobalInt("navTop", r.top());
      state_.settings.SetGlobalInt("navWidth", r.width());
      state_.settings.SetGlobalInt("navHeight", r.height());
    }
    state_.settings.Save(state_.settingsPath);
  }
  return status;
}

// Returns 0 for forwarded audio and 1 when a picture, book or screen-saver book fails to open;
// otherwise it returns the event loop's status.
int Application::Run(const QStringList& args) {
  // A lone audio file goes to the instance already running, if any.
  if (ShouldForwardToRunningInstance(args) &&
      ForwardToRunningInstance(QFileInfo(args[0]).absoluteFilePath()))
    return 0;

  const ParsedArguments parsed = ParseArguments(args);
  state_.startArgument = parsed.startArgument;
  // The language must be set before CreateWindows translates the windows.
  ChooseLanguage(parsed.languageIndex);
  state_.settings.SetProgramFolder(state_.programFolder);
  // Checked before Load runs, so that a missing file marks the first start.
  const bool firstRun = !QFileInfo::exists(state_.settingsPath);
  state_.settings.Load(state_.settingsPath);

  CreateWindows(state_.startArgument);
  instanceServer_ = new SingleInstanceServer(this);
  instanceServer_->Listen();
  // A path passed on by another instance is opened by the navigator as if it were an argument.
  connect(instanceServer_, &SingleInstanceServer::PathReceived, navigator_, &NavigateForm::OpenArgument);
  // The local proxy switch is the same in all of the user's instances.
  broadcast_ = new InstanceBroadcast(this);
  // If listening fails, the proxy switch stays local to this instance.
  if (broadcast_->Listen()) LinkLocalProxyToPeers(broadcast_);

  // With no argument, a container appended to the running program makes it
  // an executable e-book.
  const bool carriesOwnBook =
      parsed.startArgument.isEmpty() && reader_->Books().LoadBookContainer(QString());
  // With an argument, carriesOwnBook is false and the container check is never made.
  const StartAction action = ClassifyStart(parsed, carriesOwnBook);
  switch (action) {
    case StartAction::ShowNavigator:
      PrepareFolders();
      navigator_->EnableTimer(true);
      // The first-start sequence is deferred until the loop runs. It is skipped for
      // non-interactive and screenshot starts.
      if (firstRun && !options_.nonInteractive && options_.screenshotPath.isEmpty())
        QTimer::singleShot(0, navigator_, [this] {
          // A first start: the search page, the launcher question, the settings.
          navigator_->Pages()->setCurrentWidget(navigator_->LibraryPage());
          OfferDesktopShortcut(prompt_, state_.executable, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                               XdgFolders::FromEnvironment().dataHome + QStringLiteral("/applications"));
          emit navigator_->ReaderCommandRequested(QStringLiteral("Settings"));
        });
      return Loop(navigator_);
    case StartAction::OpenOwnBook:
      // Clearing runsAsReader stops Loop from saving settings; PrepareFolders is not called for an
      // embedded book.
      state_.runsAsReader = false;
      reader_->open(QString(), false, true);
      return Loop(reader_);
    // The picture viewer runs its own exec without Loop, so nothing is saved at exit.
    case StartAction::ShowPicture: {
      if (!seePic_->LoadPicture(parsed.startArgument)) {
        prompt_.Message(QStringLiteral("error reading ") + parsed.startArgument);
        return 1;
      }
      seePic_->lastInteraction = QDateTime::currentDateTime();
      TakeScreenshotOf(seePic_);
      seePic_->show();
      return QApplication::exec();
    }
    case StartAction::NavigatorArgument:
      PrepareFolders();
      navigator_->EnableTimer(true);
      navigator_->OpenArgument(QFileInfo(parsed.startArgument).absoluteFilePath());
      return Loop(navigator_);
    case StartAction::ScreenSaverConfigure:
      prompt_.Message(Translate("请采用pelko打开书进行设置！"));
      return 0;
    case StartAction::ScreenSaverPreview:
      // There is no host window to draw into on this platform.
      return 0;
    case StartAction::ScreenSaverShow: {
      const QString book = state_.settings.Value(QStringLiteral("SSaverBook"));
      // Exits with 1 when no SSaverBook is set or it fails to open.
      if (book.isEmpty() || !reader_->OpenFile(book)) return 1;
      // Parented to this object, so the filter lives as long as Application does.
      qApp->installEventFilter(new ScreenSaverExit(this));
      reader_->setWindowFlag(Qt::WindowStaysOnTopHint);
      reader_->showFullScreen();
      reader_->activateWindow();
      return Loop(reader_);
    }
    case StartAction::OpenBook: {
      PrepareFolders();
      reader_->TakeDisplayModeSize();
      const QString& a = parsed.startArgument;
      // Web addresses pass unchanged; anything else is made absolute before opening.
      if (!reader_->OpenFile(IsWebAddress(a) ? a : QFileInfo(a).absoluteFilePath())) return 1;
      return Loop(reader_);
    }
  }
  // Reached only if action holds none of the listed enumerators.
  return 0;
}

}  // namespace pelko
