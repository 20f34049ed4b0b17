/*
 * Builds the log-in dialog and the library page, which holds one lazily made OnlineLibrary client
 * built from the settings and runs its network calls on detached threads. Each job's result comes
 * back to the window thread as a queued call on the application object, guarded by a QPointer so
 * that a destroyed page is skipped. The busy_ flag, checked by callers before RunInBackground,
 * allows one job at a time for log-in, domain join, upload and listing; cloud sync runs outside
 * it. An event filter tracks the two Shift keys so that a header click can copy rows instead of
 * sorting them.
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

// Both modes share this one layout. Only Cancel and Log in are connected here, and exec() returns
// Accepted only through Log in; the register button is left for the caller to connect, as
// ToggleLogin does.
LoginForm::LoginForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TLoginForm"));
  setWindowTitle(Translate("登录澄鉴"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  EditHost = new QLineEdit(this);
  EditHost->setPlaceholderText(Translate("此处输入域的网址"));
  EditUser = new QLineEdit(this);
  EditUser->setPlaceholderText(Translate("此处输入用户名"));
  EditPass = new QLineEdit(this);
  EditPass->setPlaceholderText(Translate("此处输入口令"));
  EditPass->setEchoMode(QLineEdit::Password);
  LabelHost = new QLabel(Translate("域名"), this);
  form->addRow(LabelHost, EditHost);
  form->addRow(Translate("用户名"), EditUser);
  form->addRow(Translate("口令"), EditPass);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  BtnRegister = new QPushButton(Translate("注册"), this);
  BtnCancel = new QPushButton(Translate("关闭"), this);
  BtnLogin = new QPushButton(Translate("登录"), this);
  BtnLogin->setDefault(true);
  row->addWidget(BtnRegister);
  row->addStretch();
  row->addWidget(BtnCancel);
  row->addWidget(BtnLogin);
  layout->addLayout(row);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnLogin, &QPushButton::clicked, this, &QDialog::accept);
}

// The host row is hidden and also cleared, so no old host is read in member mode. Focus goes to
// the user field when no user is remembered, otherwise straight to the password.
void LoginForm::SetMemberMode(const QString& user) {
  LabelHost->hide();
  EditHost->hide();
  EditHost->clear();
  EditUser->setText(user);
  EditPass->clear();
  (user.isEmpty() ? EditUser : EditPass)->setFocus();
}

// The host row is shown and enabled again in case member mode hid it. Focus goes to the host when
// it is empty, otherwise to the password, which always starts empty.
void LoginForm::SetDomainMode(const QString& host, const QString& user) {
  LabelHost->show();
  EditHost->show();
  EditHost->setEnabled(true);
  EditHost->setText(host);
  EditUser->setText(user);
  EditPass->clear();
  (host.isEmpty() ? EditHost : EditPass)->setFocus();
}

// NoInsert keeps the combo box from adding typed searches to its own list. message and question
// default to message boxes; tests can replace them.
LibraryPage::LibraryPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("SearchPage"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  SearchBox = new QComboBox(this);
  SearchBox->setEditable(true);
  SearchBox->setInsertPolicy(QComboBox::NoInsert);
  SearchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  SearchBtn = new QPushButton(Translate("搜索书籍"), this);
  NewBooksBtn = new QPushButton(Translate("最近新书"), this);
  row->addWidget(SearchBox);
  row->addWidget(SearchBtn);
  row->addWidget(NewBooksBtn);
  layout->addLayout(row);
  FoundBooks = new QTreeWidget(this);
  FoundBooks->setObjectName(QStringLiteral("FoundBooks"));
  FoundBooks->setRootIsDecorated(false);
  FoundBooks->setSortingEnabled(true);
  layout->addWidget(FoundBooks);
  message = [this](const QString& text) { QMessageBox::information(this, Translate("信息"), text); };
  question = [this](const QString& text) {
    return QMessageBox::question(this, Translate("信息"), text) == QMessageBox::Yes;
  };
  connect(SearchBtn, &QPushButton::clicked, this, &LibraryPage::SearchBtnClick);
  connect(SearchBox->lineEdit(), &QLineEdit::returnPressed, this, &LibraryPage::SearchBtnClick);
  connect(NewBooksBtn, &QPushButton::clicked, this, &LibraryPage::ShowNewest);
  connect(FoundBooks, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { RowActivated(item); });
  // Right Shift on the header copies instead of sorting; the keys are
  // watched application-wide because the header rarely has the focus.
  FoundBooks->header()->viewport()->installEventFilter(this);
  qApp->installEventFilter(this);
  // Ctrl+Shift+O does nothing until a domain has been joined or its listing shown, since both set
  // lastDomain_; the file dialog opens in the "bookdir" folder.
  auto* domainUpload = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
  connect(domainUpload, &QShortcut::activated, this, [this] {
    if (lastDomain_.isEmpty()) return;
    const QString path = QFileDialog::getOpenFileName(this, Translate("上传书籍"), state_.settings.Value("bookdir"));
    if (!path.isEmpty()) UploadToDomain(path);
  });
}

// Only the stop flag is set; workers hold their own share of it, so they can still read it after
// the page is gone.
LibraryPage::~LibraryPage() {
  if (stop_) stop_->store(true);
}

// Each Shift key is tracked by its native virtual key, because Qt's modifier flags do not tell
// left from right. Returning true swallows the header press, so no sort happens.
bool LibraryPage::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Shift) {
      const bool down = e->type() == QEvent::KeyPress;
      if (k->nativeVirtualKey() == kRightShiftSym) rightShift_ = down;
      else if (k->nativeVirtualKey() == kLeftShiftSym) leftShift_ = down;
    }
  } else if (e->type() == QEvent::MouseButtonPress && o == FoundBooks->header()->viewport()) {
    // A Shift released outside the program leaves no release here.
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) rightShift_ = leftShift_ = false;
    if (HeaderClicked(rightShift_, leftShift_)) return true;
  }
  return QWidget::eventFilter(o, e);
}

// Without Right Shift the click goes on to the header and sorts as usual. Rows are read in their
// current display order, with columns 0 and 1 taken from each row; the text layout is CopiedRows'
// work.
bool LibraryPage::HeaderClicked(bool rightShift, bool leftShift) {
  if (!rightShift) return false;
  std::vector<std::pair<QString, QString>> rows;
  for (int i = 0; i < FoundBooks->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FoundBooks->topLevelItem(i);
    rows.emplace_back(item->text(0), item->text(1));
  }
  QGuiApplication::clipboard()->setText(CopiedRows(rows, leftShift));
  return true;
}

// The client is built once and reused until a log-out resets library_. Custom libraries come from
// the ";"-separated "customlib" setting with empty parts dropped, so "a;;b" gives two; at most 16
// are kept. A scrambler value is used only when it parses and fits 16 bits: "70000" or "x" leaves
// the Options default.
std::shared_ptr<OnlineLibrary> LibraryPage::Library() {
  if (!library_) {
    OnlineLibrary::Options o;
    o.projectServer = ProjectServerHost(state_);
    o.userName = QSysInfo::machineHostName().left(19);
    o.codePage = SystemCodePage();
    const QString custom = state_.settings.Value(QStringLiteral("customlib"));
    o.customLibraries = custom.split(QLatin1Char(';'), Qt::SkipEmptyParts).mid(0, 16);
    bool okA = false, okB = false;
    const uint a = state_.settings.Value(QStringLiteral("scrambler_a")).toUInt(&okA);
    const uint b = state_.settings.Value(QStringLiteral("scrambler_b")).toUInt(&okB);
    if (okA && a <= 0xFFFF) o.scrambler.a = quint16(a);
    if (okB && b <= 0xFFFF) o.scrambler.b = quint16(b);
    library_ = std::make_shared<OnlineLibrary>(o);
  }
  return library_;
}

// busy_ is set and the busy cursor is shown before the thread starts. The completion is posted to
// qApp rather than the page, so the cursor is restored even when the page was destroyed; done runs
// only while the page exists. busy_ is not checked here; each caller checks it itself.
void LibraryPage::RunInBackground(std::function<void()> work, std::function<void()> done) {
  busy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<LibraryPage> self(this);
  // The library stays alive for the worker even if the page goes first.
  std::thread([self, lib = Library(), work = std::move(work), done = std::move(done)]() mutable {
    work();
    QMetaObject::invokeMethod(qApp, [self, done = std::move(done)] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->busy_ = false;
      done();
    }, Qt::QueuedConnection);
  }).detach();
}

// Any word starting with "hot_" counts, including "hot_" or "hot_x"; RunCommand turns those into
// at least one day.
bool LibraryPage::IsCommand(const QString& word) {
  static const QStringList words = {"login", "search", "newbooks", "bbs", "upgrade", "upload"};
  return words.contains(word) || word.startsWith(QLatin1String("hot_"));
}

void LibraryPage::RegisterCommands(NavigatorCommandTable& table) {
  table.AddFamily(&LibraryPage::IsCommand, [this](NavNode*, const QString& w) { RunCommand(w); });
}

bool LibraryPage::RunCommand(const QString& word) {
  if (word == QLatin1String("login")) {
    ToggleLogin();
  } else if (word == QLatin1String("search")) {
    emit ShowMe();
    SearchBox->setFocus();
  } else if (word == QLatin1String("newbooks")) {
    ShowNewest();
  } else if (word == QLatin1String("bbs")) {
    ShowForum();
  } else if (word.startsWith(QLatin1String("hot_"))) {
    // "hot_7" gives 7 days, while "hot_", "hot_x" or "hot_0" give toInt 0 and so 1 day.
    ShowHot(std::max(1, word.mid(4).toInt()));
  } else if (word == QLatin1String("upgrade")) {
    UpgradeCommand();
  } else if (word == QLatin1String("upload")) {
    const QString path = QFileDialog::getOpenFileName(this, Translate("上传书籍"), state_.settings.Value("bookdir"));
    if (!path.isEmpty()) UploadBook(path);
  } else {
    return false;
  }
  return true;
}

// When already logged in, a confirmed log-out clears the stored name and password. Resetting
// library_ makes the next Library() call build a fresh client. Otherwise the member form runs, and
// an empty user or password ends silently.
void LibraryPage::ToggleLogin() {
  if (busy_) return;
  auto lib = Library();
  if (lib->loggedIn()) {
    if (!question(Translate("你已经登录。要注销吗？"))) return;
    state_.settings.SetGlobal("BBS_username", QString());
    state_.settings.secrets.SetValue(QStringLiteral("BBS_password"), QString());
    // A new client forgets the session and the level.
    library_.reset();
    emit StatusChanged(2, Translate("想加会员请看澄鉴主页"));
    return;
  }
  LoginForm form(this);
  form.SetMemberMode(state_.settings.Value(QStringLiteral("BBS_username")));
  connect(form.BtnRegister, &QPushButton::clicked, this, [this] {
    // Code pages 936 and 950 get the member application page; every other code page gets the
    // English text.
    const int cp = SystemCodePage();
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + ProjectServerHost(state_) +
                                   (cp == 936 || cp == 950 ? QStringLiteral("/member_apply.html")
                                                           : QStringLiteral("/donate_en.txt"))));
  });
  if (form.exec() != QDialog::Accepted) return;
  const QString user = form.EditUser->text().trimmed();
  const QString password = form.EditPass->text();
  if (user.isEmpty() || password.isEmpty()) return;
  auto answer = std::make_shared<int>(-1);
  // The worker stores MemberLogin's number in answer, but the outcome is judged by
  // lib->loggedIn(). A failed attempt also wipes the stored credentials, and lib is the client
  // captured here even if library_ changes meanwhile.
  RunInBackground([lib, user, password, answer] { *answer = lib->MemberLogin(user, password); },
                  [this, lib, user, password, answer] {
                    if (lib->loggedIn()) {
                      state_.settings.SetGlobal("BBS_username", user);
                      state_.settings.secrets.SetValue(QStringLiteral("BBS_password"), password);
                      emit StatusChanged(2, user);
                      emit MemberLoggedIn(user, lib->memberLevel());
                      message(Translate("登录成功！"));
                    } else {
                      state_.settings.SetGlobal("BBS_username", QString());
                      state_.settings.secrets.SetValue(QStringLiteral("BBS_password"), QString());
                      message(Translate(lib->membershipExpired() ? "会员已过期！" : "登录失败！"));
                    }
                  });
}

// The host is saved even when empty, which clears it, and an empty host stops there. The user name
// is saved before the attempt; the password is never stored.
void LibraryPage::JoinDomain(std::function<void(const QByteArray& xml)> joined) {
  if (busy_) return;
  LoginForm form(this);
  form.SetDomainMode(state_.settings.Value(QStringLiteral("domain_host")),
                     state_.settings.Value(QStringLiteral("domain_user")));
  if (form.exec() != QDialog::Accepted) return;
  const QString host = form.EditHost->text().trimmed();
  state_.settings.SetGlobal("domain_host", host);
  if (host.isEmpty()) return;
  const QString user = form.EditUser->text().trimmed();
  const QString password = form.EditPass->text();
  state_.settings.SetGlobal("domain_user", user);
  auto lib = Library();
  auto answer = std::make_shared<std::optional<QByteArray>>();
  RunInBackground([lib, host, user, password, answer] {
    *answer = lib->JoinDomain(host, user, password);
    // The domain's own library joins the list, its categories asked for
    // with the domain user.
    if (*answer) lib->AddDomainLibrary(host);
  }, [this, host, answer, joined = std::move(joined)] {
    // On success uploads go to this host as the joined user, so domainUser_ is cleared. joined is
    // called only for an answer of at least 4 bytes.
    if (!*answer) return;
    lastDomain_ = host;
    domainUser_.clear();  // the joined user from now on
    if (joined && (*answer)->size() >= 4) joined(**answer);
  });
}

// Host and user are copied before the thread starts, so a later listing cannot redirect this
// upload. An empty domainUser_ means a plain upload; otherwise the upload goes as that listing's
// user.
void LibraryPage::UploadToDomain(const QString& path) {
  if (busy_ || lastDomain_.isEmpty()) return;
  auto lib = Library();
  const QString host = lastDomain_;
  auto ok = std::make_shared<bool>(false);
  emit StatusChanged(3, Translate("正在上传 %s").replace(QLatin1String("%s"), QFileInfo(path).fileName()));
  const QString user = domainUser_;
  RunInBackground([lib, host, user, path, ok] {
    *ok = user.isEmpty() ? lib->SendDomainUpload(host, path) : lib->SendDomainUploadAs(host, user, path);
  }, [this, ok] { message(Translate(*ok ? "上传成功！" : "上传失败！")); });
}

// An unparsable address or a busy page does nothing. The worker finds the host's position in the
// library list and fetches the list file only for a listed host.
void LibraryPage::ShowDomainListing(const QString& address) {
  const std::optional<DomainListing> domain = ParseDomainListing(address);
  if (!domain || busy_) return;
  auto lib = Library();
  auto index = std::make_shared<int>(-1);
  auto body = std::make_shared<std::optional<QByteArray>>();
  RunInBackground([lib, address, host = domain->host, index, body] {
    *index = LibraryIndexOfHost(lib->LoadLibraryList(), host);
    if (*index >= 0) *body = lib->FetchListFile(address);
  }, [this, domain = *domain, index, body] {
    // A host outside the library list gets nothing: no rows, no uploads.
    if (*index < 0) return;
    // Rows are tagged as that library's books with index + 1: a host at index 2 gives source 3. A
    // failed fetch still shows an empty list and sets the upload target.
    SetColumns({{"来源", 80}, {"书名", 250}, {"上传者", 80}, {"作者", 80}, {"大小", 80}, {"更新时间", 120}, {"状态", 80}},
               kNewestTag);
    domainListing_ = true;
    lastDomain_ = domain.host;
    domainUser_ = domain.user;
    const std::vector<QStringList> rows = *body ? ParseSearchAnswer(**body) : std::vector<QStringList>{};
    for (const QStringList& fields : rows) AddResultRow(*index + 1, fields, QString());
    emit StatusChanged(3, FormatCount("共有文件 %d 个", qsizetype(rows.size())));
    emit ShowMe();
  });
}

// Skipped when "disablecloud" is "1". This uses neither busy_ nor the busy cursor, so it can run
// beside another job. The cloud list is fetched only when EnsureMemberLevel succeeds and the level
// is 4 or more; the merge keeps only entries whose path is an existing file.
void LibraryPage::SyncCloudAfterLogin(const std::shared_ptr<OnlineLibrary>& lib, const QString& user) {
  if (state_.settings.Value(QStringLiteral("disablecloud")) == QLatin1String("1")) return;
  auto body = std::make_shared<std::optional<QByteArray>>();
  QPointer<LibraryPage> self(this);
  std::thread([self, lib, user, body] {
    if (lib->EnsureMemberLevel(user) && lib->memberLevel() >= 4) *body = lib->FetchCloudList(user);
    QMetaObject::invokeMethod(qApp, [self, body] {
      // The merge writes the list the navigator also writes: on this thread.
      if (!self || !*body) return;
      MergeCloudRecentList(RecentList::FileIn(self->state_.programFolder), **body,
                           [](const QString& path) { return QFileInfo(path).isFile(); });
    }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace pelko
