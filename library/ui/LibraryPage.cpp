#include "library/ui/LibraryPage.h"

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
constexpr int kAddressRole = Qt::UserRole + 4;
// Column 1: the book's name as the server spells it, for requesting it.
constexpr int kNameRole = Qt::UserRole + 5;
// X11 key symbols of the two Shift keys: Qt's modifiers do not tell them apart.
constexpr quint32 kLeftShiftSym = 0xffe1;
constexpr quint32 kRightShiftSym = 0xffe2;

// Names from servers and sites are shown without the characters that
// reorder text, so a row reads as what it names; the server's own spelling
// stays with the row.
void SetRowTexts(QTreeWidgetItem* item, const QStringList& texts) {
  for (int i = 0; i < texts.size(); ++i) item->setText(i, RemoveBidiControls(texts[i]));
  if (texts.size() > 1) item->setData(1, kNameRole, texts[1]);
}

QString ServerName(const QTreeWidgetItem* item) {
  const QVariant name = item->data(1, kNameRole);
  return name.isValid() ? name.toString() : item->text(1);
}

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

void TLoginForm::SetDomainMode(const QString& host, const QString& user) {
  LabelHost->show();
  EditHost->show();
  EditHost->setEnabled(true);
  EditHost->setText(host);
  EditUser->setText(user);
  EditPass->clear();
  (host.isEmpty() ? EditHost : EditPass)->setFocus();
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
  // Right Shift on the header copies instead of sorting; the keys are
  // watched application-wide because the header rarely has the focus.
  FoundBooks->header()->viewport()->installEventFilter(this);
  qApp->installEventFilter(this);
  auto* domainUpload = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
  connect(domainUpload, &QShortcut::activated, this, [this] {
    if (lastDomain_.isEmpty()) return;
    const QString path = QFileDialog::getOpenFileName(this, Translate("上传书籍"), state_.settings.Value("bookdir"));
    if (!path.isEmpty()) UploadToDomain(path);
  });
}

TLibraryPage::~TLibraryPage() {
  if (stop_) stop_->store(true);
}

bool TLibraryPage::eventFilter(QObject* o, QEvent* e) {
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

bool TLibraryPage::HeaderClicked(bool rightShift, bool leftShift) {
  if (!rightShift) return false;
  std::vector<std::pair<QString, QString>> rows;
  for (int i = 0; i < FoundBooks->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FoundBooks->topLevelItem(i);
    rows.emplace_back(item->text(0), item->text(1));
  }
  QGuiApplication::clipboard()->setText(CopiedRows(rows, leftShift));
  return true;
}

std::shared_ptr<OnlineLibrary> TLibraryPage::Library() {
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
                      emit MemberLoggedIn(user, lib->memberLevel());
                      message(Translate("登录成功！"));
                    } else {
                      state_.settings.SetGlobal("BBS_username", QString());
                      state_.settings.secrets.SetValue(QStringLiteral("BBS_password"), QString());
                      message(Translate(lib->membershipExpired() ? "会员已过期！" : "登录失败！"));
                    }
                  });
}

void TLibraryPage::JoinDomain(std::function<void(const QByteArray& xml)> joined) {
  if (busy_) return;
  TLoginForm form(this);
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
    if (!*answer) return;
    lastDomain_ = host;
    domainUser_.clear();  // the joined user from now on
    if (joined && (*answer)->size() >= 4) joined(**answer);
  });
}

