#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/TextMeasurer.h"

namespace pelko::test {

// Writes bytes to a file in dir and returns its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// A path under the source tree's tests/ folder.
QString TestData(const QString& relative);

// Runs the event loop until `done` holds; false when `ms` passed first.
bool WaitFor(const std::function<bool()>& done, int ms = 30000);

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// A value as a failure message shows it (Qt strings as text, not bytes).
template <typename T>
std::string Shown(const T& v) {
  return ::testing::PrintToString(v);
}
inline std::string Shown(const QString& s) { return '"' + s.toStdString() + '"'; }
inline std::string Shown(const QStringList& l) {
  return '[' + (l.isEmpty() ? std::string() : '"' + l.join(QStringLiteral("\", \"")).toStdString() + '"') + ']';
}

// Deterministic widths: ASCII 8 px, everything else 16 px, lines 20 px high.
class FakeMeasurer : public TextMeasurer {
 public:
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

}  // namespace pelko::test

// Waits that fail through gtest.  The event loop runs until the condition
// holds, for at most `ms` (an upper bound on the wait, never a measured
// duration); when it never holds the test fails with the condition's text.
// The ASSERT_ forms also end the test.  (Qt's QTRY_*/QVERIFY/QCOMPARE must not
// be used here: outside a QTest run they fail silently and only return.)
#define PELKO_EVENTUALLY_(cond, text, ms, fail)                                        \
  switch (0)                                                                           \
  case 0:                                                                              \
  default:                                                                             \
    if (::pelko::test::WaitFor([&] { return static_cast<bool>(cond); }, (ms))) {      \
    } else                                                                             \
      fail() << "still false after waiting " << (ms) << " ms: " text
#define EXPECT_EVENTUALLY(cond, ms) PELKO_EVENTUALLY_(cond, #cond, ms, ADD_FAILURE)
#define ASSERT_EVENTUALLY(cond, ms) PELKO_EVENTUALLY_(cond, #cond, ms, FAIL)

// The same for `actual == expected`, showing both values on failure.
#define PELKO_EQ_EVENTUALLY_(actual, expected, text, ms, fail)                                        \
  switch (0)                                                                                          \
  case 0:                                                                                             \
  default:                                                                                            \
    if (::pelko::test::WaitFor([&] { return static_cast<bool>((actual) == (expected)); }, (ms))) {   \
    } else                                                                                            \
      fail() << text " still false after waiting " << (ms) << " ms\n  actual: "                    \
             << ::pelko::test::Shown(actual) << "\nexpected: " << ::pelko::test::Shown(expected)
#define EXPECT_EQ_EVENTUALLY(actual, expected, ms) \
  PELKO_EQ_EVENTUALLY_(actual, expected, #actual " == " #expected, ms, ADD_FAILURE)
#define ASSERT_EQ_EVENTUALLY(actual, expected, ms) \
  PELKO_EQ_EVENTUALLY_(actual, expected, #actual " == " #expected, ms, FAIL)
