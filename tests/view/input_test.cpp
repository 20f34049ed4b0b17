// Gestures, shortcuts, the alarm and the reader window's keys and mouse.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QMouseEvent>
#include <QThread>

#include <cmath>

#include "base/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/GestureRecognizer.h"
#include "view/ShortcutTable.h"
#include "view/ui/AccelForm.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

// Builds a stroke from its corners: each segment gets `steps` evenly spaced points, beginning at
// its own corner, and the final corner is appended once. For example, two corners with 20 steps
// give 21 points. At least one corner is needed, since `c.back()` is read whatever the count.
QVector<QPointF> Polyline(std::initializer_list<QPointF> corners, int steps = 20) {
  QVector<QPointF> out;
  const std::vector<QPointF> c(corners);
  for (size_t i = 0; i + 1 < c.size(); ++i)
    for (int k = 0; k < steps; ++k) out << c[i] + (c[i + 1] - c[i]) * (double(k) / steps);
  out << c.back();
  return out;
}

// Lines that drift a little off the axis still count as directions, and the triangle counts
// because its last corner (102,104) falls back near its start (100,100).
TEST(Gestures, Strokes) {
  EXPECT_EQ(RecognizeStroke(Polyline({{300, 100}, {100, 110}})), Gesture::Left);
  EXPECT_EQ(RecognizeStroke(Polyline({{100, 100}, {300, 90}})), Gesture::Right);
  EXPECT_EQ(RecognizeStroke(Polyline({{100, 300}, {110, 100}})), Gesture::Up);
  EXPECT_EQ(RecognizeStroke(Polyline({{100, 100}, {200, 300}, {0, 300}, {102, 104}})), Gesture::Triangle);
  QVector<QPointF> circle;
  // 61 points at angle i·π/30 around (200,200) with radius 80, so i = 60 reaches 2π and the stroke
  // closes on its starting point (280,200).
  for (int i = 0; i <= 60; ++i) circle << QPointF(200 + 80 * std::cos(i * M_PI / 30), 200 + 80 * std::sin(i * M_PI / 30));
  EXPECT_EQ(RecognizeStroke(circle), Gesture::Circle);
  // A movement of about 4.5 pixels is too short to be any gesture.
  EXPECT_EQ(RecognizeStroke(Polyline({{100, 100}, {104, 102}})), Gesture::None);  // a click
  // An open four-sided path is neither a triangle nor a circle.
  EXPECT_EQ(RecognizeStroke(Polyline({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 100}})), Gesture::None);
}

