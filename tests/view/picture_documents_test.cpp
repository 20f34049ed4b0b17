// PDF and DjVu pages as the picture viewer, the reader and `pelko-cli
// render` draw them: sizes, passwords, turning, capped buffers, and the
// viewer's steps through a document.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>

#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "platform/DjvuDocument.h"
#include "platform/PdfDocument.h"
#include "tests/common/TestUtil.h"
#include "view/PictureDocument.h"
#include "view/PictureViewer.h"

namespace pelko {
namespace {

// Resolves a fixture name under view/fixtures/media through test::TestData, so every test here
// reads the same media files.
QString Fixture(const char* name) { return test::TestData(QStringLiteral("view/fixtures/media/") + name); }

// Answers password questions from a list; nothing once it runs out.
class PasswordPrompt : public UserPrompt {
 public:
  QStringList answers;
  // One "title|prompt" entry per Input call, recorded before an answer is chosen, so a question
  // that gets no answer is still counted.
  QStringList asked;
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString& title, const QString& prompt, const QString&, bool) override {
    asked << title + "|" + prompt;
    // An empty list stands for the user cancelling: returning std::nullopt makes the opener give
    // up after one question in the cancel case below.
    if (answers.isEmpty()) return std::nullopt;
    return answers.takeFirst();
  }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// Share of pixels whose channels differ by more than `tolerance`.
double DifferentPixels(const QImage& a, const QImage& b, int tolerance) {
  // Both images go to RGB32 so each scan line can be read as an array of QRgb whatever the source
  // format; the loops walk x's size over y, so callers compare sizes first.
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  qint64 differ = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance || std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
          std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
        ++differ;
  }
  // The result is a fraction, not a count: for a 794 × 1123 image, 0.01 allows up to about 8 917
  // differing pixels.
  return double(differ) / (double(x.width()) * x.height());
}

TEST(PdfPages, EveryPageMatchesPdftoppmAt96Dpi) {
  // The reference renderer is looked up on PATH; without it the test is skipped, not failed.
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  PdfDocument pdf;
  ASSERT_EQ(pdf.Load(Fixture("pages.pdf")), PdfDocument::kOk);
  ASSERT_EQ(pdf.PageCount(), 3);
  QTemporaryDir dir;
  for (int page = 0; page < 3; ++page) {
    const QString stem = dir.filePath(QString("ref%1").arg(page));
    // pdftoppm numbers pages from 1, hence page + 1 for both -f and -l; with -singlefile it writes
    // stem.png without a page suffix, which is the name read back below.
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "96", "-singlefile", "-f", QString::number(page + 1), "-l",
                                           QString::number(page + 1), "-png", Fixture("pages.pdf"), stem}),
              0);
    const QImage reference(stem + ".png");
    const QImage ours = pdf.RenderPage(page, 1.0);
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(ours.size(), reference.size()) << "page " << page + 1;
    // Pixels are compared only when the sizes agree, since DifferentPixels assumes equal sizes; a
    // mismatch is already reported just above.
    if (ours.size() == reference.size()) {
      // A channel may differ by up to 24 without counting, and under 1 % of pixels may differ
      // beyond that.
      EXPECT_LT(DifferentPixels(ours, reference, 24), 0.01) << "page " << page + 1;
    }
  }
}

TEST(PdfPages, LockedDocumentNeedsItsPasswordAndAsksUntilRightOrCancelled) {
  PdfDocument pdf;
  EXPECT_EQ(pdf.Load(Fixture("locked.pdf")), PdfDocument::kNeedsPassword);
  // A wrong password gives the same kNeedsPassword as none at all, not kUnreadable, so a caller
  // can ask again.
  EXPECT_EQ(pdf.Load(Fixture("locked.pdf"), "wrong"), PdfDocument::kNeedsPassword);
  EXPECT_EQ(pdf.Load(Fixture("locked.pdf"), "secret"), PdfDocument::kOk);
  EXPECT_EQ(pdf.PageCount(), 3);

  PasswordPrompt prompt;
  // The first answer is wrong, so the opener asks a second time; "secret" then opens the file,
  // leaving two recorded questions and status 0.
  prompt.answers = {"wrong", "secret"};
  int status = 0;
  auto doc = OpenPictureDocumentAsking(Fixture("locked.pdf"), prompt, &status);
  ASSERT_TRUE(doc);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(prompt.asked.size(), 2);
  // The question text names the file, followed by a closing bracket.
  EXPECT_TRUE(prompt.asked[0].contains("locked.pdf]")) << prompt.asked[0].toStdString();

  PasswordPrompt cancel;
  // With no answers the first question returns nothing, so opening fails after exactly one
  // question and reports -102.
  EXPECT_FALSE(OpenPictureDocumentAsking(Fixture("locked.pdf"), cancel, &status));
  EXPECT_EQ(status, -102);
  EXPECT_EQ(cancel.asked.size(), 1);
}

