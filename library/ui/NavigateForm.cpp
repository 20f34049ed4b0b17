#include "library/ui/NavigateForm.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QTimer>

#include "social/Translate.h"

namespace pelko {

TNavigateForm::TNavigateForm(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), list_(new QListWidget(this)), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("TNavigateForm"));
  setWindowTitle(Translate("澄鉴读书"));
  resize(900, 640);
  setCentralWidget(list_);
  QMenu* file = menuBar()->addMenu(Translate("文件"));
  file->addAction(Translate("打开"), this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, Translate("打开"));
    if (!path.isEmpty()) emit OpenBookRequested(path);
  });
  file->addAction(Translate("退出"), this, &QWidget::close);
  QMenu* settings = menuBar()->addMenu(Translate("设置"));
  QMenu* languages = settings->addMenu(Translate("界面语言"));
  auto* group = new QActionGroup(languages);
  // The order of the navigator's language commands.
  for (int index : {0, 1, 5, 2, 3, 4}) {
    QAction* a = languages->addAction(Translate(LanguageNameKey(index)));
    a->setCheckable(true);
    a->setActionGroup(group);
    a->setData(LanguageCommand(index));
    connect(a, &QAction::triggered, this, [this, index] { emit LanguageRequested(index); });
  }
  connect(languages, &QMenu::aboutToShow, this, [languages] {
    for (QAction* a : languages->actions()) a->setChecked(LanguageIndexForCommand(a->data().toString()) == LanguageIndex());
  });
  connect(list_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { emit OpenBookRequested(item->text()); });
  timer_->setInterval(10000);
}

void TNavigateForm::OpenArgument(const QString& path) {
  list_->addItem(path);
  show();
  raise();
  activateWindow();
}

bool TNavigateForm::RunLanguageCommand(const QString& command) {
  const int index = LanguageIndexForCommand(command);
  if (index < 0) return false;
  emit LanguageRequested(index);
  return true;
}

void TNavigateForm::EnableTimer(bool on) {
  if (on) timer_->start();
  else timer_->stop();
}

}  // namespace pelko
