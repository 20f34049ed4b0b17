/*
 * Checks TranslateForm, which re-texts a window built with Translate into the current language.
 * Window builds one control of each kind in the language current at construction: button, labels,
 * radio button, combo box, tree header and items, menu bar menus, a submenu and a popup. The tests
 * switch languages and run TranslateForm again each time, expecting every text to come from its
 * table key rather than from the previous translation, which is why the way back to Chinese works.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "social/ui/TranslateForm.h"

namespace pelko {
namespace {

struct LanguageGuard {
  int saved = LanguageIndex();
  ~LanguageGuard() { SetLanguageIndex(saved); }
};

// A window built the way the program's windows are: texts passed through
// Translate in the language of the moment.
struct Window {
  QMainWindow w;
  QPushButton* button;
  QLabel* label;
  QLabel* path;
  QRadioButton* radio;
  QComboBox* combo;
  QTreeWidget* tree;
  QAction* open;
  QAction* lonely;
  QAction* popupItem;
  QMenu* popup;

  // Every text goes through Translate at build time, so the window starts out in whatever language
  // is current when it is built.
  Window() {
    w.setWindowTitle(Translate("澄鉴读书"));
    auto* central = new QWidget(&w);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(button = new QPushButton(Translate("取消")));
    layout->addWidget(label = new QLabel(Translate("界面语言")));
    // A path is not a table key and has to stay as it is in every language.
    layout->addWidget(path = new QLabel(QStringLiteral("/books/一本书.txt")));
    layout->addWidget(radio = new QRadioButton(Translate("虚线")));
    layout->addWidget(combo = new QComboBox);
    combo->addItems({Translate("简体中文"), Translate("英语")});
    layout->addWidget(tree = new QTreeWidget);
    tree->setHeaderLabels({Translate("书名"), Translate("作者")});
    auto* node = new QTreeWidgetItem(tree, {Translate("本地书库")});
    new QTreeWidgetItem(node, {Translate("最近阅读")});
    w.setCentralWidget(central);
    QMenu* file = w.menuBar()->addMenu(Translate("工具"));
    open = file->addAction(Translate("打开文件"));
    QMenu* single = file->addMenu(Translate("语言"));
    // The test expects this action to keep its Chinese text, since it is the only item of its
    // menu.
    lonely = single->addAction(Translate("英语"));  // the only item of its menu
    popup = new QMenu(&w);
    popupItem = popup->addAction(Translate("复制文本"));
  }
};

TEST(TranslateForm, TranslatesEveryKindOfControlAndSwitchesBackFromTheKey) {
  LanguageGuard g;
  SetLanguageIndex(0);
  Window win;
  // Under language 0 the texts are already the keys, so nothing changes.
  TranslateForm(&win.w);
  EXPECT_EQ(win.button->text(), QStringLiteral("取消"));

  SetLanguageIndex(2);
  TranslateForm(&win.w);
  EXPECT_EQ(win.w.windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_EQ(win.button->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(win.label->text(), QStringLiteral("Interface Language"));
  EXPECT_EQ(win.path->text(), QStringLiteral("/books/一本书.txt"));
  EXPECT_EQ(win.radio->text(), QStringLiteral("Dashed"));
  EXPECT_EQ(win.combo->itemText(1), QStringLiteral("English"));
  EXPECT_EQ(win.tree->headerItem()->text(0), QStringLiteral("Title"));
  EXPECT_EQ(win.tree->topLevelItem(0)->text(0), QStringLiteral("Local Library"));
  EXPECT_EQ(win.tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Recently Read"));
  EXPECT_EQ(win.w.menuBar()->actions().at(0)->text(), QStringLiteral("Tools"));
  EXPECT_EQ(win.open->text(), QStringLiteral("Open File"));
  EXPECT_EQ(win.popupItem->text(), QStringLiteral("Copy Text"));
  EXPECT_EQ(win.lonely->text(), QStringLiteral("英语"));  // a single sub-item stays

  // Japanese, then Traditional Chinese, then back: always from the key.
  SetLanguageIndex(4);
  TranslateForm(&win.w);
  EXPECT_EQ(win.open->text(), QStringLiteral("ファイルを開く"));
  EXPECT_EQ(win.button->text(), QStringLiteral("キャンセル"));
  SetLanguageIndex(1);
  TranslateForm(&win.w);
  EXPECT_EQ(win.open->text(), QStringLiteral("開啟檔案"));
  EXPECT_EQ(win.label->text(), QStringLiteral("界面語言"));
  SetLanguageIndex(0);
  TranslateForm(&win.w);
  EXPECT_EQ(win.open->text(), QStringLiteral("打开文件"));
  EXPECT_EQ(win.tree->headerItem()->text(1), QStringLiteral("作者"));
}

// The window is built in English, and one text is then replaced with a new English translation; a
// later switch to French must still find the keys for both.
TEST(TranslateForm, AWindowBuiltInAnotherLanguageAndRetextedLaterStillSwitches) {
  LanguageGuard g;
  SetLanguageIndex(2);
  Window win;  // built with English texts
  TranslateForm(&win.w);
  // The window sets a new text in the language of the moment.
  win.button->setText(Translate("关闭"));
  SetLanguageIndex(3);
  TranslateForm(&win.w);
  EXPECT_EQ(win.button->text(), QStringLiteral("Fermer"));
  EXPECT_EQ(win.open->text(), QStringLiteral("Ouvrir un fichier"));
}

}  // namespace
}  // namespace pelko
