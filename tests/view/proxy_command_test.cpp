// Alt+P turns the local proxy switch on and off; the page numbers are red
// while it is on.
#include <gtest/gtest.h>

#include <QAction>

#include "core/ui/QtUserPrompt.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"
#include "web/LocalProxy.h"

namespace pelko {
namespace {

TEST(ProxyCommand, AltPTogglesTheSwitchAndTheRedPageNumbers) {
  AppState state;
  QtUserPrompt prompt(true);
  ReadForm reader(state, prompt);
  QAction* toggle = reader.Action(QStringLiteral("LocalProxy"));
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
  const bool before = LocalProxyOn();
  EXPECT_EQ(reader.View().proxyIndicator, before);
  toggle->trigger();
  EXPECT_EQ(LocalProxyOn(), !before);
  EXPECT_EQ(reader.View().proxyIndicator, !before);
  EXPECT_EQ(toggle->isChecked(), !before);
  toggle->trigger();
  EXPECT_EQ(LocalProxyOn(), before);
  EXPECT_EQ(reader.View().proxyIndicator, before);
}

}  // namespace
}  // namespace pelko
