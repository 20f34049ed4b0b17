/*
 * Lets a member of level 3 or above check out books for proofreading, rename them and check them
 * back in. `CheckinClick` fetches the held books into an editable list, storing each server name
 * in hidden item data. Edits and Delete mark rows green. `CheckoutClick` sends old/new name pairs.
 * `OpenRow` downloads a book to the book folder. Each server call goes through `RunInBackground`,
 * whose `busy_` flag blocks the other actions until its `done` step runs on the UI thread.
 */
#include "library/ui/ProofPage.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

#include "base/Translate.h"
#include "core/Ebook.h"
#include "library/OnlineLibrary.h"
#include "library/SafeNames.h"
#include "library/ui/LibraryPage.h"
#include "view/AppState.h"

namespace pelko {
namespace {
// `MarkRow` sets this role to 1 in column 0 of each row the user changed.
constexpr int kMarkedRole = Qt::UserRole + 1;
// Column 1: the old name as the server spells it, for requesting the book.
constexpr int kNameRole = Qt::UserRole + 2;

// The server's spelling can contain bidi controls that the shown text has lost, so requests use
// this stored value.
QString OldName(const QTreeWidgetItem* item) { return item->data(1, kNameRole).toString(); }
}  // namespace

ProofPage::ProofPage(AppState& state, std::function<std::shared_ptr<OnlineLibrary>()> library, QWidget* parent)
    : QWidget(parent), state_(state), library_(std::move(library)) {
  setObjectName(QStringLiteral("ProofPage"));
  auto* layout = new QVBoxLayout(this);
  checkbooks = new QTreeWidget(this);
  checkbooks->setObjectName(QStringLiteral("checkbooks"));
  checkbooks->setRootIsDecorated(false);
  checkbooks->setSelectionMode(QAbstractItemView::ExtendedSelection);
  checkbooks->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  checkbooks->installEventFilter(this);
  layout->addWidget(checkbooks);
  auto* row = new QHBoxLayout;
  Checkin = new QPushButton(Translate("领书"), this);
  Checkout = new QPushButton(Translate("交书"), this);
  Help = new QPushButton(Translate("帮助"), this);
  row->addWidget(Checkin);
  row->addWidget(Checkout);
  row->addStretch();
  row->addWidget(Help);
  layout->addLayout(row);
  // `confirm` returns true only for Ok. Cancel or closing the box counts as refusal.
  message = [this](const QString& text) { QMessageBox::information(this, Translate("信息"), text); };
  confirm = [this](const QString& text) {
    return QMessageBox::warning(this, Translate("信息"), text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  connect(Checkin, &QPushButton::clicked, this, &ProofPage::CheckinClick);
  connect(Checkout, &QPushButton::clicked, this, &ProofPage::CheckoutClick);
  connect(Help, &QPushButton::clicked, this, &ProofPage::HelpClick);
  // `MarkRow`, the filling in `CheckinClick` and the clearing on Delete all emit `itemChanged`
  // themselves. Setting `filling_` around them keeps only the user's edits of column 0 marking
  // rows, and stops `MarkRow` from calling itself again.
  connect(checkbooks, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (!filling_ && column == 0) MarkRow(item);
  });
  connect(checkbooks, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OpenRow(item); });
}

// `work` runs on a detached thread and must not touch widgets; results reach `done` through shared
// pointers captured by both. `done` is queued to `qApp` rather than this page, so it still runs on
// the UI thread if the page is gone. The cursor is always restored, but `done` is skipped when the
// QPointer has been cleared, because it captures `this`.
void ProofPage::RunInBackground(std::function<void()> work, std::function<void()> done) {
  busy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<ProofPage> self(this);
  std::thread([self, work = std::move(work), done = std::move(done)] {
    work();
    QMetaObject::invokeMethod(qApp, [self, done] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->busy_ = false;
      done();
    }, Qt::QueuedConnection);
  }).detach();
}

// The light green covers every column of the row.
void ProofPage::MarkRow(QTreeWidgetItem* item) {
  filling_ = true;
  item->setData(0, kMarkedRole, 1);
  for (int c = 0; c < checkbooks->columnCount(); ++c) item->setBackground(c, QColor(204, 255, 204));
  filling_ = false;
}