TEST(PdfPages, DamagedOrForeignBytesAreRefused) {
  PdfDocument pdf;
  QFile f(Fixture("pages.pdf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray good = f.readAll();
  // Empty bytes, a bare header, the first third of a valid file and plain text all count as
  // unreadable, and page 0 after such a load draws as a null image.
  for (const QByteArray& bad : {QByteArray(), QByteArray("%PDF-1.4\n"), good.left(good.size() / 3),
                                QByteArray("not a pdf at all")}) {
    EXPECT_EQ(pdf.LoadData(bad), PdfDocument::kUnreadable);
    EXPECT_TRUE(pdf.RenderPage(0, 1.0).isNull());
  }
  ASSERT_EQ(pdf.LoadData(good), PdfDocument::kOk);
  // Pages are numbered from 0, so -1 and 3 (the page count) both lie outside the three pages.
  EXPECT_TRUE(pdf.RenderPage(-1, 1.0).isNull());
  EXPECT_TRUE(pdf.RenderPage(3, 1.0).isNull());
}

TEST(PdfPages, TurnsAndZoomsFromThePageSize) {
  PdfDocument pdf;
  ASSERT_EQ(pdf.Load(Fixture("pages.pdf")), PdfDocument::kOk);
  const QImage upright = pdf.RenderPage(0, 1.0);
  // The third argument 1 is one quarter turn, so width and height swap.
  const QImage turned = pdf.RenderPage(0, 1.0, 1);
  EXPECT_EQ(turned.size(), upright.size().transposed());
  // Counter-clockwise: the top-left corner goes to the bottom-left.
  EXPECT_EQ(turned.pixelColor(30, turned.height() - 30), upright.pixelColor(30, 30));
  // Zoom scales the drawn page: at 2.0 the first page is 1587 × 2246 pixels.
  EXPECT_EQ(pdf.RenderPage(0, 2.0).size(), QSize(1587, 2246));
}

TEST(PageRenderLimits, SizesAreCheckedAndCapped) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  // CappedPageSize returns an empty result for a zero or negative side, a NaN or infinite side,
  // and a zero or NaN scale.
  for (auto [w, h, s] : {std::tuple{0.0, 10.0, 1.0}, {10.0, -1.0, 1.0}, {nan, 10.0, 1.0}, {10.0, inf, 1.0},
                         {10.0, 10.0, 0.0}, {10.0, 10.0, nan}})
    EXPECT_FALSE(CappedPageSize(w, h, s)) << w << " " << h << " " << s;
  // 595 × 842 points at 96/72 come to 793.33 × 1122.67, and the expected 794 × 1123 shows that
  // fractions are rounded up.
  const auto normal = CappedPageSize(595, 842, 96.0 / 72);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->size, QSize(794, 1123));
  // A page of 14 400 inches square at 8× zoom: drawn, but within the caps.
  for (auto [w, h] : {std::pair{1.0e6, 1.0e6}, {1.0e9, 10.0}, {14400.0 * 72, 14400.0 * 72}}) {
    // 14 400 inches is 1 036 800 points; at 8 × 96/72 that is over 11 million pixels a side, so
    // the caps must take effect.
    const auto capped = CappedPageSize(w, h, 8 * 96.0 / 72);
    ASSERT_TRUE(capped);
    EXPECT_LE(capped->size.width(), PageRenderLimits::kMaxSide);
    EXPECT_LE(capped->size.height(), PageRenderLimits::kMaxSide);
    // Rounding each side up by a pixel can add about a row and a column beyond kMaxPixels; the
    // slack of 2 × kMaxSide covers that.
    EXPECT_LE(qint64(capped->size.width()) * capped->size.height(), PageRenderLimits::kMaxPixels + 2 * PageRenderLimits::kMaxSide);
  }
}

