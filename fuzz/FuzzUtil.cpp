/*
 * Gives the libFuzzer targets a shared harness: Init starts one offscreen QGuiApplication and
 * creates the process's temporary folder, and WriteTemp then puts each input into that folder as a
 * file. OpenAsBook and RelayoutNow run the reader's open and page-layout paths with FixedMeasurer,
 * so layout numbers come from fixed widths and no font is loaded. SplitParts cuts one input into
 * several strings.
 */
#include "fuzz/FuzzUtil.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdlib>

#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/NameValueList.h"
#include "core/PageThread.h"
#include "core/TextMeasurer.h"

namespace pelko::fuzz {

namespace {

// A function-local static, so the folder is made on first call and QTemporaryDir removes it with
// its contents at exit.
QTemporaryDir& Folder() {
  // /dev/shm keeps the per-input writes off the disk where it exists.
  static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                               ? QStringLiteral("/dev/shm/pelko-fuzz-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/pelko-fuzz-XXXXXX"));
  return dir;
}

}  // namespace

void Init() {
  // Never destroyed: at exit Qt's own statics may already be gone.
  static QGuiApplication* app = nullptr;
  if (app) return;
  // Set before the application is constructed, because QGuiApplication picks its platform plugin
  // while it is being built.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps references to argc and argv for the application's whole life, so they must be static.
  static int argc = 1;
  static char name[] = "pelko-fuzz";
  static char* argv[] = {name, nullptr};
  app = new QGuiApplication(argc, argv);
  Folder();
}

namespace {

class FixedMeasurer : public TextMeasurer {
 public:
  // ASCII is 8 wide and everything else 16, so "ab中" measures 8 + 8 + 16 = 32.
  int CharAdvance(char16_t c) override { return c < 0x80 ? 8 : 16; }
  int RunAdvance(QStringView t) override {
    int w = 0;
    for (QChar c : t) w += CharAdvance(c.unicode());
    return w;
  }
  int TextHeight(QStringView) override { return 20; }
  int CharHeight(char16_t) override { return 16; }
  int PointSize() const override { return 12; }
};

}  // namespace

void OpenAsBook(const QString& path) {
  ebook book;
  TNameValueList settings;
  AgreeingPrompt prompt;
  BookIO io(book, settings, prompt);
  auto measurer = std::make_shared<FixedMeasurer>();
  // Called with the opened book and a text sample: geometry for an 800×600 window, then lines per
  // page measured on the sample, then the fixed measurer installed for line breaking.
  OpenBookNow(book, io, settings, path, [&](ebook& b, const QString& sample) {
    GeometryInput in;
    in.window = QSize(800, 600);
    in.paperPicture = QSize(700, 560);
    in.singlePage = b.singlePage;
    in.fontPointSize = 12;
    ComputeGeometry(b, in);
    ComputeLinesPerPage(b, sample, true, 5, 13, *measurer);
    SelectMeasuringFont(b, measurer);
    UseMeasuredLineBreaks(b);
  });
  for (const QString& f : io.temporaryFiles) QFile::remove(f);
}

void RelayoutNow(ebook& book, int linesPerPage) {
  // Taken before the measurer and page figures change, so the page thread gets the layout the book
  // had before.
  const PageGeometry before = PageGeometry::Of(book);
  auto measurer = std::make_shared<FixedMeasurer>();
  SelectMeasuringFont(book, measurer);
  UseMeasuredLineBreaks(book);
  book.linesPerPage = std::max(1, linesPerPage);
  // 320 units hold 40 ASCII or 20 wide characters per line.
  book.lineLength = book.textWidth = 320;
  book.lineCounter = 0;
  book.currentPage = 0;
  TPageThread::Options options;
  options.loadNew = false;
  options.previousGeometry = before;
  PaginateNow(book, std::move(options));
}

QString TempFolder() { return Folder().path(); }

QString WriteTemp(const uint8_t* data, size_t size, const QString& suffix) {
  const QString path = TempFolder() + QStringLiteral("/input") + suffix;
  QFile f(path);
  // Aborting makes a failed write a visible crash instead of a run on the previous input's file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  if (f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) std::abort();
  return path;
}

QList<QByteArray> SplitParts(QByteArrayView data, int maxParts) {
  QList<QByteArray> parts;
  qsizetype start = 0;
  // Stops after maxParts - 1 cuts. With maxParts 3, "a\0b\0c\0d" gives "a", "b", "c\0d", and "a"
  // gives "a", "", "". The list is padded to exactly maxParts parts whenever maxParts is at least
  // 1.
  while (parts.size() + 1 < maxParts) {
    const qsizetype zero = data.indexOf('\0', start);
    if (zero < 0) break;
    parts.append(data.sliced(start, zero - start).toByteArray());
    start = zero + 1;
  }
  parts.append(data.sliced(start).toByteArray());
  while (parts.size() < maxParts) parts.append(QByteArray());
  return parts;
}

}  // namespace pelko::fuzz