bool ProofPage::eventFilter(QObject* o, QEvent* e) {
  // While a name is edited the keys go to its editor, not the list.
  if (o == checkbooks && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    // Cleared names reject their books at check-out.
    for (QTreeWidgetItem* item : checkbooks->selectedItems()) {
      // Clearing the text would emit `itemChanged`. The flag suppresses that, and the row is
      // marked once, explicitly.
      filling_ = true;
      item->setText(0, QString());
      filling_ = false;
      MarkRow(item);
    }
    // The Delete key is consumed so the list never handles it.
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void ProofPage::CheckinClick() {
  // A new check-in is refused while rows from an earlier one remain.
  if (busy_ || checkbooks->topLevelItemCount() > 0) return;
  auto lib = library_();
  const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
  auto rows = std::make_shared<std::optional<std::vector<QStringList>>>();
  auto allowed = std::make_shared<bool>(false);
  RunInBackground([lib, member, rows, allowed] {
    *allowed = lib->EnsureMemberLevel(member) && lib->memberLevel() >= 3;
    if (*allowed) *rows = lib->CheckIn();
  }, [this, rows, allowed] {
    if (!*allowed) return message(Translate("你的权限不足以校书！"));
    // An empty optional from `CheckIn` ends silently, with no message.
    if (!*rows) return;
    // Headers and widths are set only on the first fill. Later fills keep the four columns.
    if (checkbooks->columnCount() < 4) {
      checkbooks->setColumnCount(4);
      checkbooks->setHeaderLabels({Translate("新书名"), Translate("老书名"), Translate("大小"), Translate("更新时间")});
      const int widths[] = {250, 250, 80, 120};
      for (int i = 0; i < 4; ++i) checkbooks->setColumnWidth(i, widths[i]);
    }
    filling_ = true;
    for (const QStringList& f : **rows) {
      // Shown without the characters that reorder text; the new name starts
      // as the shown one.
      const QString shown = RemoveBidiControls(f.value(0));
      auto* item = new QTreeWidgetItem(checkbooks, {shown, shown, RemoveBidiControls(f.value(1)), RemoveBidiControls(f.value(2))});
      // Column 0 shows the name for editing, and the raw name rides hidden in column 1.
      item->setData(1, kNameRole, f.value(0));
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    filling_ = false;
  });
}

void ProofPage::CheckoutClick() {
  if (busy_ || checkbooks->topLevelItemCount() == 0) return;
  if (!confirm(Translate("这些书名真的没问题了吗？"))) return;
  std::vector<std::pair<QString, QString>> names;
  for (int i = 0; i < checkbooks->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = checkbooks->topLevelItem(i);
    // Each pair is (server name, edited name). A row cleared with Delete sends an empty new name.
    names.emplace_back(OldName(item), item->text(0));
  }
  auto lib = library_();
  // The list is cleared once `CheckOut` returns. Nothing from it is inspected.
  RunInBackground([lib, names] { lib->CheckOut(names); }, [this] { checkbooks->clear(); });
}

void ProofPage::HelpClick() {
  emit OpenPageRequested(QStringLiteral("http://") + ProjectServerHost(state_) + QStringLiteral("/checkbook.html"));
}

void ProofPage::OpenRow(QTreeWidgetItem* item) {
  if (!item || busy_) return;
  auto lib = library_();
  const QString name = OldName(item);
  QString folder = state_.settings.Value(QStringLiteral("bookdir"));
  // Without a `bookdir` setting, books go to "books" appended to the program folder.
  if (folder.isEmpty()) folder = state_.programFolder + QStringLiteral("books");
  QDir().mkpath(folder);
  const QString target = SafePathIn(folder, name);
  // An empty path from `SafePathIn` means the name gives no file inside the folder.
  if (target.isEmpty()) return message(Translate("无法下载！"));
  auto body = std::make_shared<std::optional<QByteArray>>();
  // Held books come from the project server's main library, in this
  // member's queue.
  RunInBackground([lib, name, body] { *body = lib->Download(0, lib->proofQueue(), name); },
                  [this, body, target] {
                    // QSaveFile writes to a temporary file and replaces `target` only on commit. A
                    // failed or short write therefore leaves no partial book.
                    QSaveFile f(target);
                    // A missing or empty body, a failed open, a short write or a failed commit all
                    // end in the same message.
                    if (!*body || (*body)->isEmpty() || !f.open(QIODevice::WriteOnly) ||
                        f.write(**body) != (*body)->size() || !f.commit())
                      return message(Translate("无法下载！"));
                    emit OpenBookRequested(target);
                  });
}

}  // namespace pelko
