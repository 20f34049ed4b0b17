/*
 * Builds the reader's font, colours and view settings from stored settings, finds the paper
 * picture's size cheaply, and lays books out with no window. ViewSettingsWithoutPictures reads the
 * plain choices, and ViewSettingsFromSettings adds the decoded paper, wallpaper and cover.
 * MakeGeometryInput turns view settings into geometry input. LayoutTextBook and LayoutParagraphs
 * pass it through PrepareLayout to set geometry, lines per page, the measuring font and line
 * breaks before filling the book with text.
 */
#include "view/ReaderView.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QtEndian>

#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/PageThread.h"
#include "core/TextMeasurer.h"
#include "platform/QtMeasurer.h"
#include "resources/Resources.h"
#include "view/SettingsStore.h"

namespace pelko {

QColor ColorFromSetting(const SettingsStore& settings, const QString& name, const QColor& fallback) {
  if (!settings.Contains(name)) return fallback;
  bool ok = false;
  const qlonglong v = settings.Value(name).toLongLong(&ok);
  if (!ok || v < 0) return fallback;
  // Red sits in the low byte, then green, then blue: 0x0000FF gives pure red. Bits above the third
  // byte are ignored.
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

namespace {
constexpr int kDefaultFontStyle = 1;  // bold
}  // namespace

QFont ReaderFontFromSettings(const SettingsStore& settings) {
  QFont f = DefaultReaderFont();
  const QString name = settings.Value(QStringLiteral("FontName"));
  // Without a chosen font the style is the default one (bold), the same that
  // is saved for it; otherwise the next start would draw another weight.
  int style = kDefaultFontStyle;
  if (!name.isEmpty()) {
    f.setFamily(name);
    // Clamped to 4..200, falling back to the default font's size.
    f.setPointSize(settings.IntValue(QStringLiteral("FontSize"), f.pointSize(), 4, 200));
    style = settings.IntValue(QStringLiteral("FontStyle"), kDefaultFontStyle);
  }
  // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so style 3 is bold italic.
  f.setBold(style & 1);
  f.setItalic(style & 2);
  f.setUnderline(style & 4);
  f.setStrikeOut(style & 8);
  return f;
}

ViewSettings ViewSettingsFromSettings(const SettingsStore& settings) {
  ViewSettings v = ViewSettingsWithoutPictures(settings);
  v.paper = QImage::fromData(ReadResource(QStringLiteral("paper")));
  v.wallpaper = QImage::fromData(ReadResource(QStringLiteral("wallpaper")));
  v.defaultCover = QImage::fromData(ReadResource(QStringLiteral("cover")));
  // A user's paper or wallpaper replaces the built-in one only when its path is a file that
  // decodes; otherwise the built-in picture stays.
  for (auto [key, image] : {std::pair{"Paper", &v.paper}, std::pair{"WallPaper", &v.wallpaper}}) {
    const QString path = settings.Value(QString::fromLatin1(key));
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
      const QImage img(path);
      if (!img.isNull()) *image = img;
    }
  }
  return v;
}

namespace {

// A picture's size from its header when the format tells it, else by
// decoding it; an empty size when it cannot be read.
// A PNG states its size in the header that opens it.  Reading it there
// spares a layout-only command the image reader, whose first use scans every
// picture format plugin.
QSize PngHeaderSize(QByteArrayView head) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  // 24 bytes cover the 8-byte signature, the chunk length, the chunk type at offset 12, and the
  // big-endian width and height at 16 and 20.
  if (head.size() < 24 || !head.startsWith(QByteArrayView(kSignature, 8)) || head.sliced(12, 4) != "IHDR")
    return {};
  // The top bit is masked off so the int stays non-negative; a zero dimension gives an empty size,
  // which callers take as unknown.
  const int w = int(qFromBigEndian<quint32>(head.data() + 16) & 0x7fffffff);
  const int h = int(qFromBigEndian<quint32>(head.data() + 20) & 0x7fffffff);
  return w > 0 && h > 0 ? QSize(w, h) : QSize();
}

QSize PictureSize(QImageReader& reader) {
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  // The header may not tell the size; then the whole picture is decoded just for it.
  if (size.isValid() && !size.isEmpty()) return size;
  return reader.read().size();
}

}  // namespace

QSize PaperPictureSize(const SettingsStore& settings) {
  const QString path = settings.Value(QStringLiteral("Paper"));
  // Same choice as ViewSettingsFromSettings: the user's file is tried by its header, then by the
  // image reader; if neither gives a size, the built-in picture is measured the same way.
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      const QSize size = PngHeaderSize(file.read(24));
      if (!size.isEmpty()) return size;
    }
    QImageReader reader(path);
    const QSize size = PictureSize(reader);
    if (!size.isEmpty()) return size;
  }
  QByteArray bytes = ReadResource(QStringLiteral("paper"));
  if (const QSize size = PngHeaderSize(bytes); !size.isEmpty()) return size;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return PictureSize(reader);
}

