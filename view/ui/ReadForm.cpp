#include "view/ui/ReadForm.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include "core/FileTypes.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/PageThread.h"
#include "core/UserPrompt.h"
#include "platform/QtMeasurer.h"
#include "social/Translate.h"
#include "view/AppState.h"
#include "web/ScriptConversion.h"

namespace pelko {

namespace {

QFont DefaultReaderFont() {
  const QStringList families = QFontDatabase::families();
  for (const char* f : {"AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei", "Noto Serif CJK SC"}) {
    if (families.contains(QString::fromUtf8(f))) return QFont(QString::fromUtf8(f), 16);
  }
  QFont f;
  f.setPointSize(16);
  return f;
}

}  // namespace

TReadForm::TReadForm(AppState& state, UserPrompt& prompt, QWidget* parent)
    : QMainWindow(parent), state_(state), prompt_(prompt), readerFont_(DefaultReaderFont()),
      pollTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("TReadForm"));
  setWindowTitle(Translate("澄鉴读书"));
  resize(1024, 720);
  setFocusPolicy(Qt::StrongFocus);
  QMenu* file = menuBar()->addMenu(Translate("文件"));
  file->addAction(Translate("打开"), this, [this] {
    const QString path = prompt_.ChooseOpenFile(Translate("打开"), QString());
    if (!path.isEmpty()) OpenFile(path);
  });
  file->addAction(Translate("退出"), this, &QWidget::close);
  QMenu* tools = menuBar()->addMenu(Translate("工具"));
  QAction* traditional = tools->addAction(Translate("简体转繁体"));
  traditional->setCheckable(true);
  connect(tools, &QMenu::aboutToShow, this, [this, traditional] { traditional->setChecked(state_.showTraditional); });
  connect(traditional, &QAction::triggered, this, [this](bool on) {
    state_.showTraditional = on;
    update();
  });
  pollTimer_->setInterval(100);
  connect(pollTimer_, &QTimer::timeout, this, [this] {
    update();
    if (!state_.book.paginating) pollTimer_->stop();
  });
}

TReadForm::~TReadForm() { StopPagination(); }

void TReadForm::StopPagination() {
  if (!pageThread_) return;
  pageThread_->Terminate();
  pageThread_->Wait();
  pageThread_.reset();
  state_.book.paginating = false;
}

bool TReadForm::SinglePageMode() const { return state_.book.singlePage; }

void TReadForm::ComputeGeometryForWindow() {
  GeometryInput in;
  const int menu = menuBar()->isVisible() ? menuBar()->height() : 0;
  in.window = QSize(width(), height() - menu);
  in.paperMode = 2;
  in.defaultMargin = state_.settings.IntValue(QStringLiteral("margin"), 40, 0, 1000);
  in.singlePage = SinglePageMode();
  in.fontPointSize = readerFont_.pointSize();
  ComputeGeometry(state_.book, in);
}

QString TReadForm::SampleText(const QString& path) const {
  QString sample;
  TLineStream stream(path, true);
  QString line;
  while (sample.size() < 1024 && stream.ReadLine(line)) sample += line;
  return sample.left(1024);
}

bool TReadForm::OpenFile(const QString& path) {
  ebook& book = state_.book;
  StopPagination();
  book.Reset(true, true);
  if (path != QLatin1String("http")) book.singlePage = false;
  book.stored = false;
  book.complete = false;
  for (const char* key : {"DrawLine", "scale", "SerialId"}) state_.settings.Remove(QString::fromLatin1(key));

  bool ok = false;
  if (RouteForPath(path) == BookRoute::Container) {
    ok = false;  // stored books need the container reader
  } else {
    ok = open(path, true, true);
  }
  book.openResult = ok;
  if (!ok) prompt_.Message(Translate("无法打开本书！"));
  return ok;
}

