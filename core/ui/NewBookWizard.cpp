/*
 * Builds a four-page wizard of fixed widgets that does no file work itself: it calls the Hooks the
 * caller supplies. The cover page calls chooseCover and keeps the loaded picture in cover_; the
 * body page calls openBody with the kind chosen on the first page and clears bodyMissing_ when
 * that succeeds. After exec the caller reads kind(), cover() and bodyMissing(). Toggling the album
 * radio button relabels the body button, so its caption follows the chosen kind.
 */
#include "core/ui/NewBookWizard.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/Translate.h"

namespace pelko {

namespace {

// Wraps one widget in a page, with a stretch below so the content stays at the top; the object
// name lets tests find the page.
QWizardPage* Page(const QString& name, QWidget* content) {
  auto* page = new QWizardPage;
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(content);
  layout->addStretch();
  return page;
}

}  // namespace

TNewBookWizard::TNewBookWizard(Hooks hooks, QWidget* parent) : QWizard(parent), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("TNewBookWizard"));
  setWindowTitle(Translate("做书向导"));
  setModal(true);
  setWizardStyle(QWizard::ClassicStyle);
  // With this option off, the Back button is not hidden on the first page.
  setOption(QWizard::NoBackButtonOnStartPage, false);
  setButtonText(QWizard::BackButton, Translate("< &Back"));
  setButtonText(QWizard::NextButton, Translate("&Next >"));
  setButtonText(QWizard::CancelButton, Translate("&Cancel"));
  setButtonText(QWizard::FinishButton, Translate("结束"));

  // Step 1: the kind of book, and what the steps are.
  auto* first = new QWidget;
  auto* firstLayout = new QVBoxLayout(first);
  auto* group = new QGroupBox(Translate("你要做什么类型的书？"));
  auto* groupLayout = new QVBoxLayout(group);
  textBook_ = new QRadioButton(Translate("文字书"));
  album_ = new QRadioButton(Translate("影集"));
  textBook_->setChecked(true);
  groupLayout->addWidget(textBook_);
  groupLayout->addWidget(album_);
  firstLayout->addWidget(group);
  // The fragments are joined with no separator and each one is translated on its own; the label's
  // word wrap does the line breaking.
  QString info;
  for (const char* line : {"做书步骤：", "（1）选择封面图片 ", "（2）选择文本文件做文字书（单选）、或", "者选择",
                           "图像文件做影集(可以多选) ", "（3）按Ctrl+I添加书籍的元信息 ", "（4）文本书可按Ctrl+M制作目录 ",
                           "（5）存为plk或导出为epub格式", "其中前两步由此向导引导完成，其余步骤在", "阅读界",
                           "面下完成。"})
    info += Translate(line);
  auto* infoLabel = new QLabel(info);
  infoLabel->setWordWrap(true);
  firstLayout->addWidget(infoLabel);
  addPage(Page(QStringLiteral("ChooseBookType"), first));

  // Step 2: the cover.
  auto* coverButton = new QPushButton(Translate("选择一张图片作为书的封面"));
  coverButton->setObjectName(QStringLiteral("CoverButton"));
  connect(coverButton, &QPushButton::clicked, this, &TNewBookWizard::ChooseCoverClick);
  addPage(Page(QStringLiteral("ChooseCover"), coverButton));

  // Step 3: the body; its caption follows the kind of book.
  bodyButton_ = new QPushButton(Translate("打开一个文本文件"));
  bodyButton_->setObjectName(QStringLiteral("BodyButton"));
  connect(bodyButton_, &QPushButton::clicked, this, &TNewBookWizard::OpenBodyClick);
  // Only album_ is watched: the two buttons share one group box and are exclusive, so album_
  // toggles whenever the choice changes either way.
  connect(album_, &QRadioButton::toggled, this, [this](bool on) {
    bodyButton_->setText(Translate(on ? "打开若干图像文件" : "打开一个文本文件"));
  });
  addPage(Page(QStringLiteral("OpenBodyFile"), bodyButton_));

  // Step 4.
  auto* done = new QLabel(Translate("书做好了，点击结束开始其他步骤吧！"));
  done->setWordWrap(true);
  addPage(Page(QStringLiteral("BeginRead"), done));
}

TNewBookWizard::Kind TNewBookWizard::kind() const { return album_->isChecked() ? kPhotoAlbum : kTextBook; }

void TNewBookWizard::ChooseCoverClick() {
  // With no hook, an empty path or a file that does not load as an image, cover_ keeps its earlier
  // value.
  if (!hooks_.chooseCover) return;
  const QString path = hooks_.chooseCover();
  if (path.isEmpty()) return;
  QImage picture(path);
  if (picture.isNull()) return;
  // Held as the reader holds covers: a JPEG of the best quality.
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "JPG", 100);
  cover_ = QImage::fromData(jpeg, "JPG");
  if (cover_.isNull()) cover_ = picture;
}

void TNewBookWizard::OpenBodyClick() {
  // bodyMissing_ only ever goes from true to false; a later failed or cancelled open does not set
  // it back.
  if (hooks_.openBody && hooks_.openBody(kind())) bodyMissing_ = false;
}

}  // namespace pelko