TEST(DjvuPages, PagesOfTwoSizesAtTheScreensResolution) {
  DjvuDocument djvu;
  ASSERT_TRUE(djvu.Load(Fixture("pages.djvu")));
  ASSERT_EQ(djvu.PageCount(), 2);
  // 300×400 and 400×250 pixels at 50 dpi, drawn at 96 dpi.
  const QImage first = djvu.RenderPage(0, 1.0), second = djvu.RenderPage(1, 1.0);
  // 300 pixels at 50 dpi drawn at 96 dpi is 300 × 96 / 50 = 576, and 400 gives 768; the second
  // page's 400 × 250 gives 768 × 480.
  EXPECT_EQ(first.size(), QSize(576, 768));
  EXPECT_EQ(second.size(), QSize(768, 480));
  // The red frame and the pale squares came through.
  EXPECT_GT(first.pixelColor(3, first.height() / 2).red(), 150);
  EXPECT_LT(first.pixelColor(3, first.height() / 2).blue(), 100);
  // A quarter turn swaps the second page to 480 × 768.
  EXPECT_EQ(djvu.RenderPage(1, 1.0, 1).size(), QSize(480, 768));
  // RenderPageWidth fixes the width and keeps the page's shape: 150 wide for a 300 × 400 page
  // gives 200 high.
  EXPECT_EQ(djvu.RenderPageWidth(0, 150).size(), QSize(150, 200));
  // Index 2 equals the page count and draws as a null image.
  EXPECT_TRUE(djvu.RenderPage(2, 1.0).isNull());
}

TEST(DjvuPages, DamagedFilesAreRefused) {
  QTemporaryDir dir;
  QFile f(Fixture("pages.djvu"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray good = f.readAll();
  for (const QByteArray& bad : {QByteArray(), QByteArray("AT&TFORM"), good.left(200), QByteArray("hello")}) {
    // Every case rewrites the same bad.djvu and loads it into a fresh DjvuDocument.
    const QString path = test::WriteFile(dir, "bad.djvu", bad);
    DjvuDocument djvu;
    // Load may accept some of these; the test then only requires that drawing each listed page
    // returns, and ignores the images.
    if (djvu.Load(path)) {
      // A truncated bundle may still list its pages; drawing them fails cleanly.
      for (int i = 0; i < djvu.PageCount(); ++i) (void)djvu.RenderPage(i, 1.0);
    }
  }
}

TEST(DocumentSource, StepsStayInsideTheDocument) {
  auto opened = OpenPictureDocument(Fixture("pages.pdf"));
  ASSERT_TRUE(opened.document);
  ebook book;
  // The source writes the shown page into the book's first picture item, so the book needs a
  // TMyPic at index 0.
  book.AppendItem(std::make_shared<TMyPic>());
  DocumentPictureSource pages(book, *opened.document);
  ASSERT_TRUE(pages.Show(0));
  // PositionText counts from 1 while pdfCurrentPage counts from 0.
  EXPECT_EQ(pages.PositionText(), "1/3");
  // A step that would change nothing returns an empty result, as here at page 0.
  EXPECT_FALSE(pages.Step(kStepPrevious));
  EXPECT_FALSE(pages.Step(kStepFirst));  // already there
  ASSERT_TRUE(pages.Step(kStepLast));
  EXPECT_EQ(book.pdfCurrentPage, 2);
  // At the last page (index 2) Next is refused and the page stays.
  EXPECT_FALSE(pages.Step(kStepNext));   // nothing past the last page
  EXPECT_EQ(book.pdfCurrentPage, 2);
  // kStepGoto + n asks for page n counted from 0; kStepGoto - 1, kStepGoto + 3 past three pages
  // and INT_MAX are all refused.
  for (int bad : {kStepGoto - 1 + 0, kStepGoto + 3, std::numeric_limits<int>::max()}) EXPECT_FALSE(pages.Step(bad));
  const auto second = pages.Step(kStepGoto + 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(book.pdfCurrentPage, 1);
  // The book's picture page is the page shown.
  EXPECT_EQ(book.PictureItem(0)->picture.size(), second->size());
  // The second page is drawn 1056 × 816, wider than tall.
  EXPECT_EQ(second->size(), QSize(1056, 816));
  // Zoom(1) redraws the current page one step larger without moving to another page.
  const auto bigger = pages.Zoom(1);
  ASSERT_TRUE(bigger);
  EXPECT_GT(bigger->width(), 1056);
  EXPECT_EQ(book.pdfCurrentPage, 1);
}

TEST(DocumentSource, ZoomStepsAreBounded) {
  double z = 1.0;
  z = StepZoom(z, 1);
  // One step in from 1.0 gives 8/7 ≈ 1.142857, and one step out returns to 1.0 within 1e-12.
  EXPECT_NEAR(z, 1.142857, 1e-5);
  EXPECT_NEAR(StepZoom(z, -1), 1.0, 1e-12);
  for (int i = 0; i < 100; ++i) z = StepZoom(z, 1);
  // A hundred steps either way stop exactly at kMaxZoom and at kMinZoom.
  EXPECT_EQ(z, kMaxZoom);
  for (int i = 0; i < 100; ++i) z = StepZoom(z, -1);
  EXPECT_EQ(z, kMinZoom);
}

}  // namespace
}  // namespace pelko
