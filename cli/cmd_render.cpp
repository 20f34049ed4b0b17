// render: one spread of a book drawn offscreen with the reader's painter.
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "view/PageNavigator.h"
#include "view/PageRenderer.h"
#include "view/PictureDocument.h"
#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko::cli {
namespace {

// Returns 2 so every parsing branch can end with return Usage().
int Usage() {
  Err(QStringLiteral("usage: pelko-cli render FILE [--page N] [--size WxH] [--vertical] [--single] -o OUT.png\n"
                     "       pelko-cli render FILE.pdf|FILE.djvu --page N [--zoom Z] [--password P] -o OUT.png\n"
                     "  N is 1-based; 0 is the front cover and -1 the back cover\n"
                     "  documents are drawn as the picture viewer draws them, Z = 1 at 96 dots per inch\n"));
  return 2;
}

// One page of a PDF or DjVu document, drawn by the picture viewer's code.
int RenderDocument(const QString& file, int page, double zoom, const QString& password, const QString& out) {
  // A status of -102 is reported as a locked document; any other open failure leaves document
  // empty.
  DocumentOpenResult r = OpenPictureDocument(file, password.toUtf8());
  if (r.status == -102) {
    Err(QStringLiteral("pelko-cli: %1 is locked; give its password with --password\n").arg(file));
    return 1;
  }
  if (!r.document) {
    Err(QStringLiteral("pelko-cli: cannot read %1\n").arg(file));
    return 1;
  }
  const int count = r.document->PageCount();
  // Only 1-based page numbers are valid here: the cover values 0 and -1 of the book path are
  // rejected, e.g. page 0 of a 10-page file exits with 2.
  if (page < 1 || page > count) {
    Err(QStringLiteral("pelko-cli: %1 has %2 pages; --page must be between 1 and %2\n").arg(file, QString::number(count)));
    return 2;
  }
  // RenderPage takes a 0-based index, hence page - 1.
  const QImage image = r.document->RenderPage(page - 1, zoom, 0);
  if (image.isNull()) {
    Err(QStringLiteral("pelko-cli: cannot draw page %1 of %2\n").arg(page).arg(file));
    return 1;
  }
  if (!image.save(out, "PNG")) {
    Err(QStringLiteral("pelko-cli: cannot write %1\n").arg(out));
    return 1;
  }
  Out(QStringLiteral("%1\tpages %2\tshown %3\tsize %4x%5\n")
          .arg(out, QString::number(count), QString::number(page), QString::number(image.width()),
               QString::number(image.height())));
  return 0;
}

// Options and the single FILE come in any order; a second positional or an unknown option gives
// usage. Page defaults to 1 and zoom to 1.0; --zoom and --password matter only for documents,
// while --size, --vertical and --single matter only for books.
int Render(const QStringList& args) {
  QString file, out, password;
  int page = 1;
  double zoom = 1.0;
  OffscreenLayout layout;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    auto next = [&](QString& value) {
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    QString value;
    if (a == QLatin1String("--page")) {
      bool ok = false;
      // The comma expression stores the parsed value and then tests ok, so a missing or
      // non-integer value gives usage; negative numbers pass and select the back cover later.
      if (!next(value) || (page = value.toInt(&ok), !ok)) return Usage();
    } else if (a == QLatin1String("--zoom")) {
      bool ok = false;
      // Written as a negated range test so a NaN zoom, which fails every comparison, is rejected
      // too.
      if (!next(value) || (zoom = value.toDouble(&ok), !ok) || !(zoom >= kMinZoom && zoom <= kMaxZoom)) {
        Err(QStringLiteral("pelko-cli: --zoom must be between %1 and %2\n").arg(kMinZoom).arg(kMaxZoom));
        return 2;
      }
    } else if (a == QLatin1String("--password")) {
      if (!next(password)) return Usage();
    } else if (a == QLatin1String("--size")) {
      if (!next(value)) return Usage();
      // "800x600" splits into two parts; "800" or "800x600x2" give usage. Each side must lie in
      // 64..16384.
      const QStringList wh = value.split(QLatin1Char('x'));
      bool okw = false, okh = false;
      if (wh.size() != 2) return Usage();
      layout.screen = QSize(wh[0].toInt(&okw), wh[1].toInt(&okh));
      if (!okw || !okh || layout.screen.width() < 64 || layout.screen.height() < 64 ||
          layout.screen.width() > 16384 || layout.screen.height() > 16384) {
        Err(QStringLiteral("pelko-cli: --size must be between 64x64 and 16384x16384\n"));
        return 2;
      }
    } else if (a == QLatin1String("--vertical")) {
      layout.vertical = true;
    } else if (a == QLatin1String("--single")) {
      layout.single = true;
    } else if (a == QLatin1String("-o")) {
      if (!next(out)) return Usage();
    } else if (file.isEmpty() && !a.startsWith(QLatin1Char('-'))) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.isEmpty() || out.isEmpty()) return Usage();
  // PDF and DjVu files leave here for the picture viewer's path; the layout options are never used
  // for them.
  if (FormatOfFile(file).kind == FormatKind::Viewer) return RenderDocument(file, page, zoom, password, out);

  SettingsStore settings;  // the built-in defaults, as a first start shows them
  ViewSettings view = ViewSettingsFromSettings(settings);
  view.displayMode = 2;
  // The requested screen and layout are handed to loading so the book is paginated for exactly
  // this area.
  LayoutOptions options;
  options.area = layout.screen;
  options.font = view.readerFont;
  options.vertical = layout.vertical;
  options.single = layout.single;
  options.margin = layout.margin;
  options.hspace = layout.hspace;
  options.vspace = layout.vspace;
  HeadlessBook hb;
  // A saved book's own paper and wallpaper, as the reader shows them.
  hb.io.hooks.setPaper = [&view](const QByteArray& bytes) {
    // Bytes that do not decode leave the default paper in place.
    const QImage own = QImage::fromData(bytes);
    if (!own.isNull()) view.paper = own;
  };
  hb.io.hooks.setWallpaper = [&view](const QByteArray& bytes) {
    // As with paper, an undecodable wallpaper keeps the default.
    const QImage own = QImage::fromData(bytes);
    if (!own.isNull()) view.wallpaper = own;
  };
  QString error;
  if (!LoadHeadless(hb, file, error, options)) {
    Err(QStringLiteral("pelko-cli: cannot read %1: %2\n").arg(file, error));
    return 1;
  }
  ebook& book = hb.book;
  // As the reader: vertical books get solid interline rules.
  view.interline = book.writingMode == 1 ? InterlineRule::Solid : InterlineRule::None;
  // 0 and negative pages map to the cover sentinels; a positive page goes through the Goto page
  // command, applied to the book's current page state.
  if (page == 0) book.currentPage = kFrontCover;
  else if (page < 0) book.currentPage = kBackCover;
  else book.currentPage = ApplyPageCommand(PageStateOf(book), PageCommand::Goto, page).current;

  // The buffer matches the screen size, which is also the area the book was laid out for.
  QImage image = MakePageBuffer(layout.screen);
  TPageRenderer renderer;
  PaintResult result;
  {
    QPainter p(&image);
    renderer.Paint(p, book, layout.screen, view, result);
  }
  if (!image.save(out, "PNG")) {
    Err(QStringLiteral("pelko-cli: cannot write %1\n").arg(out));
    return 1;
  }
  // currentPage is 0-based, so one is added for the shown page.
  Out(QStringLiteral("%1\tpages %2\tshown %3\n").arg(out, QString::number(book.pageCount.load()), QString::number(book.currentPage.load() + 1)));
  return 0;
}

Register render({"render", "FILE [--page N] [--size WxH] [--vertical] [--single] [--zoom Z] -o OUT.png",
                 "draw a spread of the book as the reader shows it", Render});

}  // namespace
}  // namespace pelko::cli
