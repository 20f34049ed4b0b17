#include "library/ui/NavigateForm.h"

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

void TNavigateForm::EnableTimer(bool on) {
  if (on) timer_->start();
  else timer_->stop();
}

}  // namespace pelko
