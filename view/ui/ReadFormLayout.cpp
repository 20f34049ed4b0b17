// The reader window's opening and layout flow: the page thread that lays
// the book out, restarted on a new geometry, and the waits for a spread.
#include "view/ui/ReadForm.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QTemporaryDir>
#include <QWindow>
#include <QFileInfo>
#include <QFileDialog>
#include <QGestureEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QSoundEffect>
#include <QSwipeGesture>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "base/ScriptConversion.h"
#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/FileTypes.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/PageThread.h"
#include "core/Paragraphs.h"
#include "platform/QtMeasurer.h"
#include "resources/Resources.h"
#include "view/AppState.h"
#include "view/GestureRecognizer.h"
#include "view/ReaderView.h"
#include "view/ShortcutTable.h"
#include "view/ui/ReadFormImpl.h"
#include "web/Url.h"

namespace pelko {

namespace {

// The page at the same share of the book as before a new layout, the left
// page of its spread when two pages show.
std::function<int(const QString&)> SamePlaceAfterRelayout(const ebook& book, int pageBefore, int pagesBefore,
                                                          bool twoPages) {
  return [&book, pageBefore, pagesBefore, twoPages](const QString&) {
    if (pageBefore <= 0 || pagesBefore <= 0) return 0;
    int page = int(qint64(pageBefore) * book.pageCount / pagesBefore);
    if (twoPages) page -= page % 2;
    return page;
  };
}

}  // namespace

void ReadForm::ComputeGeometryForWindow() {
  d->view_.readerFont = d->readerFont_;
  ComputeGeometry(d->state_.book, MakeGeometryInput(d->view_, d->state_.book, size(), d->state_.settings.defaultMargin));
}

bool ReadForm::OpenFile(const QString& path) {
  if (d->webBook_.openAddress && IsWebAddress(path)) return d->webBook_.openAddress(path);
  ebook& book = d->state_.book;
  StopPagination();
  SetEditMode(false);
  SyncModified();
  if (book.ItemCount() > 0 && !d->bookIO_->CloseBook(d->quitWithoutQuestions_)) return false;
  d->bookChanged_ = false;
  book.Reset(true, true);
  // The previous book's own settings go with it.
  d->bookIO_->RestoreGlobalSettings();
  // The previous book's own paper and wallpaper go with it.
  d->view_.paper = d->defaultPaper_;
  d->view_.wallpaper = d->defaultWallpaper_;
  d->view_.paperMode = d->state_.settings.IntValue(QStringLiteral("gpapermode"), 0, 0, 2);
  d->view_.wallpaperMode = d->state_.settings.IntValue(QStringLiteral("gwallpapermode"), 0, 0, 2);
  const bool singlePageBefore = book.singlePage;
  ApplyNewBookSettings(book, d->state_.settings);
  if (path == QLatin1String("http")) book.singlePage = singlePageBefore;
  book.stored = false;
  book.complete = false;
  for (const char* key : {"DrawLine", "scale", "SerialId"}) d->state_.settings.Remove(QString::fromLatin1(key));
  d->view_.paperScale = 1.0;

  bool ok = false;
  const int messagesBefore = book.statusMessages.Count();
  if (path != QLatin1String("http") && FormatOfFile(path).kind == FormatKind::Container) {
    ok = d->bookIO_->LoadBookContainer(path);
    if (ok) {
      // The book's own settings (read by the loader) decide its page mode
      // and writing direction.
      book.stored = true;
      ok = open(path, false, true);
    }
  } else {
    ok = open(path, true, true);
  }
  if (!ok) StopPagination();
  book.openResult = ok;
  // Vertical books get solid interline rules unless the book says otherwise.
  const int rule = d->state_.settings.IntValue(QStringLiteral("DrawLine"), book.writingMode == 1 ? 2 : 0, 0, 2);
  d->view_.interline = InterlineRule(rule);
  if (!ok) {
    // The importer's own reason, when it gave one, says what is wrong with the file.
    QString message = Translate("无法打开本书！");
    if (const int n = book.statusMessages.Count(); n > messagesBefore)
      message += QLatin1Char('\n') + Translate(book.statusMessages.Get(n - 1));
    d->prompt_.Message(message);
  } else
    for (const auto& fn : d->bookOpened_) fn();
  return ok;
}

bool ReadForm::open(const QString& path, bool reformat, bool resetMode) {
  if (d->state_.openingNow.exchange(true)) return false;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{d->state_.openingNow};

  ebook& book = d->state_.book;
  if (book.path == Translate("未命名")) return false;
  if (!(path == QLatin1String("http") || book.stored || book.complete || QFileInfo(path).isFile())) return false;
  // A running re-layout that is stopped puts the book back first.
  if (d->webBook_.interrupt && path == book.path) d->webBook_.interrupt();
  StopPagination();
  const PageGeometry before = PageGeometry::Of(book);
  const int pageBefore = book.currentPage, pagesBefore = book.pageCount;
  const bool samePath = path == book.path;
  if (book.stored && path != book.path) book.stored = false;
  // Opening the same file again reads it anew, unless the reader only lays
  // out the book's own (possibly edited) items again.
  if (!book.stored && path == book.path && !d->relayoutInPlace_) book.complete = false;
  if (!book.stored && !book.complete && book.ItemCount() > 0) book.Reset(true, resetMode);

  const BookRoute route = path == QLatin1String("http") ? BookRoute::Text : FormatOfFile(path).route;
  book.isPdf = route == BookRoute::Pdf;
  book.isDjvu = route == BookRoute::Djvu;
  // An EPUB package is read anew on every layout; a stored book laid out
  // again in place keeps the shape its contents were saved with.
  const bool epubPackage = route == BookRoute::Epub;
  if (!(book.stored && samePath && !epubPackage)) book.isEpub = epubPackage;
  // An EPUB book's own fonts are laid out and drawn with while it is open.
  if (const QFont font = d->embeddedFonts_.FontFor(book, path, d->readerFont_); font != d->readerFont_) {
    d->readerFont_ = font;
    d->view_.readerFont = font;
    d->renderer_.SetFont(font);
  }
  ComputeGeometryForWindow();
  d->laidOutFor_ = QSize(book.textWidth, book.textHeight);
  if (book.isPdf || book.isDjvu) {
    const bool opened = d->documentOpener_ && d->documentOpener_(path);
    update();
    return opened;
  }

  // A stored book keeps the lines per page its lines were broken for.
  const int storedLinesPerPage = book.linesPerPage;
  auto measurer = std::make_shared<QtMeasurer>(d->readerFont_);
  ComputeLinesPerPage(book, LayoutSample(book, path), true, d->state_.settings.IntValue(QStringLiteral("hspace"), 5),
                      d->state_.settings.IntValue(QStringLiteral("vspace"), 13), *measurer);
  if (book.stored && !reformat) {
    book.linesPerPage = storedLinesPerPage;
    int page = d->state_.settings.IntValue(QStringLiteral("page"), 0, 0, std::max(0, book.pageCount - 1));
    if (!SinglePageMode()) page -= page % 2;
    book.currentPage = page;
    SelectMeasuringFont(book, measurer);
    UseMeasuredLineBreaks(book);
  }
  if (!reformat) {
    update();
    return true;
  }
  if (epubPackage) {
    book.Reset(true, resetMode);
    book.isEpub = true;
    book.embeddedFontFamily = d->embeddedFonts_.Family();
  }
  TPageThread::Options opt;
  opt.loadNew = epubPackage || !(book.stored || book.complete);
  opt.reformat = reformat;
  opt.path = path;
  if (path == QLatin1String("http") && d->webBook_.download) opt.download = d->webBook_.download();
  opt.bookFolder = d->state_.settings.Value(QStringLiteral("bookdir"), d->state_.programFolder + QStringLiteral("books"));
  opt.translate = [](const QString& key) { return Translate(key); };
  if (!opt.loadNew) opt.previousGeometry = before;
  if (samePath) {
    // Keep the reader near the same place in the book after a new layout.
    opt.storedPage = SamePlaceAfterRelayout(book, pageBefore, pagesBefore, !SinglePageMode());
  }
  SelectMeasuringFont(book, measurer);
  UseMeasuredLineBreaks(book);
  StartPageThread(std::move(opt));
  // Return as soon as the first spread can be drawn; the rest arrives while
  // the reader already shows it.
  if (epubPackage) {
    while (!d->pageThread_->epubParsed) QThread::msleep(1);
    if (book.ItemCount() == 0) {
      StopPagination();
      return false;
    }
  } else {
    WaitForFirstSpread();
  }
  d->pollTimer_->start();
  update();
  if (path != QLatin1String("http")) book.saveName = book.title + QStringLiteral(".plk");
  return d->pageThread_->succeeded;
}

void ReadForm::StartPageThread(TPageThread::Options options) {
  ebook& book = d->state_.book;
  book.lineCounter = 0;
  book.currentPage = 0;
  d->pageThread_ = std::make_unique<TPageThread>(book, std::move(options));
  d->pageThread_->onFinished = [this] {
    QMetaObject::invokeMethod(this, [this] { PaginationFinished(); }, Qt::QueuedConnection);
  };
  d->pageThread_->Start();
}

void ReadForm::WaitForFirstSpread() {
  const ebook& book = d->state_.book;
  const int l = std::max(1, book.linesPerPage.load());
  while (book.paginating && book.lineCounter < 2 * l) QThread::msleep(1);
}

bool ReadForm::SpreadComplete() const {
  const ebook& book = d->state_.book;
  if (!book.paginating) return true;
  const int l = std::max(1, book.linesPerPage.load());
  const int first = std::max(0, book.currentPage.load());
  return book.lineCounter >= (first + (book.singlePage ? 1 : 2)) * l;
}

namespace {

// The start of the book's own lines: what the line pitch is measured on when
// a book still being read is laid out again.
QString SampleOfItems(const ebook& book) {
  constexpr qsizetype kMax = 1024;
  QString sample;
  for (const auto& item : book.Items()) {
    auto text = std::dynamic_pointer_cast<TSegment>(item);
    if (!text) continue;
    const int n = text->Count();
    for (int i = 0; i < n && sample.size() < kMax; ++i) sample += text->Get(i);
    if (sample.size() >= kMax) break;
  }
  return sample.isEmpty() ? QStringLiteral("A") : sample.left(kMax);
}

}  // namespace

bool ReadForm::RestartPagination() {
  ebook& book = d->state_.book;
  if (!d->pageThread_ || !d->pageThread_->Restartable()) return false;
  d->pageThread_->RequestRestart();
  d->pageThread_->Wait();
  std::shared_ptr<ParagraphFeeder> rest = d->pageThread_->TakeLeftoverFeeder();
  const int pageBefore = book.currentPage, pagesBefore = std::max(book.pageCount.load(), book.DisplayPageCount());
  d->pageThread_.reset();
  book.paginating = false;
  if (!rest) return false;

  const PageGeometry before = PageGeometry::Of(book);
  ComputeGeometryForWindow();
  d->laidOutFor_ = QSize(book.textWidth, book.textHeight);
  auto measurer = std::make_shared<QtMeasurer>(d->readerFont_);
  ComputeLinesPerPage(book, SampleOfItems(book), true, d->state_.settings.IntValue(QStringLiteral("hspace"), 5),
                      d->state_.settings.IntValue(QStringLiteral("vspace"), 13), *measurer);
  TPageThread::Options opt;
  opt.loadNew = false;
  opt.path = book.path;
  opt.feeder = std::move(rest);
  opt.previousGeometry = before;
  opt.translate = [](const QString& key) { return Translate(key); };
  opt.storedPage = SamePlaceAfterRelayout(book, pageBefore, pagesBefore, !SinglePageMode());
  SelectMeasuringFont(book, measurer);
  UseMeasuredLineBreaks(book);
  StartPageThread(std::move(opt));
  WaitForFirstSpread();
  d->pollTimer_->start();
  update();
  return true;
}

void ReadForm::PaginationFinished() {
  ebook& book = d->state_.book;
  if (book.currentTextItem) {
    bool present = false;
    for (const auto& item : book.Items()) present = present || item == book.currentTextItem;
    if (!present) book.currentTextItem.reset();
  }
  update();
}

void ReadForm::Relayout() {
  ebook& book = d->state_.book;
  if (book.ItemCount() == 0 || book.isPdf || book.isDjvu) {
    ComputeGeometryForWindow();
    update();
    return;
  }
  SetEditMode(false);
  // A book still being read is laid out again from the lines it already has
  // and goes on reading the same source: the file is never read twice.
  if (book.paginating && RestartPagination()) return;
  // A complete book is broken again from its items: reading the file again
  // would drop every edit, the extracted contents and a re-paragraphing.
  // (A running re-layout is stopped first and puts the items back.)
  // Imported books (EPUB, DOCX) are laid out from their file again, unless
  // they were read from a saved book.
  d->relayoutInPlace_ = book.complete && (!book.isEpub || book.stored);
  open(book.path, true, false);
  d->relayoutInPlace_ = false;
  update();
}

void ReadForm::RelayoutIfGeometryChanged() {
  const ebook& book = d->state_.book;
  ComputeGeometryForWindow();
  if (QSize(book.textWidth, book.textHeight) != d->laidOutFor_) Relayout();
  update();
}

void ReadForm::WaitForPagination() {
  if (!d->pageThread_ || !d->state_.book.paginating) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  d->pageThread_->Wait();
  QApplication::restoreOverrideCursor();
  PaginationFinished();
}

void ReadForm::SyncModified() {
  if (d->bookChanged_) d->bookIO_->modified = true;
}

void ReadForm::SetReaderFont(const QFont& font) {
  d->readerFont_ = font;
  d->view_.readerFont = font;
  d->renderer_.SetFont(font);
  Relayout();
}

}  // namespace pelko
