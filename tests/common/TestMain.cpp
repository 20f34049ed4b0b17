#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Outside a QTest run a failed QVERIFY/QCOMPARE/QTRY_* check prints nothing
// and only returns from the test, which gtest then counts as passed.  QTest
// still marks itself failed (for the rest of the process), so the first test
// in which that happens fails here.
class StrayQTestFailure : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (reported_ || !QTest::currentTestFailed()) return;
    reported_ = true;
    ADD_FAILURE() << "a QTest check (QVERIFY, QCOMPARE, QTRY_...) failed in this test; "
                     "use the gtest checks and waits of tests/common/TestUtil.h instead";
  }
  bool reported_ = false;
};

// The application keeps the modifiers and buttons of the last simulated
// input event, and the program reads them (Shift+double click downloads to
// the desktop...).  A test that leaves a key or button held changes what the
// next test in the process does, so it fails here.
class HeldInput : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { clean_ = !Held(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (clean_ && Held())
      ADD_FAILURE() << "the test ends with keyboard modifiers 0x" << std::hex
                    << QApplication::keyboardModifiers().toInt() << " and mouse buttons 0x"
                    << QApplication::mouseButtons().toInt()
                    << " held; release them (QTest::keyRelease / mouseRelease without modifiers)";
  }
  static bool Held() {
    return QApplication::keyboardModifiers() != Qt::NoModifier || QApplication::mouseButtons() != Qt::NoButton;
  }
  bool clean_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  listeners.Append(new StrayQTestFailure);
  listeners.Append(new HeldInput);
  return RUN_ALL_TESTS();
}
