/*
 * Lays out and prints a book through a private copy made for the printer page. StartLayout copies
 * the source book, sizes it in the device's pixels and starts a TPageThread to reformat it.
 * WaitForLayout runs an event loop until that thread ends or is cancelled, and records whether the
 * layout succeeded. Print needs a successful layout. It paints sheet 0 as the cover and sheet i as
 * page i-1. The destructor stops a layout thread still running.
 */
#include "view/BookPrinter.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <stdexcept>

#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/PageThread.h"
#include "platform/QtMeasurer.h"

namespace pelko {

namespace {

// The printed page's fixed offsets (margin, title, page number) are given
// in dots of a 600 dpi printer.
constexpr double kPrinterUnitsPerInch = 600.0;

}  // namespace

// Rounds the primary screen's logical vertical dpi, falling back to 96 when there is no screen or
// the value is not positive.
int PrintResolution() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int dpi = screen ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
  return dpi > 0 ? dpi : 96;
}

// copy_ exists from construction on, so PageCount always has a book to read.
TBookPrinter::TBookPrinter(const ebook& source, const ViewSettings& screenView, int hspace, int vspace)
    : source_(source), view_(screenView), hspace_(hspace), vspace_(vspace), copy_(std::make_unique<ebook>()) {}

// The thread works on *copy_, so it is stopped and joined before the copy is destroyed.
TBookPrinter::~TBookPrinter() {
  if (thread_) {
    thread_->Terminate();
    thread_->Wait();
  }
}

int TBookPrinter::PageCount() const { return copy_->pageCount; }

// unit_ is device pixels per printer dot. At 300 dpi it is 0.5, and max(1, …) keeps it above zero.
void TBookPrinter::StartLayout(QPagedPaintDevice& device) {
  const int dpi = std::max(1, device.logicalDpiY());
  unit_ = dpi / kPrinterUnitsPerInch;
  area_ = device.pageLayout().paintRectPixels(dpi).size();

  // No paper, no wallpaper, one page per sheet.
  view_.wallpaperMode = 3;
  view_.paperMode = 2;
  view_.printing = true;
  view_.editMode = false;
  view_.paintSuspended = false;

  // Only the fields the layout and printing read are copied. The copy is then marked single-page,
  // not stored and complete.
  ebook& b = *copy_;
  b.title = source_.title;
  b.author = source_.author;
  b.path = source_.path;
  b.cover = source_.cover;
  b.script = source_.script;
  b.writingMode = source_.writingMode;
  b.rotation = source_.rotation;
  b.contents = source_.contents;
  b.contentsPages = source_.contentsPages;
  b.hasContents = source_.hasContents;
  b.webChapterCount = source_.webChapterCount.load();
  b.isEpub = source_.isEpub;
  b.category = source_.category;
  b.singlePage = true;
  b.stored = false;
  b.complete = true;
  // Text items are copied (their line lists are shared until written), so
  // that nothing the printer layout does can reach the screen's book.
  std::vector<std::shared_ptr<TPageItem>> items;
  for (const auto& item : source_.Items()) {
    if (auto text = std::dynamic_pointer_cast<TSegment>(item)) {
      auto copy = std::make_shared<TSegment>();
      {
        auto from = text->Lock();
        auto to = copy->Lock();
        *to = *from;
      }
      items.push_back(copy);
    } else {
      items.push_back(item);
    }
  }
  b.PutItems(std::move(items));
  b.linesPerPage = source_.linesPerPage.load();
  b.pageCount = source_.pageCount.load();
  b.paperWidth = source_.paperWidth;
  b.paperHeight = source_.paperHeight;
  b.textWidth = source_.textWidth;
  b.textHeight = source_.textHeight;
  // The geometry before recomputation is handed to the thread as the previous geometry for
  // reformatting.
  const PageGeometry before = PageGeometry::Of(b);

  // Spacing grows with the page: the screen's spacing scaled by how much
  // larger the printed page is than the screen's text area.
  const int screenTextHeight = std::max(1, source_.textHeight), screenTextWidth = std::max(1, source_.textWidth);
  // hspace scales with height and vspace with width. With screen text height 600, printed area
  // height 3000 and hspace 4, the printed hspace is 3000/600*4 = 20.
  const int hspace = int(std::lround(double(area_.height()) / screenTextHeight * hspace_));
  const int vspace = int(std::lround(double(area_.width()) / screenTextWidth * vspace_));

  // 240 dots is 120 pixels at 300 dpi.
  b.margin = int(std::lround(240 * unit_));
  GeometryInput in;
  in.window = area_;
  in.paperMode = 2;
  in.scale = unit_;  // scales the printing vertical margins (380 dots)
  in.defaultMargin = b.margin;
  in.singlePage = true;
  in.printing = true;
  // A font set in pixels has no point size, so its pixel size is used instead.
  in.fontPointSize = view_.readerFont.pointSize() > 0 ? view_.readerFont.pointSize() : view_.readerFont.pixelSize();
  ComputeGeometry(b, in);

  measurer_ = std::make_shared<QtMeasurer>(view_.readerFont);
  // Up to 1024 characters of text are collected as the sample for measuring lines per page.
  QString sample;
  for (const auto& item : b.Items()) {
    if (auto text = std::dynamic_pointer_cast<TSegment>(item)) {
      for (int i = 0; i < text->Count() && sample.size() < 1024; ++i) sample += text->Get(i);
      if (sample.size() >= 1024) break;
    }
  }
  ComputeLinesPerPage(b, sample, false, hspace, vspace, *measurer_);
  SelectMeasuringFont(b, measurer_);
  UseMeasuredLineBreaks(b);
  b.lineCounter = 0;
  b.currentPage = 0;
  renderer_.SetFont(view_.readerFont);

  // The thread reformats the copied items and does not load the book again.
  TPageThread::Options opt;
  opt.loadNew = false;
  opt.reformat = true;
  opt.path = b.path;
  opt.previousGeometry = before;
  thread_ = std::make_unique<TPageThread>(b, opt);
  thread_->Start();
}

