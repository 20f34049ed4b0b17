#include "library/ui/LibraryPage.h"

#include <QApplication>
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

#include "core/CodePage.h"
#include "library/OnlineLibrary.h"
#include "library/SafeNames.h"
#include "library/Upgrade.h"
#include "social/Translate.h"
#include "view/AppState.h"

namespace pelko {
namespace {

constexpr int kSearchTag = 1;
constexpr int kNewestTag = 2;
constexpr int kHotTag = 4;
constexpr int kForumTag = 5;
// Item data: library (-1 local), category, and for web/forum rows the address.
constexpr int kLibraryRole = Qt::UserRole + 1;
constexpr int kCategoryRole = Qt::UserRole + 2;
constexpr int kStatusRole = Qt::UserRole + 3;

QString FormatCount(const char* key, qsizetype n) {
  return Translate(key).replace(QLatin1String("%d"), QString::number(n));
}

QColor StatusColour(int status) {
  switch (status) {
    case 2: return QColor(128, 0, 0);  // maroon
    case 3: return Qt::blue;
    case 4: return QColor(0, 128, 0);
    default: return {};
  }
}

}  // namespace

QString ProjectServerHost(const AppState& state) {
  const QString set = state.settings.Value(QStringLiteral("project_server")).trimmed();
  if (!set.isEmpty()) return set;
  const QString env = qEnvironmentVariable("PELKO_SERVER").trimmed();
  return env.isEmpty() ? QStringLiteral("127.0.0.1:8080") : env;
}

TLoginForm::TLoginForm(QWidget* parent) : QDialog(parent) {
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

void TLoginForm::SetMemberMode(const QString& user) {
  LabelHost->hide();
  EditHost->hide();
  EditHost->clear();
  EditUser->setText(user);
  EditPass->clear();
  (user.isEmpty() ? EditUser : EditPass)->setFocus();
}

TLibraryPage::TLibraryPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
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
  connect(SearchBtn, &QPushButton::clicked, this, &TLibraryPage::SearchBtnClick);
  connect(SearchBox->lineEdit(), &QLineEdit::returnPressed, this, &TLibraryPage::SearchBtnClick);
  connect(NewBooksBtn, &QPushButton::clicked, this, &TLibraryPage::ShowNewest);
  connect(FoundBooks, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { RowActivated(item); });
}

TLibraryPage::~TLibraryPage() = default;

std::shared_ptr<OnlineLibrary> TLibraryPage::Library() {
  if (!library_) {
    OnlineLibrary::Options o;
    o.projectServer = ProjectServerHost(state_);
    o.userName = QSysInfo::machineHostName().left(19);
    o.codePage = SystemCodePage();
    const QString custom = state_.settings.Value(QStringLiteral("customlib"));
    o.customLibraries = custom.split(QLatin1Char(';'), Qt::SkipEmptyParts).mid(0, 16);
    library_ = std::make_shared<OnlineLibrary>(o);
  }
  return library_;
}

void TLibraryPage::RunInBackground(std::function<void()> work, std::function<void()> done) {
  busy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<TLibraryPage> self(this);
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

bool TLibraryPage::RunCommand(const QString& word) {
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

void TLibraryPage::ToggleLogin() {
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
  TLoginForm form(this);
  form.SetMemberMode(state_.settings.Value(QStringLiteral("BBS_username")));
  connect(form.BtnRegister, &QPushButton::clicked, this, [this] {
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
  RunInBackground([lib, user, password, answer] { *answer = lib->MemberLogin(user, password); },
                  [this, lib, user, password, answer] {
                    if (lib->loggedIn()) {
                      state_.settings.SetGlobal("BBS_username", user);
                      state_.settings.secrets.SetValue(QStringLiteral("BBS_password"), password);
                      emit StatusChanged(2, user);
                      message(Translate("登录成功！"));
                    } else {
                      state_.settings.SetGlobal("BBS_username", QString());
                      state_.settings.secrets.SetValue(QStringLiteral("BBS_password"), QString());
                      message(Translate(lib->membershipExpired() ? "会员已过期！" : "登录失败！"));
                    }
                  });
}

void TLibraryPage::SetColumns(const QList<QPair<QString, int>>& columns, int tag) {
  listTag_ = tag;
  FoundBooks->clear();
  FoundBooks->setSortingEnabled(false);
  FoundBooks->setColumnCount(int(columns.size()));
  QStringList labels;
  for (const auto& c : columns) labels << Translate(c.first);
  FoundBooks->setHeaderLabels(labels);
  for (int i = 0; i < columns.size(); ++i) FoundBooks->setColumnWidth(i, columns[i].second);
}

void TLibraryPage::SearchBtnClick() {
  if (busy_) return;
  QString query = SearchBox->currentText().trimmed();
  if (query.isEmpty()) return;
  if (SearchBox->findText(query) < 0) SearchBox->insertItem(0, query);
  emit StatusChanged(3, Translate("正在搜索") + QStringLiteral("..."));
  SearchBtn->setText(Translate("停止搜索"));
  SetColumns({{"来源", 120}, {"书名", 250}, {"最新章节", 250}, {"作者", 100}, {"字数", 80}, {"更新", 100}, {"状态", 100}},
             kSearchTag);
  auto lib = Library();
  auto found = std::make_shared<std::vector<FoundBook>>();
  RunInBackground([lib, query, found] { *found = lib->Search(query); },
                  [this, lib, found] {
                    for (const FoundBook& b : *found) {
                      auto* item = new QTreeWidgetItem(FoundBooks);
                      item->setText(0, Translate(lib->CategoryCaption(b)));
                      for (int i = 0; i < 6; ++i)
                        item->setText(i + 1, i == 5 ? Translate(MembershipName(b.status())) : b.fields.value(i));
                      item->setData(0, kLibraryRole, b.library);
                      item->setData(0, kCategoryRole, b.category());
                      item->setData(0, kStatusRole, b.status());
                      if (const QColor c = StatusColour(b.status()); c.isValid())
                        for (int i = 0; i < 7; ++i) item->setForeground(i, c);
                    }
                    FoundBooks->setSortingEnabled(true);
                    SearchBtn->setText(Translate("搜索书籍"));
                    emit StatusChanged(3, FormatCount("搜索完毕, 找到书籍 %d 本", qsizetype(found->size())));
                  });
  emit ShowMe();
}

void TLibraryPage::ShowNewest() {
  if (busy_) return;
  SetColumns({{"来源", 80}, {"书名", 250}, {"上传者", 80}, {"作者", 80}, {"大小", 80}, {"更新时间", 120}, {"状态", 80}},
             kNewestTag);
  auto lib = Library();
  auto rows = std::make_shared<std::optional<std::vector<NewestBook>>>();
  RunInBackground([lib, rows] { *rows = lib->NewestBooks(); },
                  [this, rows] {
                    if (!*rows) return;
                    for (const NewestBook& n : **rows) {
                      auto* item = new QTreeWidgetItem(FoundBooks, {Translate("共享书库"), n.title, n.uploader, QString(),
                                                                    n.size, n.time, QString()});
                      item->setData(0, kLibraryRole, 0);
                      item->setData(0, kCategoryRole, 0);
                      item->setData(0, kStatusRole, 1);
                    }
                  });
  emit ShowMe();
}

void TLibraryPage::ShowHot(int days) {
  if (busy_) return;
  SetColumns({{"排名", 100}, {"书名", 250}, {"读者数", 100}}, kHotTag);
  auto lib = Library();
  auto rows = std::make_shared<std::optional<std::vector<std::pair<QString, QString>>>>();
  RunInBackground([lib, rows, days] { *rows = lib->HotBooks(days); },
                  [this, rows] {
                    if (!*rows) return;
                    int rank = 0;
                    for (const auto& [count, title] : **rows)
                      new QTreeWidgetItem(FoundBooks, {QString::number(++rank), title, count});
                  });
  emit ShowMe();
}

void TLibraryPage::ShowForum() {
  if (busy_) return;
  SetColumns({{"论坛", 200}, {QString(), 300}}, kForumTag);
  auto lib = Library();
  auto rows = std::make_shared<std::optional<std::vector<std::pair<QString, QString>>>>();
  RunInBackground([lib, rows] { *rows = lib->ForumList(); },
                  [this, rows] {
                    if (!*rows) return;
                    for (const auto& [title, address] : **rows) new QTreeWidgetItem(FoundBooks, {title, address});
                  });
  emit ShowMe();
}

void TLibraryPage::RowActivated(QTreeWidgetItem* item) {
  if (!item || busy_) return;
  if (listTag_ == kHotTag) {
    SearchBox->setEditText(item->text(1));
    return SearchBtnClick();
  }
  if (listTag_ == kForumTag) {
    const QUrl url(item->text(1));
    // Only web addresses leave for the browser.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
    return;
  }
  DownloadRow(item);
}

void TLibraryPage::DownloadRow(QTreeWidgetItem* item) {
  const int library = item->data(0, kLibraryRole).toInt();
  const int category = item->data(0, kCategoryRole).toInt();
  const int status = item->data(0, kStatusRole).toInt();
  const QString name = item->text(1);
  auto lib = Library();
  const int required = RequiredMemberLevel(status);
  if (category >= 0 && required > 0) {
    const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
    if (!lib->EnsureMemberLevel(member) || lib->memberLevel() < required) {
      message(Translate("你的权限不足以下载本书！"));
      return;
    }
  }
  QString folder = state_.settings.Value(QStringLiteral("bookdir"));
  if (folder.isEmpty()) folder = state_.programFolder + QStringLiteral("books");
  QDir().mkpath(folder);
  const QString target = SafePathIn(folder, name);
  if (target.isEmpty()) return message(Translate("无法下载！"));
  if (QFileInfo::exists(target)) {
    QMessageBox box(QMessageBox::Question, Translate("信息"), Translate("本书曾经下载过，你可以"), QMessageBox::NoButton,
                    this);
    QPushButton* again = box.addButton(Translate("重新下载"), QMessageBox::AcceptRole);
    QPushButton* open = box.addButton(Translate("直接打开"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("  ") + Translate("取消") + QStringLiteral("  "), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == open) return emit OpenBookRequested(target);
    if (box.clickedButton() != again) return;
  }
  auto body = std::make_shared<std::optional<QByteArray>>();
  RunInBackground([lib, library, category, name, body] { *body = lib->Download(library, category, name); },
                  [this, body, target] {
                    QSaveFile f(target);
                    if (!*body || (*body)->isEmpty() || !f.open(QIODevice::WriteOnly) ||
                        f.write(**body) != (*body)->size() || !f.commit())
                      return message(Translate("无法下载！"));
                    emit OpenBookRequested(target);
                  });
}

void TLibraryPage::UploadBook(const QString& path) {
  if (busy_) return;
  auto lib = Library();
  if (lib->uploadBarred()) return;
  QString uploader = state_.settings.Value(QStringLiteral("BBS_username"));
  if (uploader.isEmpty()) uploader = QLatin1Char('{') + QSysInfo::machineHostName() + QLatin1Char('}');
  const qint64 size = QFileInfo(path).size();
  auto there = std::make_shared<qint64>(-1);
  // First the size of the server's copy; the question, if any, on this
  // thread; then the upload on a worker again.
  RunInBackground([lib, path, there] { *there = lib->ServerCopySize(path); },
                  [this, lib, path, uploader, size, there] {
                    if (*there == size) return message(Translate("本书已经存在于服务器！"));
                    if (*there >= 0 && !question(Translate("同名书籍已经存在于服务器，你真的要覆盖吗？"))) return;
                    emit StatusChanged(3, Translate("正在上传 %s").replace(QLatin1String("%s"), QFileInfo(path).fileName()));
                    auto ok = std::make_shared<bool>(false);
                    RunInBackground([lib, path, uploader, ok] { *ok = lib->SendUpload(path, uploader); },
                                    [this, ok] { message(Translate(*ok ? "上传成功！" : "上传失败！")); });
                  });
}

namespace {

QByteArray FetchBody(const QString& address) {
  const HttpReply r = HttpGet(address);
  return r.ok() && r.status == 200 ? *r.body : QByteArray();
}

}  // namespace

void TLibraryPage::Tick() {
  if (stepRunning_->exchange(true)) return;
  const QString host = ProjectServerHost(state_);
  if (!ticker_) {
    UpgradeTicker::Calls calls;
    calls.online = [] { return true; };  // a failed request is what offline looks like here
    calls.version = [host] { return ParseVersion(FetchBody(QStringLiteral("http://") + host + "/version.txt")); };
    calls.newBuild = [host] { return ParseNewBuild(FetchBody(QStringLiteral("http://") + host + "/newbuild.txt")); };
    calls.loadNotices = [host] { return !FetchBody(QStringLiteral("http://") + host + "/notice2.txt").isEmpty(); };
    QPointer<TLibraryPage> self(this);
    calls.newerVersion = [self](int version) {
      QMetaObject::invokeMethod(qApp, [self, version] {
        if (!self) return;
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
  QPointer<TLibraryPage> self(this);
  std::thread([self, ticker = ticker_, running = stepRunning_, lib = Library(), user, password, autoUpgrade] {
    bool loggedInNow = false;
    // The background log-in runs inside the step (every 20th tick).
    UpgradeTicker& t = *ticker;
    const int before = t.ticks();
    t.Step(autoUpgrade);
    if ((before + 1) % 20 == 0 && !lib->loggedIn() && !user.isEmpty() && !password.isEmpty())
      loggedInNow = lib->MemberLogin(user, password) > 0;
    const QString notice = t.newBuildNotice();
    running->store(false);
    QMetaObject::invokeMethod(qApp, [self, notice, loggedInNow, user] {
      if (!self) return;
      if (!notice.isEmpty()) emit self->StatusChanged(3, Translate("你的澄鉴读书版本不是最新的！"));
      if (loggedInNow) emit self->StatusChanged(2, user);
    }, Qt::QueuedConnection);
  }).detach();
}

void TLibraryPage::UpgradeCommand() {
  if (busy_ || stepRunning_->exchange(true)) return;
  if (!ticker_) {
    stepRunning_->store(false);
    Tick();  // builds the ticker; the command runs on the next click
    return;
  }
  auto ticker = ticker_;
  auto running = stepRunning_;
  RunInBackground([ticker, running] {
    if (ticker->newBuildNotice().isEmpty()) ticker->CheckNewBuild(true);
    running->store(false);
  }, [this, ticker] {
    if (ticker->newBuildNotice().isEmpty()) return message(Translate("你的版本已经是最新的！"));
    StartUpgrade(0, ticker->newBuild());
  });
}

void TLibraryPage::StartUpgrade(int version, int build) {
  if (busy_) return;
  UpgradeRequest r;
  r.projectServer = ProjectServerHost(state_);
  r.programFolder = QCoreApplication::applicationDirPath();
  r.publicKey = state_.settings.Value(QStringLiteral("upgrade_public_key"));
  if (r.publicKey.isEmpty()) r.publicKey = QString::fromLatin1(kDefaultUpgradePublicKey);
  r.logFile = state_.programFolder + QStringLiteral("pelko.log");
  if (!state_.book.path.isEmpty()) r.restartArguments << state_.book.path;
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
