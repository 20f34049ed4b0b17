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

#include "core/BookIO.h"
#include "core/FileTypes.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/PageThread.h"
#include "core/Paragraphs.h"
#include "core/UserPrompt.h"
#include "platform/QtMeasurer.h"
#include "social/Translate.h"
#include "view/AppState.h"
#include "web/ScriptConversion.h"

namespace pelko {


TReadForm::TReadForm(AppState& state, UserPrompt& prompt, QWidget* parent)
    : QMainWindow(parent), state_(state), prompt_(prompt), readerFont_(DefaultReaderFont()),
      pollTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("TReadForm"));
  setWindowTitle(Translate("澄鉴读书"));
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
  // The reading area below the menu starts at the size pelko-cli paginates
  // for by default, so that both agree on the page count.
  resize(kDefaultReadingArea.width(), kDefaultReadingArea.height() + menuBar()->sizeHint().height());
  relayoutTimer_ = new QTimer(this);
  relayoutTimer_->setSingleShot(true);
  relayoutTimer_->setInterval(300);
  connect(relayoutTimer_, &QTimer::timeout, this, [this] {
    ebook& book = state_.book;
    if (book.paginating) {
      relayoutTimer_->start();
      return;
    }
    ComputeGeometryForWindow();
    if (QSize(book.textWidth, book.textHeight) != laidOutFor_) Relayout();
  });
  state_.settings.SetWindowFont(readerFont_.family(), readerFont_.pointSize());
  bookIO_ = std::make_unique<BookIO>(state_.book, state_.settings, prompt_);
  bookIO_->executable = state_.executable;
  bookIO_->hooks.translate = [](const char* key) { return Translate(key); };
  bookIO_->hooks.relayout = [this] {
    ComputeGeometryForWindow();
    update();
  };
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
  // The menu's own height, also before the window is first shown, so that a
  // book opened at start-up is laid out for the area it will be drawn in.
  const int menu = menuBar()->isVisibleTo(this) ? menuBar()->sizeHint().height() : 0;
  in.window = QSize(width(), height() - menu);
  in.paperMode = 2;
  in.defaultMargin = state_.settings.defaultMargin;
  in.singlePage = SinglePageMode();
  in.fontPointSize = readerFont_.pointSize();
  ComputeGeometry(state_.book, in);
}

bool TReadForm::OpenFile(const QString& path) {
  ebook& book = state_.book;
  StopPagination();
  if (book.ItemCount() > 0 && !bookIO_->CloseBook()) return false;
  book.Reset(true, true);
  if (path != QLatin1String("http")) book.singlePage = false;
  book.stored = false;
  book.complete = false;
  for (const char* key : {"DrawLine", "scale", "SerialId"}) state_.settings.Remove(QString::fromLatin1(key));

  bool ok = false;
  if (RouteForPath(path) == BookRoute::Container) {
    ok = bookIO_->LoadBookContainer(path);
    if (ok) {
      book.stored = true;
      ok = open(path, false, true);
    }
  } else {
    ok = open(path, true, true);
  }
  if (!ok) StopPagination();
  book.openResult = ok;
  if (!ok) prompt_.Message(Translate("无法打开本书！"));
  return ok;
}