// With no thread, layout already ended (or never started), so the earlier result is returned.
// Cancelling terminates the thread, and progress reports the copy's line counter.
bool TBookPrinter::WaitForLayout(const std::function<bool()>& cancelled,
                                 const std::function<void(int lines)>& progress) {
  if (!thread_) return laidOut_;
  bool stopped = false;
  auto done = [&] {
    if (cancelled && cancelled()) {
      stopped = true;
      thread_->Terminate();
      return true;
    }
    if (thread_->Finished()) return true;
    if (progress) progress(copy_->lineCounter);
    return false;
  };
  // The nested loop keeps events flowing while it polls every 50 ms. It is skipped when the thread
  // is already done or cancelled.
  if (!done()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    poll.start();
    loop.exec();
  }
  // The thread is joined even after Terminate, so it has stopped before being released.
  thread_->Wait();
  const bool ok = !stopped && thread_->succeeded && !thread_->Terminated();
  thread_.reset();
  // The page count is recomputed from the laid-out copy. A layout with no pages counts as failed.
  copy_->pageCount = copy_->TotalPages();
  laidOut_ = ok && copy_->pageCount > 0;
  return laidOut_;
}

// Returns the number of sheets printed, or -1 with the reason stored in error when error is given.
int TBookPrinter::Print(QPagedPaintDevice& device, int from, int to, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return -1;
  };
  if (!laidOut_) return fail(QStringLiteral("the book is not laid out for the printer"));
  ebook& b = *copy_;
  const int total = b.pageCount;
  // The range is inclusive and sheet 0 is the cover. With 5 pages, from 0 to 5 prints 6 sheets,
  // the last being page 4.
  from = std::max(0, from);
  to = std::min(to, total);
  if (from > to) return fail(QStringLiteral("no pages in the range"));
  QPainter p;
  if (!p.begin(&device)) return fail(QStringLiteral("cannot start the print job"));
  int sheets = 0;
  QString why;
  try {
    for (int i = from; i <= to; ++i) {
      // A new sheet is requested before every sheet except the first.
      if (sheets > 0 && !device.newPage()) {
        why = QStringLiteral("cannot start a new sheet");
        break;
      }
      if (i == 0) {
        const QImage cover = renderer_.ComposeCover(b, view_);
        if (!cover.isNull()) p.drawImage(QRect(QPoint(0, 0), area_), cover);
      } else {
        b.currentPage = i - 1;
        PaintResult out;
        renderer_.PrintBook(p, b, area_, view_, out, unit_);
      }
      ++sheets;
    }
  } catch (const std::exception& e) {
    why = QString::fromUtf8(e.what());
  } catch (...) {
    why = QStringLiteral("printing failed");
  }
  // The job is ended whatever happened, so that the printer is not left
  // waiting for pages.
  if (!p.end() && why.isEmpty()) why = QStringLiteral("the print job could not be finished");
  if (!why.isEmpty()) return fail(why);
  return sheets;
}

}  // namespace pelko