void TLibraryPage::UploadToDomain(const QString& path) {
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

void TLibraryPage::ShowDomainListing(const QString& address) {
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

void TLibraryPage::SetColumns(const QList<QPair<QString, int>>& columns, int tag) {
  // Another list replaces a running search: its late rows are dropped and
  // its site workers stop.
  if (tag != kSearchTag && searching_) {
    if (stop_) stop_->store(true);
    running_.reset();
    searching_ = false;
    SearchBtn->setText(Translate("搜索书籍"));
  }
  listTag_ = tag;
  domainListing_ = false;
  FoundBooks->clear();
  FoundBooks->setSortingEnabled(false);
  FoundBooks->setColumnCount(int(columns.size()));
  QStringList labels;
  for (const auto& c : columns) labels << Translate(c.first);
  FoundBooks->setHeaderLabels(labels);
  for (int i = 0; i < columns.size(); ++i) FoundBooks->setColumnWidth(i, columns[i].second);
}

void TLibraryPage::SearchBtnClick() {
  // While a search runs the button stops the web-site workers.
  if (searching()) return stop_->store(true);
  if (busy_) return;
  const QString query = LibraryQuery(SearchBox->currentText());
  if (query.isEmpty()) return;
  if (SearchBox->findText(query) < 0) SearchBox->insertItem(0, query);
  emit StatusChanged(3, Translate("正在搜索") + QStringLiteral("..."));
  SearchBtn->setText(Translate("停止搜索"));
  SetColumns({{"来源", 120}, {"书名", 250}, {"最新章节", 250}, {"作者", 100}, {"字数", 80}, {"更新", 100}, {"状态", 100}},
             kSearchTag);
  found_ = 0;
  searching_ = true;
  auto lib = Library();
  std::vector<NovelSearchSite> sites;
  if (state_.settings.Value(QStringLiteral("search_pelko_only")) != QLatin1String("1"))
    sites = NovelSearchSites(DefaultSiteRules());
  QString folder = state_.settings.Value(QStringLiteral("bookdir"));
  if (folder.isEmpty()) folder = state_.programFolder + QStringLiteral("books");
  // Workers still to finish, counted on this thread: the local one, one per
  // site and the one that loads the library list, which adds one per
  // library before it starts them.  Every worker posts its rows before its
  // end, so the last end comes after every row.
  pending_ = int(sites.size()) + 2;
  auto running = std::make_shared<std::atomic<int>>(0);  // this search's token
  auto stop = std::make_shared<std::atomic<bool>>(false);
  running_ = running;
  stop_ = stop;
  QPointer<TLibraryPage> self(this);
  // Rows reach the window thread in order; a later search drops the rows
  // of an earlier one.
  auto post = [self, running](int source, QStringList fields, QString address) {
    QMetaObject::invokeMethod(qApp, [self, running, source, fields = std::move(fields), address = std::move(address)] {
      if (self && self->running_ == running) self->AddResultRow(source, fields, address);
    }, Qt::QueuedConnection);
  };
  auto more = [self, running](int workers) {
    QMetaObject::invokeMethod(qApp, [self, running, workers] {
      if (self && self->running_ == running) self->pending_ += workers;
    }, Qt::QueuedConnection);
  };
  auto done = [self, running] {
    QMetaObject::invokeMethod(qApp, [self, running] {
      if (self && self->running_ == running) self->SearchWorkerDone();
    }, Qt::QueuedConnection);
  };
  std::thread([folder, query, post, done] {
    for (SearchRecord& r : SearchLocalBooks(folder, query)) post(0, std::move(r.fields), std::move(r.address));
    done();
  }).detach();
  for (const NovelSearchSite& site : sites)
    std::thread([site, query, post, done, stop] {
      for (SearchRecord& r : SearchNovelSite(site, query, [stop] { return stop->load(); }))
        post(-1, std::move(r.fields), std::move(r.address));
      done();
    }).detach();
  std::thread([lib, query, post, done, more] {
    const int count = int(lib->LoadLibraryList().size());
    more(count);
    for (int i = 0; i < count; ++i)
      std::thread([lib, query, post, done, i] {
        for (FoundBook& b : lib->SearchLibrary(i, query)) post(i + 1, std::move(b.fields), QString());
        done();
      }).detach();
    done();
  }).detach();
  emit ShowMe();
}

void TLibraryPage::AddResultRow(int source, const QStringList& fields, const QString& address) {
  auto* item = new QTreeWidgetItem(FoundBooks);
  FoundBook b{source - 1, fields};
  const bool web = source < 0;
  QStringList texts(7);
  if (web) {
    texts[0] = fields.value(6);
    item->setData(0, kLibraryRole, -2);
    item->setData(0, kAddressRole, address);
  } else {
    texts[0] = Translate(source == 0 ? QStringLiteral("本地书库") : Library()->CategoryCaption(b));
    item->setData(0, kLibraryRole, source - 1);
    item->setData(0, kCategoryRole, source == 0 ? -1 : b.category());
    item->setData(0, kStatusRole, b.status());
    item->setData(0, kAddressRole, address);
  }
  for (int i = 0; i < 6; ++i) texts[i + 1] = i == 5 && !web ? Translate(MembershipName(b.status())) : fields.value(i);
  SetRowTexts(item, texts);
  if (!web)
    if (const QColor c = StatusColour(b.status()); c.isValid())
      for (int i = 0; i < 7; ++i) item->setForeground(i, c);
  ++found_;
  emit StatusChanged(3, FormatCount("正在搜索, 已找到书籍 %d 本", found_));
}

void TLibraryPage::SearchWorkerDone() {
  if (--pending_ > 0) return;
  searching_ = false;
  FoundBooks->setSortingEnabled(true);
  SearchBtn->setText(Translate("搜索书籍"));
  emit StatusChanged(3, FormatCount("搜索完毕, 找到书籍 %d 本", found_));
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
                      auto* item = new QTreeWidgetItem(FoundBooks);
                      SetRowTexts(item, {Translate("共享书库"), n.title, n.uploader, QString(), n.size, n.time, QString()});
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
                      SetRowTexts(new QTreeWidgetItem(FoundBooks), {QString::number(++rank), title, count});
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
                    // The address stays as it is: it is what a click opens.
                    for (const auto& [title, address] : **rows)
                      new QTreeWidgetItem(FoundBooks, {RemoveBidiControls(title), address});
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
  if (listTag_ == kSearchTag && library == -2) {
    // A novel site's book: its index page in the web-novel view.
    const QString address = item->data(0, kAddressRole).toString();
    if (!address.isEmpty()) emit WebBookRequested(address);
    return;
  }
  if (listTag_ == kSearchTag && library == -1) return emit OpenBookRequested(item->data(0, kAddressRole).toString());
  const int category = item->data(0, kCategoryRole).toInt();
  const int status = item->data(0, kStatusRole).toInt();
  const QString name = ServerName(item);
  auto lib = Library();
  const int required = RequiredMemberLevel(status);
  if (category >= 0 && required > 0) {
    const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
    if (!lib->EnsureMemberLevel(member) || lib->memberLevel() < required) {
      message(Translate("你的权限不足以下载本书！"));
      return;
    }
  }
  // Shift: downloaded, then opened by the desktop's own program for it.
  const bool withDesktop = QApplication::keyboardModifiers() & Qt::ShiftModifier;
  // Audio plays as a stream; the end of it moves on down the list.
  if (!withDesktop && category >= 0 && IsAudioExt(LowerExtension(name))) {
    FoundBooks->setCurrentItem(item);
    return emit PlayAudioRequested(lib->DownloadAddress(library, category, name));
  }
  if (!withDesktop && category >= 0 && IsVideoExt(LowerExtension(name)))
    return emit PlayVideoRequested(lib->DownloadAddress(library, category, name));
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
    if (box.clickedButton() == open) return OpenDownloaded(target, withDesktop);
    if (box.clickedButton() != again) return;
  }
  auto body = std::make_shared<std::optional<QByteArray>>();
  RunInBackground([lib, library, category, name, body] { *body = lib->Download(library, category, name); },
                  [this, body, target, withDesktop] {
                    QSaveFile f(target);
                    if (!*body || (*body)->isEmpty() || !f.open(QIODevice::WriteOnly) ||
                        f.write(**body) != (*body)->size() || !f.commit())
                      return message(Translate("无法下载！"));
                    OpenDownloaded(target, withDesktop);
                  });
}

void TLibraryPage::OpenDownloaded(const QString& path, bool withDesktop) {
  // A file from a server that the desktop would run as a program is never
  // handed to it; the reader opens it if it can.
  static const QStringList kRunnable = {"desktop", "sh", "run", "appimage", "bin", "exe", "com", "bat",
                                        "cmd", "msi", "jar", "py", "pl", "rb", "js", "vbs"};
  const bool runnable = kRunnable.contains(QFileInfo(path).suffix().toLower());
  if (withDesktop && !runnable && openWithDesktop(QUrl::fromLocalFile(path))) return;
  emit OpenBookRequested(path);
}

void TLibraryPage::PlayNextAudio() {
  if (busy_ || (listTag_ != kSearchTag && listTag_ != kNewestTag)) return;
  struct Candidate {
    QString name;
    int library, category, required;
  };
  std::vector<Candidate> rows;
  const int from = FoundBooks->indexOfTopLevelItem(FoundBooks->currentItem());
  for (int i = from + 1; i < FoundBooks->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FoundBooks->topLevelItem(i);
    const int library = item->data(0, kLibraryRole).toInt();
    const int category = item->data(0, kCategoryRole).toInt();
    if (library < 0 || category < 0 || !IsAudioExt(LowerExtension(ServerName(item)))) continue;
    rows.push_back({ServerName(item), library, category, RequiredMemberLevel(item->data(0, kStatusRole).toInt())});
  }
  if (rows.empty()) return;
  auto lib = Library();
  const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
  auto chosen = std::make_shared<int>(-1);
  auto address = std::make_shared<QString>();
  const int tag = listTag_;
  // The member's level may need asking the server: off the window thread.
  RunInBackground([lib, rows, member, chosen, address] {
    for (size_t i = 0; i < rows.size(); ++i) {
      const Candidate& c = rows[i];
      if (c.required > 0 && (!lib->EnsureMemberLevel(member) || lib->memberLevel() < c.required)) continue;
      *chosen = int(i);
      *address = lib->DownloadAddress(c.library, c.category, c.name);
      return;
    }
  }, [this, rows, from, chosen, address, tag] {
    if (*chosen < 0 || listTag_ != tag) return;
    // The row, unless the list changed meanwhile.
    for (int i = from + 1; i < FoundBooks->topLevelItemCount(); ++i)
      if (ServerName(FoundBooks->topLevelItem(i)) == rows[size_t(*chosen)].name) {
        FoundBooks->setCurrentItem(FoundBooks->topLevelItem(i));
        return emit PlayAudioRequested(*address);
      }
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
  const int codePage = SystemCodePage();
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
    setCaption(Translate("澄鉴读书") + QString(37, QLatin1Char(' ')) + proverb);
  }
  if (setListCaption && !notices_.isEmpty() && QRandomGenerator::global()->bounded(10) == 0) {
    const QString line = notices_[QRandomGenerator::global()->bounded(int(notices_.size()))];
    const qsizetype bar = line.indexOf(QLatin1Char('|'));
    const QString chinese = bar < 0 ? line : line.left(bar);
    if (codePage == 936) setListCaption(chinese);
    else if (codePage == 950) setListCaption(ScriptConverter().ToTraditional(chinese));
    else setListCaption(bar < 0 ? QString() : line.mid(bar + 1));
  }
  if (stepRunning_->exchange(true)) return;
  const QString host = ProjectServerHost(state_);
  if (!ticker_) {
    UpgradeTicker::Calls calls;
    calls.online = [] { return true; };  // a failed request is what offline looks like here
    calls.version = [host] { return ParseVersion(FetchBody(QStringLiteral("http://") + host + "/version.txt")); };
    calls.newBuild = [host] { return ParseNewBuild(FetchBody(QStringLiteral("http://") + host + "/newbuild.txt")); };
    QPointer<TLibraryPage> page(this);
    calls.loadNotices = [host, page] {
      const QByteArray body = FetchBody(QStringLiteral("http://") + host + "/notice2.txt");
      if (body.isEmpty()) return false;
      QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      for (QString& l : lines) l = l.trimmed();
      lines.removeAll(QString());
      QMetaObject::invokeMethod(qApp, [page, lines] { if (page) page->notices_ = lines; }, Qt::QueuedConnection);
      return true;
    };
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
    const int level = lib->memberLevel();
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

void TLibraryPage::SyncCloudAfterLogin(const std::shared_ptr<OnlineLibrary>& lib, const QString& user) {
  if (state_.settings.Value(QStringLiteral("disablecloud")) == QLatin1String("1")) return;
  auto body = std::make_shared<std::optional<QByteArray>>();
  QPointer<TLibraryPage> self(this);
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

void TLibraryPage::BookClosed() {
  if (!library_ || !library_->loggedIn()) return;
  if (state_.settings.Value(QStringLiteral("disablecloud")) == QLatin1String("1")) return;
  QString user = state_.settings.Value(QStringLiteral("BBS_username"));
  if (user.isEmpty()) user = QLatin1Char('{') + QSysInfo::machineHostName() + QLatin1Char('}');
  const QString file = RecentList::FileIn(state_.programFolder);
  // The list was saved as the book closed; it is replaced atomically, so
  // reading it here sees one whole version.
  std::thread([lib = library_, user, file] {
    if (lib->EnsureMemberLevel(user) && lib->memberLevel() >= 4) lib->UploadCloudList(file, user);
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
