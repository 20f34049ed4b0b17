// The picture viewer: placement and its key table, stepping through a
// book's pictures and a document's pages, its slide show; the reader's
// slide show and documents opened from the reader.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGesture>
#include <QImageWriter>
#include <QTest>
#include <QTimer>

#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/PictureDocument.h"
#include "view/PictureViewer.h"
#include "view/ui/ReadForm.h"
#include "view/ui/SeePicForm.h"

namespace pelko {
namespace {

using A = PictureViewerState::Action;
using C = PictureViewerState::Cursor;

// Same fixture path as the document tests, under view/fixtures/media.
QString Fixture(const char* name) { return test::TestData(QStringLiteral("view/fixtures/media/") + name); }

// Gives its answers in order to each Input call and returns nothing, like a cancel, once they run
// out; Ask agrees and both file choosers return empty paths.
class QuietPrompt : public UserPrompt {
 public:
  QStringList answers;
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override {
    if (answers.isEmpty()) return std::nullopt;
    return answers.takeFirst();
  }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// On a 1000 × 800 screen: 2000 × 800 fitted halves to 1000 × 400, centred at y = 200; 500 × 400
// stays natural and centred at (250, 200) unless stretch grows it to 1000 × 800; natural 500 ×
// 1600 starts at the top rather than at y = −400; 1200 × 200 centres at (−100, 300).
TEST(PictureViewerState, FitRuleAndNaturalSize) {
  PictureViewerState v;
  v.SetScreen({1000, 800});
  const struct {
    QSize picture;
    bool fit, stretch;
    QRect rect;
    C cursor;
  } cases[] = {
      {{2000, 800}, true, false, {0, 200, 1000, 400}, C::ZoomIn},     // wider: shrunk, zoom cursor
      {{500, 400}, true, false, {250, 200, 500, 400}, C::Default},    // smaller: natural, centred
      {{500, 400}, true, true, {0, 0, 1000, 800}, C::Default},        // stretching: grown
      {{500, 1600}, false, false, {250, 0, 500, 1600}, C::Default},   // natural: top not above 0
      {{1200, 200}, false, false, {-100, 300, 1200, 200}, C::Default},
  };
  for (const auto& c : cases) {
    v.stretch = c.stretch;
    // The cursor is reset before each case so the check sees what Show chose; it is checked only
    // for fitted cases.
    v.cursor = C::Default;
    v.Show(c.picture, c.fit);
    EXPECT_EQ(v.rect, c.rect) << c.picture.width() << "x" << c.picture.height();
    if (c.fit) {
      EXPECT_EQ(v.cursor, c.cursor);
    }
  }
}

TEST(PictureViewerState, KeysScrollANaturalSizePictureThenStep) {
  PictureViewerState v;
  v.SetScreen({1000, 800});
  // 1400 × 2000 at natural size on a 1000 × 800 screen starts centred sideways at x = −200 and at
  // the top.
  v.Show({1400, 2000}, false);
  ASSERT_EQ(v.rect.topLeft(), QPoint(-200, 0));
  // Up at the top edge can scroll no further, so it asks for the previous picture instead.
  EXPECT_EQ(v.Key(Qt::Key_Up, false), A::Previous);       // at the top edge
  EXPECT_EQ(v.Key(Qt::Key_Down, false), A::None);         // scrolls
  // An arrow key scrolls 40 pixels.
  EXPECT_EQ(v.rect.top(), -40);
  EXPECT_EQ(v.Key(Qt::Key_PageDown, false), A::None);
  EXPECT_EQ(v.rect.top(), -40 - 785);
  EXPECT_EQ(v.Key(Qt::Key_Space, false), A::None);
  // The lowest top is 800 − 2000 = −1200; Space stops there instead of going past.
  EXPECT_EQ(v.rect.top(), -1200);                          // not past the bottom edge
  EXPECT_EQ(v.Key(Qt::Key_Down, false), A::Next);          // nothing more below
  EXPECT_EQ(v.Key(Qt::Key_PageUp, false), A::None);
  EXPECT_EQ(v.rect.top(), -400);
  EXPECT_EQ(v.Key(Qt::Key_Home, false), A::None);
  EXPECT_EQ(v.rect.top(), 0);
  EXPECT_EQ(v.Key(Qt::Key_End, false), A::None);
  EXPECT_EQ(v.rect.top(), -1200);
  EXPECT_EQ(v.Key(Qt::Key_Left, false), A::None);
  // Left from x = −200 moves 40 pixels to −160.
  EXPECT_EQ(v.rect.left(), -160);
  v.Pan({500, 0});
  EXPECT_EQ(v.rect.left(), 0);                             // panning stops at the edge
  EXPECT_EQ(v.Key(Qt::Key_Left, false), A::Previous);
  v.Pan({-5000, 0});
  // Panning far left stops at 1000 − 1400 = −400, where Right has nothing more to show and steps
  // on.
  EXPECT_EQ(v.rect.left(), -400);
  EXPECT_EQ(v.Key(Qt::Key_Right, false), A::Next);

  // Ctrl changes the meaning of G, Home and End: Ctrl+G asks for a page while plain G does
  // nothing, and Ctrl+Home and Ctrl+End jump to the first and last picture where plain Home and
  // End only scroll.
  const struct {
    int key;
    bool ctrl;
    A action;
  } table[] = {{Qt::Key_Escape, false, A::Close}, {Qt::Key_Delete, false, A::CloseUnlessDocument},
               {Qt::Key_Home, true, A::First},    {Qt::Key_End, true, A::Last},
               {Qt::Key_G, true, A::AskPage},     {Qt::Key_G, false, A::None},
               {Qt::Key_L, false, A::TurnLeft},   {Qt::Key_R, false, A::TurnRight},
               {Qt::Key_O, false, A::ToggleFit},  {Qt::Key_F, false, A::Refit},
               {Qt::Key_S, false, A::SlideShow},  {Qt::Key_U, true, A::Upload},
               {Qt::Key_Equal, false, A::ZoomIn}, {Qt::Key_Minus, false, A::ZoomOut},
               {Qt::Key_N, false, A::ShowName}};
  for (const auto& t : table) EXPECT_EQ(v.Key(t.key, t.ctrl), t.action) << t.key;
  v.Show({100, 100}, true);
  // A fitted picture has nothing to scroll, so Space steps at once.
  EXPECT_EQ(v.Key(Qt::Key_Space, false), A::Next);  // fit mode steps at once
}

TEST(PictureViewerState, ToggleFitSwapsTheZoomCursors) {
  PictureViewerState v;
  v.SetScreen({1000, 800});
  // 3000 × 2400 is fitted by a third to 1000 × 800 with the zoom-in cursor; leaving fit shows the
  // full size with the zoom-out cursor, and toggling back restores both.
  v.Show({3000, 2400}, true);
  EXPECT_EQ(v.cursor, C::ZoomIn);
  v.ToggleFit();
  EXPECT_FALSE(v.fit);
  EXPECT_EQ(v.cursor, C::ZoomOut);
  EXPECT_EQ(v.rect.size(), QSize(3000, 2400));
  v.ToggleFit();
  EXPECT_EQ(v.cursor, C::ZoomIn);
  EXPECT_EQ(v.rect.size(), QSize(1000, 800));
}

// A picture of one colour, 200 × 100 unless a size is given, so tests can tell pictures apart by
// one pixel.
QImage Solid(QColor c, QSize s = {200, 100}) {
  QImage img(s, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

TEST(SeePicForm, BookPicturesStepAndTheEndClosesTheViewer) {
  AppState state;
  ebook& book = state.book;
  // Item 0 is text and items 1 and 2 are red and green pictures; the viewer starts at item 1.
  book.AppendItem(std::make_shared<TSegment>());
  for (QColor c : {Qt::red, Qt::green}) {
    auto pic = std::make_shared<TMyPic>();
    pic->picture = Solid(c);
    book.AppendItem(pic);
  }
  TSeePicForm viewer(state);
  viewer.resize(800, 600);
  viewer.ShowBookPicture(book, 1);
  viewer.Present();
  EXPECT_EQ(viewer.Picture().pixelColor(0, 0), QColor(Qt::red));
  QTest::keyClick(&viewer, Qt::Key_Right);
  EXPECT_EQ(viewer.Picture().pixelColor(0, 0), QColor(Qt::green));
  QTest::keyClick(&viewer, Qt::Key_L);
  // L turns a quarter turn, so 200 × 100 becomes 100 × 200.
  EXPECT_EQ(viewer.Picture().size(), QSize(100, 200));
  EXPECT_TRUE(viewer.isVisible());
  // Book pictures close the viewer when stepping past the last one, unlike the document pages in
  // the next test.
  QTest::keyClick(&viewer, Qt::Key_Right);  // past the last picture
  EXPECT_FALSE(viewer.isVisible());
}

TEST(SeePicForm, DocumentPagesStayOpenAtTheEndAndZoomRedraws) {
  AppState state;
  ebook& book = state.book;
  book.AppendItem(std::make_shared<TMyPic>());
  auto opened = OpenPictureDocument(Fixture("pages.pdf"));
  ASSERT_TRUE(opened.document);
  TSeePicForm viewer(state);
  QuietPrompt prompt;
  // The viewer asks this prompt for the page number on Ctrl+G.
  viewer.SetPrompt(&prompt);
  viewer.resize(800, 600);
  viewer.ShowDocument(book, *opened.document);
  viewer.Present();
  EXPECT_EQ(viewer.PositionText(), "1/3");
  // Documents open at natural size, so later keys scroll or step rather than fit.
  EXPECT_FALSE(viewer.ViewState().fit);  // documents open at natural size
  QTest::keyClick(&viewer, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(viewer.PositionText(), "3/3");
  QTest::keyClick(&viewer, Qt::Key_Right);
  // At the last page neither Right nor Delete (close unless a document) closes the viewer, and the
  // page stays 3/3.
  QTest::keyClick(&viewer, Qt::Key_Delete);
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.PositionText(), "3/3");
  // The answer "2" counts from 1, so the viewer shows 2/3 and the book records page index 1.
  prompt.answers = {"2"};
  QTest::keyClick(&viewer, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(viewer.PositionText(), "2/3");
  const int before = viewer.Picture().width();
  QTest::keyClick(&viewer, Qt::Key_Equal);
  // Equal zooms in by redrawing wider, and the page index stays 1.
  EXPECT_GT(viewer.Picture().width(), before);
  EXPECT_EQ(book.pdfCurrentPage, 1);
  QTest::keyClick(&viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer.isVisible());
}

TEST(PictureViewerState, FlicksAndPinches) {
  PictureViewerState v;
  v.SetScreen({800, 600});
  // The screen is 800 wide, so a flick must cover an eighth of it, 100 pixels, to step.
  v.Show({400, 300}, true);  // fits: a quick sideways drag steps
  const struct {
    QPoint to;
    qint64 ms;
    A expected;
  } flicks[] = {
      {{300, 310}, 200, A::Next},      // to the left
      {{700, 290}, 200, A::Previous},  // to the right
      {{430, 300}, 200, A::None},      // too short: under an eighth of the width
      {{300, 300}, 2000, A::None},     // too slow: a drag, not a flick
      {{360, 500}, 200, A::None},      // mostly downwards
  };
  // Every flick starts at (500, 300): 200 left in 200 ms steps on, 200 right steps back, 70 is
  // under 100, 2000 ms is too slow, and (−140, +200) is more downwards than sideways.
  for (const auto& f : flicks) EXPECT_EQ(v.Flick({500, 300}, f.to, f.ms), f.expected) << f.to.x() << "," << f.to.y();
  EXPECT_EQ(v.Pinch(2.0), A::None);  // fit mode: no zoom

  // At natural size a drag pans, so even a fast 400-pixel flick does not step.
  v.Show({2000, 3000}, false);  // natural size: dragging pans instead
  EXPECT_EQ(v.Flick({500, 300}, {100, 300}, 100), A::None);
  // PinchBegan sets the reference for the factors that follow, which are totals since the pinch
  // began: 1.05 is under 8/7 ≈ 1.143, 1.2 passes one step, 1.35 passes (8/7)² ≈ 1.306, and 0.9
  // falls back below 1.
  v.PinchBegan();
  EXPECT_EQ(v.Pinch(1.05), A::None);
  EXPECT_EQ(v.Pinch(1.2), A::ZoomIn);   // one 8/7 step
  EXPECT_EQ(v.Pinch(1.2), A::None);     // not again for the same spread
  EXPECT_EQ(v.Pinch(1.35), A::ZoomIn);  // the next step
  EXPECT_EQ(v.Pinch(0.9), A::ZoomOut);
  // A NaN scale is ignored.
  EXPECT_EQ(v.Pinch(std::nan("")), A::None);
}

TEST(SeePicForm, PinchZoomsADocumentAndSwipesStep) {
  AppState state;
  ebook& book = state.book;
  book.AppendItem(std::make_shared<TMyPic>());
  auto opened = OpenPictureDocument(Fixture("pages.pdf"));
  ASSERT_TRUE(opened.document);
  TSeePicForm viewer(state);
  viewer.resize(800, 600);
  viewer.ShowDocument(book, *opened.document);
  viewer.Present();
  const int before = viewer.Picture().width();
  QPinchGesture pinch;
  // 1.4 lies between (8/7)² ≈ 1.306 and (8/7)³ ≈ 1.493, so two steps: the width grows by about
  // 1.31, above the 5/4 checked below.
  pinch.setTotalScaleFactor(1.4);  // spread: two steps in
  QGestureEvent spread({&pinch});
  QApplication::sendEvent(&viewer, &spread);
  EXPECT_GT(viewer.Picture().width(), before * 5 / 4);
  EXPECT_EQ(viewer.PositionText(), "1/3");
  // A one-finger flick on a fitted page goes on to the next one.
  QTest::keyClick(&viewer, Qt::Key_O);
  ASSERT_TRUE(viewer.ViewState().fit);
  QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(600, 300));
  // 400 pixels to the left in 50 ms is well over an eighth of 800 and quick, so it steps to the
  // next page.
  QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(200, 310), 50);
  EXPECT_EQ(viewer.PositionText(), "2/3");
}

TEST(SeePicForm, SlideShowWaitsForAnAnimationToEnd) {
  QTemporaryDir dir;
  // A two-frame GIF of 1 s + 1 s.
  const QString gif = dir.filePath("anim.gif");
  {
    QByteArray bytes = QByteArray::fromBase64(
        "R0lGODlhAQABAIAAAP8AAAAA/yH/C05FVFNDQVBFMi4wAwEAAAAh+QQAZAAAACwAAAAAAQABAAACAkQBACH5BABkAAAALAAAAAABAAEAAAICTAEAOw==");
    test::WriteFile(dir, "anim.gif", bytes);
  }
  // The interval checks below rely on this 2000 ms sum of the frame times.
  ASSERT_EQ(AnimationDuration(gif), 2000);
  Solid(Qt::blue).save(dir.filePath("b.png"));
  AppState state;
  // With a 5000 ms interval, the animated picture gets 5000 + 2000 = 7000 ms so its frames can
  // finish; the still picture gets 5000.
  state.settings.SetGlobalInt("slide_interval", 5000);
  TSeePicForm viewer(state);
  viewer.ShowFiles({gif, dir.filePath("b.png")}, 0);
  viewer.Present();
  QTest::keyClick(&viewer, Qt::Key_S);
  ASSERT_TRUE(viewer.SlideShowRunning());
  EXPECT_EQ(viewer.SlideShowInterval(), 7000);
  QTest::keyClick(&viewer, Qt::Key_Right);
  EXPECT_EQ(viewer.SlideShowInterval(), 5000);  // a still picture
  QTest::keyClick(&viewer, Qt::Key_S);
  EXPECT_FALSE(viewer.SlideShowRunning());
}

TEST(ReaderSlideShow, ATurnByTheReaderPostponesTheNextTurn) {
  // Turns when nothing was recorded or when both values match; 8 against 6 does not turn.
  EXPECT_TRUE(SlideShowTurns(4, kSlideShowNotSeen));
  EXPECT_TRUE(SlideShowTurns(6, 6));
  EXPECT_FALSE(SlideShowTurns(8, 6));
}

TEST(ReaderDocuments, APdfOpensOnItsPageAndTheViewerPagesThroughIt) {
  AppState state;
  QuietPrompt prompt;
  ReadForm form(state, prompt);
  form.show();
  // The viewer comes up after opening; close it as soon as it is shown.
  TSeePicForm* viewer = TSeePicForm::Instance(state);
  QString seen;
  QTimer closer;
  // Every 20 ms, once the viewer shows, the timer records its position, pages down, jumps to the
  // last page with Ctrl+End and closes it with Escape.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (viewer->isVisible()) {
      seen = viewer->PositionText();
      QTest::keyClick(viewer, Qt::Key_PageDown);
      QTest::keyClick(viewer, Qt::Key_End, Qt::ControlModifier);
      QTest::keyClick(viewer, Qt::Key_Escape);
    }
  });
  closer.start(20);
  ASSERT_TRUE(form.OpenFile(Fixture("pages.pdf")));
  EXPECT_TRUE(state.book.isPdf);
  EXPECT_EQ(state.book.title, "pages.pdf");
  ASSERT_EQ(state.book.ItemCount(), 1);
  // The reader holds the document as a single picture item, first drawn at 794 × 1123.
  EXPECT_EQ(state.book.PictureItem(0)->picture.size(), QSize(794, 1123));
  ASSERT_EVENTUALLY(!seen.isEmpty(), 5000);
  EXPECT_EQ(seen, "1/3");
  ASSERT_EVENTUALLY(!viewer->isVisible(), 5000);
  // The reader shows the page the viewer ended on.
  EXPECT_EQ(state.book.pdfCurrentPage, 2);
  // Ctrl+End left the viewer on index 2, and the reader's picture item now holds that page at 398
  // × 560.
  EXPECT_EQ(state.book.PictureItem(0)->picture.size(), QSize(398, 560));
}

TEST(ReaderDocuments, ALockedPdfAsksForItsPasswordAndCancelFails) {
  AppState state;
  QuietPrompt prompt;
  ReadForm form(state, prompt);
  // No answers means the password question is cancelled, so opening fails and records -102 in
  // state.pdfLoadStatus.
  EXPECT_FALSE(form.OpenFile(Fixture("locked.pdf")));
  EXPECT_EQ(state.pdfLoadStatus, -102);
  // The next password question gets "secret" and the file opens.
  prompt.answers = {"secret"};
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (TSeePicForm::Instance(state)->isVisible()) TSeePicForm::Instance(state)->close();
  });
  closer.start(20);
  EXPECT_TRUE(form.OpenFile(Fixture("locked.pdf")));
  // Waits 100 ms so the closing timer can run before the test ends.
  QTest::qWait(100);
}

