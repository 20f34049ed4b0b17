#include "view/ui/SeePicForm.h"

#include <QImageReader>
#include <QPainter>

#include "social/Translate.h"

namespace pelko {

TSeePicForm::TSeePicForm(AppState& state, QWidget* parent) : QWidget(parent, Qt::Window), state_(state) {
  setObjectName(QStringLiteral("TSeePicForm"));
  setWindowTitle(Translate("看图"));
  resize(800, 600);
}

bool TSeePicForm::LoadPicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QImage img = reader.read();
  if (img.isNull()) return false;
  picture_ = img;
  setWindowTitle(path);
  update();
  return true;
}

void TSeePicForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (picture_.isNull()) return;
  const QSize s = picture_.size().scaled(size(), Qt::KeepAspectRatio).boundedTo(picture_.size());
  const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, picture_);
}

}  // namespace pelko
