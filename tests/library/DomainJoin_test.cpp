// Joining a domain from the navigator: the "logingrp" node opens the log-in
// form in domain mode, and the domain's items (web pages only) appear under
// the node.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "tests/common/FixtureServer.h"
#include "view/AppState.h"

namespace pelko {
namespace {

TEST(NavigatorDomain, JoiningAddsTheDomainsWebItemsUnderTheNode) {
  test::FixtureServer domain;
  // The listing answers "-1" unless the request carries the password "pw" typed below, so the tree
  // only arrives after the log-in; its reply begins with a line break and a short prefix before
  // the item markup.
  domain.On("/log/searchfile2.cgi", [](const test::FixtureServer::Request& r) {
    if (!r.target.contains("dl=pw")) return test::FixtureServer::Answer(200, "-1");
    return test::FixtureServer::Answer(
        200, "\r\n 2pelko><item text=\"Domain shelf\"><item text=\"Forum\" url=\"https://forum.example/\"/>"
             "<item text=\"Update\" url=\"upgrade\"/></item></pelko>");
  });
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  state.settings.SetGlobal("bookdir", home.filePath("books"));
  state.settings.SetGlobal("project_server", QStringLiteral("127.0.0.1:1"));
  state.settings.SetGlobal("domain_host", QStringLiteral("127.0.0.1:%1").arg(domain.Port()));
  NavigateForm nav(state);
  nav.show();
  NavNode* node = nullptr;
  ForEachNode(nav.Tree().Root(), [&](NavNode& n) {
    if (!node && n.data && n.data->Url == QLatin1String("logingrp")) node = &n;
  });
  ASSERT_TRUE(node) << "the default tree has a domain node";
  const size_t before = node->children.size();
  // The log-in form is modal and ClickNode runs its loop, so this zero-delay timer, queued before
  // the click, runs inside that loop once the form is up and fills it in.
  QTimer::singleShot(0, [] {
    auto* form = qobject_cast<LoginForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(form);
    // Domain mode: the host row shows the last host.
    EXPECT_TRUE(form->EditHost->isVisible());
    EXPECT_FALSE(form->EditHost->text().isEmpty());
    // The spaces around the name are trimmed: the saved domain_user checked later is "reader".
    form->EditUser->setText(" reader ");
    form->EditPass->setText("pw");
    form->BtnLogin->click();
  });
  nav.ClickNode(node);
  QElapsedTimer t;
  t.start();
  while (node->children.size() == before && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(node->children.size(), before + 1);
  const NavNode& shelf = *node->children.back();
  EXPECT_EQ(shelf.text, "Domain shelf");
  // Of the shelf's two items, only the one with an https address is kept; the one with url
  // "upgrade" is left out.
  ASSERT_EQ(shelf.children.size(), 1u);  // the command item is dropped
  EXPECT_EQ(shelf.children[0]->data->Url, "https://forum.example/");
  EXPECT_TRUE(nav.ItemOf(shelf.children[0].get()));
  EXPECT_EQ(state.settings.Value("domain_user"), "reader");
  // Expanding every ancestor and scrolling to the item puts it in view for the screenshot saved
  // below.
  for (QTreeWidgetItem* i = nav.ItemOf(shelf.children[0].get()); i; i = i->parent()) i->setExpanded(true);
  nav.TreeView()->scrollToItem(nav.ItemOf(shelf.children[0].get()));
  nav.resize(900, 600);
  nav.grab().save(QStringLiteral(PELKO_BINARY_DIR "/navigator-domain.png"));
}

}  // namespace
}  // namespace pelko