bool TReadForm::open(const QString& path, bool reformat, bool resetMode) {
  if (state_.openingNow.exchange(true)) return false;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{state_.openingNow};

  ebook& book = state_.book;
  if (book.path == Translate("未命名")) return false;
  if (!(path == QLatin1String("http") || book.stored || book.complete || QFileInfo(path).isFile())) return false;
  // A running re-layout that is stopped puts the book back first.
  StopPagination();
  const PageGeometry before = PageGeometry::Of(book);
  const int pageBefore = book.currentPage, pagesBefore = book.pageCount;
  const bool samePath = path == book.path;
  if (book.stored && path != book.path) book.stored = false;
  if (!book.stored && path == book.path) book.complete = false;
  if (!book.stored && !book.complete && book.ItemCount() > 0) book.Reset(true, resetMode);

  const QString ext = LowerExtension(path);
  book.isPdf = ext == QLatin1String(".pdf");
  book.isDjvu = ext == QLatin1String(".djvu") || ext == QLatin1String(".djv");
  book.isEpub = ext == QLatin1String(".epub");
  ComputeGeometryForWindow();
  laidOutFor_ = QSize(book.textWidth, book.textHeight);
  if (book.isPdf || book.isDjvu) return false;  // their viewers are not part of the reader yet

  // A stored book keeps the lines per page its lines were broken for.
  const int storedLinesPerPage = book.linesPerPage;
  auto measurer = std::make_shared<QtMeasurer>(readerFont_);
  ComputeLinesPerPage(book, LayoutSample(book, path), true, state_.settings.IntValue(QStringLiteral("hspace"), 5),
                      state_.settings.IntValue(QStringLiteral("vspace"), 13), *measurer);
  if (book.stored && !reformat) {
    book.linesPerPage = storedLinesPerPage;
    int page = state_.settings.IntValue(QStringLiteral("page"), 0, 0, std::max(0, book.pageCount - 1));
    if (!SinglePageMode()) page -= page % 2;
    book.currentPage = page;
    SelectMeasuringFont(book, measurer);
    UseMeasuredLineBreaks(book);
  }
  if (!reformat) {
    update();
    return true;
  }
  if (book.isEpub) {
    book.Reset(true, resetMode);
    book.isEpub = true;
  }
  TPageThread::Options opt;
  opt.loadNew = book.isEpub || !(book.stored || book.complete);
  opt.reformat = reformat;
  opt.path = path;
  opt.bookFolder = state_.settings.Value(QStringLiteral("bookdir"), state_.programFolder + QStringLiteral("books"));
  opt.translate = [](const QString& key) { return Translate(key); };
  if (!opt.loadNew) opt.previousGeometry = before;
  if (samePath) {
    // Keep the reader near the same place in the book after a new layout.
    const bool twoPages = !SinglePageMode();
    opt.storedPage = [&book, pageBefore, pagesBefore, twoPages](const QString&) {
      if (pageBefore <= 0 || pagesBefore <= 0) return 0;
      int page = int(qint64(pageBefore) * book.pageCount / pagesBefore);
      if (twoPages) page -= page % 2;
      return page;
    };
  }
  SelectMeasuringFont(book, measurer);
  UseMeasuredLineBreaks(book);
  book.lineCounter = 0;
  book.currentPage = 0;
  pageThread_ = std::make_unique<TPageThread>(book, opt);
  pageThread_->onFinished = [this] {
    QMetaObject::invokeMethod(this, [this] { PaginationFinished(); }, Qt::QueuedConnection);
  };
  pageThread_->Start();
  // Return as soon as the first spread can be drawn; the rest arrives while
  // the reader already shows it.
  if (book.isEpub) {
    while (!pageThread_->epubParsed) QThread::msleep(1);
    if (book.ItemCount() == 0) {
      StopPagination();
      return false;
    }
  } else {
    const int l = std::max(1, book.linesPerPage.load());
    while (book.paginating && book.lineCounter < 2 * l) QThread::msleep(1);
  }
  pollTimer_->start();
  update();
  if (path != QLatin1String("http")) book.saveName = book.title + QStringLiteral(".plk");
  return pageThread_->succeeded;
}

void TReadForm::PaginationFinished() {
  ebook& book = state_.book;
  if (book.currentTextItem) {
    bool present = false;
    for (const auto& item : book.Items()) present = present || item == book.currentTextItem;
    if (!present) book.currentTextItem.reset();
  }
  update();
}

void TReadForm::Relayout() {
  ebook& book = state_.book;
  if (book.ItemCount() == 0 || book.isPdf || book.isDjvu) return;
  open(book.path, true, false);
}

void TReadForm::SetReaderFont(const QFont& font) {
  readerFont_ = font;
  Relayout();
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
  // A new window size is a new paper size: lay the book out again once the
  // resizing settles.
  if (state_.book.ItemCount() > 0) relayoutTimer_->start();
}

void TReadForm::closeEvent(QCloseEvent* e) {
  StopPagination();
  if (state_.book.ItemCount() > 0 && !bookIO_->CloseBook()) {
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

}  // namespace pelko