TEST(ReaderDocuments, ADjvuOpensThroughTheSameDispatch) {
  AppState state;
  QuietPrompt prompt;
  ReadForm form(state, prompt);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (TSeePicForm::Instance(state)->isVisible()) TSeePicForm::Instance(state)->close();
  });
  closer.start(20);
  ASSERT_TRUE(form.OpenFile(Fixture("pages.djvu")));
  EXPECT_TRUE(state.book.isDjvu);
  // The first page has the 576 × 768 size the DjVu tests derive from 300 × 400 pixels at 50 dpi.
  EXPECT_EQ(state.book.PictureItem(0)->picture.size(), QSize(576, 768));
  QTest::qWait(100);
}

TEST(ReaderSlideShow, F5TurnsPagesAndLoopsFromTheBackCover) {
  QTemporaryDir dir;
  QString text;
  // Sixty lines of 40 characters, cycling through seven characters, give a book of several pages.
  for (int i = 0; i < 60; ++i) text += QString(40, QChar(0x4E2D + i % 7)) + "\n";
  const QString path = test::WriteFile(dir, "book.txt", text.toUtf8());
  AppState state;
  QuietPrompt prompt;
  ReadForm form(state, prompt);
  form.show();
  ASSERT_TRUE(form.OpenFile(path));
  // Pagination must finish before the slide show actions are used.
  form.WaitForPagination();
  QAction* show = form.Action("SlideShow");
  ASSERT_TRUE(show && show->isEnabled());
  // The interval dialog reads "100" from the prompt and stores it in the slide_interval setting,
  // so turns come every 100 ms.
  prompt.answers = {"100"};
  form.Action("SlideInterval")->trigger();
  EXPECT_EQ(state.settings.Value("slide_interval"), "100");
  show->trigger();
  // The first turn must leave page 0 within 3 s.
  ASSERT_EVENTUALLY(state.book.currentPage > 0, 3000);
  // Through the back cover to the front one.
  ASSERT_EVENTUALLY(state.book.currentPage == -1, 10000);
  show->trigger();
}

}  // namespace
}  // namespace pelko