ViewSettings ViewSettingsWithoutPictures(const SettingsStore& settings) {
  ViewSettings v;
  // Each setting falls back to its default and is clamped to its range, e.g. fullscreen defaults
  // to 2 within 0..2; AAFont is on only when it is exactly 1.
  v.displayMode = settings.IntValue(QStringLiteral("fullscreen"), 2, 0, 2);
  v.middleLineStyle = settings.IntValue(QStringLiteral("DrawMiddleLine"), 1, 0, 2);
  v.pageAnimation = settings.IntValue(QStringLiteral("page_animation"), 0) != 0;
  v.paperMode = settings.IntValue(QStringLiteral("gpapermode"), 0, 0, 2);
  v.wallpaperMode = settings.IntValue(QStringLiteral("gwallpapermode"), 0, 0, 2);
  v.antiAliased = settings.IntValue(QStringLiteral("AAFont"), 1) == 1;
  v.readerFont = ReaderFontFromSettings(settings);
  v.fontColor = ColorFromSetting(settings, QStringLiteral("FontColor"), QColor(Qt::black));
  return v;
}

GeometryInput MakeGeometryInput(const ViewSettings& v, const ebook& book, QSize screen, int defaultMargin) {
  // A null paper gives an empty size, which the other overload treats as no paper picture.
  return MakeGeometryInput(v, v.paper.isNull() ? QSize() : v.paper.size(), book, screen, defaultMargin);
}

GeometryInput MakeGeometryInput(const ViewSettings& v, QSize paperPicture, const ebook& book, QSize screen,
                                int defaultMargin) {
  GeometryInput in;
  in.window = screen;
  in.paperPicture = paperPicture.isEmpty() ? QSize() : paperPicture;
  in.scale = v.paperScale;
  // Without a paper picture the mode is 2 whatever the setting says.
  in.paperMode = paperPicture.isEmpty() ? 2 : v.paperMode;
  in.defaultMargin = defaultMargin;
  in.singlePage = book.singlePage;
  in.printing = v.printing;
  // A font sized in pixels reports pointSize -1, so its pixel size is used instead.
  in.fontPointSize = v.readerFont.pointSize() > 0 ? v.readerFont.pointSize() : v.readerFont.pixelSize();
  in.captionHeight = 0;
  return in;
}

namespace {

void PrepareLayout(ebook& book, const QString& sample, const ViewSettings& v, const OffscreenLayout& layout,
                   const std::shared_ptr<TextMeasurer>& measurer) {
  book.singlePage = layout.single;
  book.writingMode = layout.vertical ? 1 : 0;
  ComputeGeometry(book, MakeGeometryInput(v, book, layout.screen, layout.margin));
  ComputeLinesPerPage(book, sample, true, layout.hspace, layout.vspace, *measurer);
  SelectMeasuringFont(book, measurer);
  UseMeasuredLineBreaks(book);
}

}  // namespace

bool LayoutTextBook(ebook& book, const QString& path, const ViewSettings& v, const OffscreenLayout& layout,
                    std::shared_ptr<TextMeasurer> measurer, QString* error) {
  if (!QFileInfo(path).isFile()) {
    if (error) *error = QStringLiteral("no such file");
    return false;
  }
  book.Reset(true, true);
  // The layout flags are set before LayoutSample reads the book; PrepareLayout sets them again.
  book.singlePage = layout.single;
  book.writingMode = layout.vertical ? 1 : 0;
  PrepareLayout(book, LayoutSample(book, path), v, layout, measurer);
  book.lineCounter = 0;
  book.currentPage = 0;
  TPageThread::Options options;
  options.path = path;
  // Pagination must finish and give at least one item; an empty book counts as a failure.
  if (!PaginateNow(book, options) || book.ItemCount() == 0) {
    if (error) *error = QStringLiteral("cannot lay out the book");
    return false;
  }
  book.pageCount = book.TotalPages();
  return true;
}

void LayoutParagraphs(ebook& book, const QStringList& paragraphs, const ViewSettings& v,
                      const OffscreenLayout& layout, std::shared_ptr<TextMeasurer> measurer) {
  book.Reset(true, true);
  // The first 1024 characters of all paragraphs joined serve as the layout sample.
  PrepareLayout(book, paragraphs.join(QString()).left(1024), v, layout, measurer);
  book.lineCounter = 0;
  for (const QString& p : paragraphs) book.AppendParagraph(p);
  book.pageCount = book.TotalPages();
  // The book is marked complete once every paragraph has been appended.
  book.complete = true;
}

}  // namespace pelko
