#include "library/ui/PicturePane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "core/FileTypes.h"

namespace pelko {

namespace {

// A folder and the missing ones above it, for the user alone (as the data
// folder should be made).
bool MakePrivatePath(const QString& dir) {
  const QFileInfo info(dir);
  if (info.isDir()) return true;
  const QString parent = info.path();
  if (parent == dir || !MakePrivatePath(parent)) return false;
  return QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) || QFileInfo(dir).isDir();
}

// The user's trash lives under the data folder.  When that folder is missing
// the trash cannot be made there, and Qt then puts files/ and info/ into the
// current directory instead: the file would land wherever the program was
// started.  So the data folder is made first.
bool MoveToTrash(const QString& path) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty() || !MakePrivatePath(data)) return false;
  return QFile::moveToTrash(path);
}

}  // namespace

PicturePane::PicturePane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabImage"));
  auto* pl = new QVBoxLayout(this);
  picture_ = new QLabel(this);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(1, 1);
  caption_ = new QLabel(this);
  caption_->setAlignment(Qt::AlignCenter);
  QFont capFont = caption_->font();
  capFont.setPointSize(16);
  caption_->setFont(capFont);
  pl->addWidget(picture_, 1);
  pl->addWidget(caption_);
  setFocusPolicy(Qt::StrongFocus);
}

void PicturePane::ShowPicture(const QString& path) {
  const QFileInfo fi(path);
  pictures_.clear();
  const QStringList names = QDir(fi.path()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& n : names)
    if (IsPictureOrEmfExt(n)) pictures_ << QDir(fi.path()).filePath(n);
  index_ = int(pictures_.indexOf(fi.absoluteFilePath()));
  if (index_ < 0) {
    pictures_.prepend(fi.absoluteFilePath());
    index_ = 0;
  }
  ShowPictureAt(index_);
}

void PicturePane::ShowPictureAt(int index) {
  if (pictures_.isEmpty()) return;
  const int n = int(pictures_.size());
  index_ = ((index % n) + n) % n;
  const QString path = pictures_[index_];
  QImage img(path);
  if (img.isNull()) {
    img = QImage(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.drawText(img.rect(), Qt::AlignCenter | Qt::TextWordWrap, Translate("无法读取图片") + QLatin1Char('\n') + path);
  }
  emit ShowMe();
  const QSize area = picture_->size();
  const bool larger = img.width() > area.width() || img.height() > area.height();
  picture_->setPixmap(QPixmap::fromImage(larger ? img.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation) : img));
  caption_->setText(QStringLiteral("%1\n%2x%3 %4/%5")
                        .arg(QFileInfo(path).fileName(), QString::number(img.width()), QString::number(img.height()),
                             QString::number(index_ + 1), QString::number(n)));
  caption_->setStyleSheet(larger ? QStringLiteral("color: green") : QStringLiteral("color: red"));
  setFocus();
}

void PicturePane::keyPressEvent(QKeyEvent* k) {
  if (k->key() == Qt::Key_Left) ShowPictureAt(index_ - 1);
  else if (k->key() == Qt::Key_Right || k->key() == Qt::Key_Space) ShowPictureAt(index_ + 1);
  else if (!TurnOrTrash(k->key())) return QWidget::keyPressEvent(k);
}

bool PicturePane::TurnOrTrash(int key) {
  if (pictures_.isEmpty() || index_ < 0) return false;
  if (key == Qt::Key_L || key == Qt::Key_R) {
    // The shown picture turns; its file stays as it is.
    const QPixmap shown = picture_->pixmap();
    if (shown.isNull()) return true;
    picture_->setPixmap(shown.transformed(QTransform().rotate(key == Qt::Key_L ? -90 : 90)));
    return true;
  }
  if (key == Qt::Key_Delete) {
    const QString path = pictures_[index_];
    if (!MoveToTrash(path)) {
      emit StatusMessage(Translate("删除") + QStringLiteral(": ") + path);
      return true;
    }
    pictures_.removeAt(index_);
    if (pictures_.isEmpty()) {
      picture_->clear();
      caption_->clear();
      index_ = -1;
    } else {
      ShowPictureAt(index_);  // the next one moved into its place
    }
    return true;
  }
  return false;
}

}  // namespace pelko