// Only keys named "shortcut_<command>" whose value parses as a key sequence reach the map. The
// unparsable value and the key without the prefix are both dropped, which leaves exactly one
// entry.
TEST(Shortcuts, StoredAsShortcutSettings) {
  SettingsStore settings;
  StoreShortcut(settings, "IncFont", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
  settings.SetValue("shortcut_Broken", "not a key at all+++");
  settings.SetValue("shortcutless", "Ctrl+K");
  const auto map = ShortcutsFromSettings(settings);
  EXPECT_EQ(settings.Value("shortcut_IncFont"), "Ctrl+Shift+K");
  ASSERT_EQ(map.size(), 1);
  EXPECT_EQ(map.value("IncFont"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
}

// Which command a key stands for: the first matching row of the key table
// wins, modifiers a row forbids keep it from matching, and the rows that
// need an open book or typed text wait for them.
TEST(Shortcuts, KeyTableChoosesTheCommand) {
  // Short names for the two input modes keep the table rows readable.
  const auto R = InputMode::Reading, E = InputMode::Editing;
  // `none` is an empty modifier set. `all` is Ctrl+Shift+Alt.
  const Qt::KeyboardModifiers none, ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier,
                              ctrlAlt = Qt::ControlModifier | Qt::AltModifier, all = ctrlShift | Qt::AltModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    InputMode mode;
    bool bookOpen;
    const char* command;
  };
  // An empty command means the press maps to nothing. The bracket rows use Key_unknown, so only
  // their typed text can match.
  const Case cases[] = {
      {Qt::Key_Space, none, " ", R, false, "NextPage"},
      {Qt::Key_Up, none, "", R, true, "PrevPage"},
      {Qt::Key_Up, none, "", E, true, "CaretUp"},
      {Qt::Key_Return, ctrl, "\r", R, true, "FirstTextPage"},
      {Qt::Key_Return, ctrl, "\r", E, true, "ToggleMongolianMarker"},
      {Qt::Key_Return, none, "\r", E, true, "TypeNewLine"},
      {Qt::Key_Return, none, "", E, true, ""},
      {Qt::Key_P, ctrlShift, "P", R, false, "SavePictureUnderCursor"},
      {Qt::Key_P, ctrlAlt, "p", R, false, "DropAllText"},
      {Qt::Key_P, all, "p", R, false, "DropAllText"},
      {Qt::Key_P, ctrl, "p", R, true, ""},
      {Qt::Key_Insert, Qt::ShiftModifier, "", E, true, "PasteText"},
      {Qt::Key_Insert, none, "", E, true, "Ignore"},
      {Qt::Key_G, ctrl, "", R, true, "GotoPage"},
      {Qt::Key_G, ctrl, "", E, false, ""},
      {Qt::Key_unknown, none, "\u3010", R, true, "ShrinkPaper"},
      {Qt::Key_unknown, none, "\u3011", R, false, ""},
      {Qt::Key_unknown, none, "\u3011", E, true, ""},
      {Qt::Key_A, none, "a", E, true, ""},
  };
  // The failure message prints the key code and text so that a failing row can be found.
  for (const Case& c : cases) {
    KeyPress press;
    press.key = c.key;
    press.modifiers = c.mods;
    press.text = QString::fromUtf8(c.text);
    press.mode = c.mode;
    press.bookOpen = c.bookOpen;
    EXPECT_EQ(CommandForKey(press), QString::fromLatin1(c.command)) << c.key << " " << c.text;
  }
}

// Times parse with or without seconds and with surrounding spaces. AlarmDue allows a small gap:
// 7:05:01 is one second past 7:05 and is due, 7:05:03 is not, and 23:59:59 is one second from 0:00
// across midnight and counts as due.
TEST(Alarm, ParseAndDue) {
  EXPECT_EQ(ParseAlarmTime(" 7:05 "), QTime(7, 5));
  EXPECT_EQ(ParseAlarmTime("23:59:30"), QTime(23, 59, 30));
  EXPECT_FALSE(ParseAlarmTime("seven"));
  EXPECT_TRUE(AlarmDue(QTime(7, 5, 1), QTime(7, 5)));
  EXPECT_FALSE(AlarmDue(QTime(7, 5, 3), QTime(7, 5)));
  EXPECT_TRUE(AlarmDue(QTime(23, 59, 59), QTime(0, 0)));  // across midnight
}

// Sends a left press and then a release directly to the widget. The release reports NoButton as
// held, as a real release does.
void Click(QWidget* w, QPoint at) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

// Records messages and returns the stored answer to every input request. Questions are always
// answered yes, and the file choosers return nothing.
class RecordingPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { messages << text; }
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return answer; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  QStringList messages;
  std::optional<QString> answer;
};

// Each test gets a fresh window over a 400-line book whose 40-character lines cycle through seven
// characters.
class ReaderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString text;
    for (int i = 0; i < 400; ++i) text += QString(40, QChar(0x4E2D + i % 7)) + "\n";
    path = test::WriteFile(dir, "book.txt", text.toUtf8());
    form = std::make_unique<ReadForm>(state, prompt);
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(form->OpenFile(path));
    // Waits up to five seconds for background pagination, then stops it and fixes pageCount from
    // TotalPages so the page counts stay put during the test.
    for (int i = 0; i < 1000 && state.book.paginating; ++i) QThread::msleep(5);
    form->StopPagination();
    state.book.pageCount = state.book.TotalPages();
    // Paints the window once, which gives the layout a first render before any input is sent.
    form->grab();
  }
  // A whole keystroke: the key goes up again with its modifiers (as the
  // window system would report it), or the application would keep them
  // held for the next test.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(form.get(), &press);
    QTest::keyRelease(form.get(), Qt::Key(key));
  }
  int Page() const { return state.book.currentPage; }

  QTemporaryDir dir;
  QString path;
  AppState state;
  RecordingPrompt prompt;
  std::unique_ptr<ReadForm> form;
};

// The reader shows two pages at a time, so page indexes move in steps of two. Left from page 0
// reaches the front cover, and Down from the last spread reaches the back cover. Gotopage(5) lands
// on 4, the even start of its spread.
TEST_F(ReaderWindowTest, KeysTurnPagesAndCovers) {
  ASSERT_EQ(Page(), 0);
  Key(Qt::Key_Space);
  EXPECT_EQ(Page(), 2);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Page(), 0);
  Key(Qt::Key_Left);
  EXPECT_EQ(Page(), kFrontCover);
  Key(Qt::Key_Right);
  EXPECT_EQ(Page(), 0);
  form->Action("LastPage")->trigger();
  const int last = Page();
  EXPECT_EQ(last % 2, 0);
  EXPECT_GT(last, 4);
  Key(Qt::Key_Down);
  EXPECT_EQ(Page(), kBackCover);
  Key(Qt::Key_Up);
  EXPECT_EQ(Page(), last);
  form->Gotopage(5);
  EXPECT_EQ(Page(), 4);
  Key(Qt::Key_Return);
  EXPECT_EQ(Page(), 0);
}