bool TReadForm::open(const QString& path, bool reformat, bool resetMode) {
  Q_UNUSED(resetMode);
  if (state_.openingNow.exchange(true)) return false;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{state_.openingNow};

  ebook& book = state_.book;
  if (book.path == Translate("未命名")) return false;
  if (!(path == QLatin1String("http") || book.stored || book.complete || QFileInfo(path).isFile())) return false;
  StopPagination();
  if (book.stored && path != book.path) book.stored = false;
  if (!book.stored && path == book.path) book.complete = false;
  if (!book.stored && !book.complete && book.ItemCount() > 0) book.Reset(true, resetMode);

  const QString ext = LowerExtension(path);
  book.isPdf = ext == QLatin1String(".pdf");
  book.isDjvu = ext == QLatin1String(".djvu") || ext == QLatin1String(".djv");
  book.isEpub = ext == QLatin1String(".epub");
  ComputeGeometryForWindow();

  if (RouteForPath(path) != BookRoute::Text) return false;  // importers not available

  measurer_ = std::make_unique<QtMeasurer>(readerFont_);
  book.measurer = measurer_.get();
  std::fill(book.widthCache.begin(), book.widthCache.end(), 0);
  UseMeasuredLineBreaks(book);
  ComputeLinesPerPage(book, SampleText(path), true, state_.settings.IntValue(QStringLiteral("hspace"), 5),
                      state_.settings.IntValue(QStringLiteral("vspace"), 13), *measurer_);
  if (!reformat) {
    update();
    return true;
  }
  TPageThread::Options opt;
  opt.loadNew = !(book.stored || book.complete);
  opt.reformat = reformat;
  opt.path = path;
  pageThread_ = std::make_unique<TPageThread>(book, opt);
  book.lineCounter = 0;
  book.currentPage = 0;
  pageThread_->Start();
  const int l = std::max(1, book.linesPerPage.load());
  while (!pageThread_->Finished() && book.lineCounter < 2 * l) QThread::msleep(1);
  pollTimer_->start();
  update();
  return pageThread_->succeeded;
}

void TReadForm::Gotopage(int n) {
  ebook& book = state_.book;
  n = std::clamp(n, 1, book.DisplayPageCount());
  int target = n - 1;
  if (n % 2 == 0 && !SinglePageMode()) target = n - 2;
  if (target != book.currentPage) {
    book.currentPage = target;
    update();
  }
}

void TReadForm::TurnPages(int delta) {
  const int step = SinglePageMode() ? 1 : 2;
  Gotopage(state_.book.currentPage + 1 + delta * step);
}

void TReadForm::DrawPage(QPainter& p, int page, int x) {
  ebook& book = state_.book;
  const int index = book.PageToItem(page);
  if (index < 0) return;
  const int first = book.PagesBefore(index);
  if (auto pic = book.PictureItem(index)) {
    if (pic->picture.isNull()) return;
    const int w = SinglePageMode() ? book.paperWidth : book.paperWidth / 2;
    const QSize s = pic->picture.size().scaled(QSize(w - 40, book.textHeight), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint(x, book.topY), s), pic->picture);
    return;
  }
  auto text = book.TextItem(index);
  if (!text) return;
  const int l = std::max(1, book.linesPerPage.load());
  const int from = (page - first) * l;
  const QFontMetrics fm(readerFont_);
  for (int i = 0; i < l; ++i) {
    const QString line = text->Get(from + i);
    if (line.isEmpty()) continue;
    p.drawText(x, book.topY + i * book.linePitch + fm.ascent(), DisplayText(line, state_.showTraditional));
  }
}

void TReadForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int top = menuBar()->isVisible() ? menuBar()->height() : 0;
  p.fillRect(rect(), QColor(0x5a, 0x4a, 0x3a));
  ebook& book = state_.book;
  p.translate(0, top);
  const QRect paper((width() - book.paperWidth) / 2, (height() - top - book.paperHeight) / 2, book.paperWidth,
                    book.paperHeight);
  p.fillRect(paper, QColor(0xf5, 0xf0, 0xe1));
  p.setFont(readerFont_);
  p.setPen(Qt::black);
  const int pages = book.DisplayPageCount();
  const int page = book.currentPage;
  if (book.ItemCount() > 0) {
    DrawPage(p, page, book.leftTextX);
    if (!SinglePageMode() && page + 1 < pages) DrawPage(p, page + 1, book.rightPageX);
  }
  if (book.paginating) p.drawText(paper.left() + 20, paper.bottom() - 10, Translate("    ......正在分页......"));
  p.end();
  if (!book.paginating || book.lineCounter > 0) emit PageDrawn();
}

void TReadForm::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down: TurnPages(1); break;
    case Qt::Key_PageUp:
    case Qt::Key_Left:
    case Qt::Key_Up: TurnPages(-1); break;
    case Qt::Key_Home: Gotopage(1); break;
    case Qt::Key_End: Gotopage(state_.book.DisplayPageCount()); break;
    default: QMainWindow::keyPressEvent(e);
  }
}

void TReadForm::wheelEvent(QWheelEvent* e) { TurnPages(e->angleDelta().y() < 0 ? 1 : -1); }

void TReadForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (!state_.book.paginating) ComputeGeometryForWindow();
}

void TReadForm::closeEvent(QCloseEvent* e) {
  StopPagination();
  QMainWindow::closeEvent(e);
}

}  // namespace pelko
