/*
 * A standalone window that collects a source file, an output folder, a name prefix and a part
 * count, shows the file size and the size of each part, and runs SplitText under a progress
 * window. Editing the file path triggers FileChanged, which resets the prefix and, for an existing
 * file, fills in the size and folder and then calls PartsChanged. PartsChanged caches partCount_,
 * which SplitClick requires to be positive. The start button closes the window only when splitting
 * succeeded.
 */
#include "core/ui/TextSplitForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "base/Translate.h"
#include "core/formats/TextSplitter.h"
#include "core/ui/ProgressWindow.h"

namespace pelko {

// Qt::Window makes this a top-level window even though it has a parent.
TTextSplitForm::TTextSplitForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TTextSplitForm"));
  setWindowTitle(Translate("文本文件分割器"));
  auto* grid = new QGridLayout(this);
  file_ = new QLineEdit;
  folder_ = new QLineEdit;
  prefix_ = new QLineEdit;
  parts_ = new QLineEdit(QStringLiteral("5"));
  size_ = new QLabel(Translate("原始文件大小："));
  partSize_ = new QLabel(Translate("份，每份大小："));
  auto* browseFile = new QPushButton(Translate("浏览..."));
  auto* browseFolder = new QPushButton(Translate("浏览..."));
  auto* start = new QPushButton(Translate("开始分割"));
  grid->addWidget(new QLabel(Translate("请选择文件：")), 0, 0);
  grid->addWidget(file_, 0, 1, 1, 2);
  grid->addWidget(browseFile, 0, 3);
  grid->addWidget(size_, 1, 1, 1, 3);
  grid->addWidget(new QLabel(Translate("请选择输出目录：")), 2, 0);
  grid->addWidget(folder_, 2, 1, 1, 2);
  grid->addWidget(browseFolder, 2, 3);
  grid->addWidget(new QLabel(Translate("命名方式：")), 3, 0);
  grid->addWidget(prefix_, 3, 1);
  grid->addWidget(new QLabel(Translate("+ 序号")), 3, 2);
  grid->addWidget(new QLabel(Translate("分割为：")), 4, 0);
  grid->addWidget(parts_, 4, 1);
  grid->addWidget(partSize_, 4, 2, 1, 2);
  grid->addWidget(start, 5, 3);

  connect(file_, &QLineEdit::textChanged, this, &TTextSplitForm::FileChanged);
  connect(parts_, &QLineEdit::textChanged, this, &TTextSplitForm::PartsChanged);
  connect(browseFile, &QPushButton::clicked, this, [this] {
    // The file dialog opens in the current output folder.
    const QString path = QFileDialog::getOpenFileName(this, Translate("请选择文件："), folder_->text());
    if (!path.isEmpty()) SetFile(path);
  });
  connect(browseFolder, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(this, Translate("选择你的书籍目录"), folder_->text());
    if (!dir.isEmpty()) SetFolder(dir);
  });
  connect(start, &QPushButton::clicked, this, [this] {
    // On failure or refusal the form stays open so the user can adjust it.
    if (SplitClick()) close();
  });
}

void TTextSplitForm::SetFile(const QString& path) { file_->setText(path); }
void TTextSplitForm::SetParts(const QString& parts) { parts_->setText(parts); }
void TTextSplitForm::SetFolder(const QString& folder) { folder_->setText(folder); }
void TTextSplitForm::SetPrefix(const QString& prefix) { prefix_->setText(prefix); }
QString TTextSplitForm::Prefix() const { return prefix_->text(); }
QString TTextSplitForm::SizeText() const { return size_->text(); }
QString TTextSplitForm::PartSizeText() const { return partSize_->text(); }

void TTextSplitForm::FileChanged() {
  const QFileInfo fi(file_->text());
  // The prefix is rewritten on every keystroke, even when the path is not a file, so a hand-typed
  // prefix is lost when the path changes.
  prefix_->setText(DefaultSplitPrefix(file_->text()));
  // For a path that is not a file, fileSize_ and the labels keep their earlier values.
  if (!fi.isFile()) return;
  fileSize_ = fi.size();
  size_->setText(Translate("原始文件大小：") + FormatSplitSize(fileSize_));
  // The output folder follows the source file's folder, replacing any earlier choice.
  folder_->setText(fi.absolutePath());
  PartsChanged();
}

void TTextSplitForm::PartsChanged() {
  // Text that is not a number gives 0, which leaves the part-size label as it was and makes
  // SplitClick refuse; 1000 bytes in "3" parts shows 333 bytes each, because of integer division.
  partCount_ = parts_->text().trimmed().toInt();
  if (partCount_ > 0) partSize_->setText(Translate("份，每份大小：") + FormatSplitSize(fileSize_ / partCount_));
}

bool TTextSplitForm::SplitClick() {
  // No message is shown; the click just does nothing.
  if (partCount_ <= 0) return false;
  SplitRequest request;
  request.source = file_->text();
  request.folder = folder_->text();
  request.prefix = prefix_->text();
  request.parts = partCount_;
  auto show = [this](const QString& text) {
    QMessageBox box(QMessageBox::Information, Translate("信息"), text, QMessageBox::Ok, this);
    box.exec();
  };
  // Existing files are replaced only when the user says so.
  for (const QString& path : SplitOutputPaths(request)) {
    if (!QFileInfo::exists(path)) continue;
    const auto answer = QMessageBox::question(this, Translate("信息"),
                                              path + QLatin1Char('\n') + Translate("文件已存在，要覆盖吗？"));
    if (answer != QMessageBox::Yes) return false;
    request.overwrite = true;
    break;
  }
  // The bar counts in thousandths of the whole so any total fits an int range.
  TProgressWindow progress(Translate("文本文件分割器"), QFileInfo(request.source).fileName(), 0, 1000, 1, this);
  // Application-modal so the form cannot be edited or started again while splitting runs.
  progress.setWindowModality(Qt::ApplicationModal);
  progress.show();
  const SplitResult r = SplitText(request, [&](qint64 done, qint64 total) {
    // 5,000 of 20,000 bytes gives 250; a total of 0 is divided by 1 instead.
    progress.SetPosition(int(done * 1000 / std::max<qint64>(1, total)));
    // The callback returns false once the user has pressed cancel.
    return !progress.Cancelled();
  });
  progress.close();
  if (!r.ok) {
    show(r.error);
    return false;
  }
  show(Translate("分割完毕！"));
  return true;
}

}  // namespace pelko