// One wheel notch down (delta −120) turns forward one spread. Clicks 100 pixels inside the right
// or left edge of the paper turn forward or back.
TEST_F(ReaderWindowTest, WheelAndClicksTurnPages) {
  QWheelEvent down(QPointF(500, 350), form->mapToGlobal(QPointF(500, 350)), {}, QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form.get(), &down);
  EXPECT_EQ(Page(), 2);
  const QRect paper = form->LastPaint().paper;
  form->grab();
  Click(form.get(), QPoint(paper.right() - 100, paper.center().y()));
  EXPECT_EQ(Page(), 4);
  Click(form.get(), QPoint(paper.left() + 100, paper.center().y()));
  EXPECT_EQ(Page(), 2);
  // The progress bar jumps to the page under the click.
  form->grab();
  const QRect bar = form->LastPaint().progressBar;
  ASSERT_FALSE(bar.isEmpty());
  Click(form.get(), QPoint(bar.left() + bar.width() / 2, bar.center().y()));
  const int total = state.book.pageCount;
  // A tolerance of two allows for rounding to the start of a spread.
  EXPECT_NEAR(Page(), total / 2, 2);
}

TEST_F(ReaderWindowTest, EditModeTypesSplitsAndJoins) {
  form->SetEditMode(true);
  ASSERT_TRUE(form->EditMode());
  auto seg = state.book.TextItem(0);
  const QString first = seg->Get(0);
  const int lines = seg->Count();
  Key(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(seg->Get(0), "a" + first);
  Key(Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(seg->Count(), lines + 1);
  EXPECT_EQ(seg->Get(0), "a");
  EXPECT_EQ(form->CaretPosition(), (Caret{1, 0}));
  Key(Qt::Key_Backspace, Qt::NoModifier, "\b");
  EXPECT_EQ(seg->Count(), lines);
  EXPECT_EQ(seg->Get(0), "a" + first);
  Key(Qt::Key_Left);
  Key(Qt::Key_Delete);
  EXPECT_EQ(seg->Get(0), first);
  EXPECT_TRUE(form->BookChanged());
  // In edit mode "]" is typed instead of enlarging the paper.
  const double scale = form->View().paperScale;
  form->Action("EnlargePaper")->trigger();
  EXPECT_EQ(form->View().paperScale, scale);
  EXPECT_EQ(seg->Get(0), "]" + first);
}

// Row 3 is the larger-font command, whose default is Ctrl+Up. A lone modifier records no key, so
// Assign refuses. A full key updates the action and stores the portable text form in the settings.
TEST_F(ReaderWindowTest, ShortcutDialogAssignsAndPersists) {
  TAccelForm accel(state);
  accel.SetTarget(form.get());
  accel.SelectCommand(3);  // larger font
  EXPECT_EQ(accel.ShortcutText(), QKeySequence(Qt::CTRL | Qt::Key_Up).toString(QKeySequence::NativeText));
  accel.RecordKey(Qt::Key_Control, Qt::ControlModifier);  // modifiers alone record nothing
  EXPECT_FALSE(accel.Assign());
  accel.RecordKey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(accel.Assign());
  EXPECT_EQ(form->Action("IncFont")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
  EXPECT_EQ(state.settings.Value("shortcut_IncFont"), "Ctrl+Alt+K");
  // A new window picks the stored shortcut up.
  ReadForm again(state, prompt);
  // The second window reads the same AppState settings, so it starts with the new shortcut.
  EXPECT_EQ(again.Action("IncFont")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
}

// The press carries character 7, the control character that Ctrl+G types. "7" lands on page index
// 6, and a non-numeric answer leaves the page unchanged.
TEST_F(ReaderWindowTest, GotoPageAsksForANumber) {
  prompt.answer = "7";
  Key(Qt::Key_G, Qt::ControlModifier, QString(QChar(7)));
  EXPECT_EQ(Page(), 6);
  prompt.answer = "x";
  Key(Qt::Key_G, Qt::ControlModifier, QString(QChar(7)));
  EXPECT_EQ(Page(), 6);
}

}  // namespace
}  // namespace pelko
