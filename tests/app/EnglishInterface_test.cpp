// Every caption of every window, menu and dialog goes through the
// translation table: in English not one Chinese character is left.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "base/Translate.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

// The ranges are the Unicode blocks for CJK symbols and punctuation, CJK ideographs (Extension A
// through the unified block), and halfwidth and fullwidth forms.
bool HasCjk(const QString& text) {
  static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  return text.contains(cjk);
}

// Gathers every text that contains CJK characters, each prefixed by a readable location so the
// failure message says where it sits.
class Collector {
 public:
  void Add(const QString& where, const QString& text) {
    if (HasCjk(text)) found << where + QStringLiteral(": ") + text;
  }

  // Unlike the translator, this enters every sub-menu whatever its item count, and names each one
  // by its path of titles.
  void Menu(const QString& where, QMenu* menu) {
    Add(where + QStringLiteral(" menu title"), menu->title());
    for (QAction* a : menu->actions()) {
      Action(where, a);
      if (a->menu()) Menu(where + QStringLiteral(" > ") + a->menu()->title(), a->menu());
    }
  }

  void Action(const QString& where, QAction* a) {
    if (a->isSeparator()) return;
    Add(where + QStringLiteral(" action ") + a->objectName(), a->text());
    Add(where + QStringLiteral(" tip ") + a->objectName(), a->toolTip());
  }

  // The location reads "window/object(Class)". Each test below applies to any widget of that
  // class, and one widget can match several of them.
  void Widget(QWidget* w) {
    const QString where = w->window()->objectName() + QStringLiteral("/") + w->objectName() +
                          QStringLiteral("(") + QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(")");
    if (w->isWindow()) Add(where + QStringLiteral(" title"), w->windowTitle());
    Add(where + QStringLiteral(" tooltip"), w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) Add(where, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) Add(where, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) Add(where, g->title());
    if (auto* e = qobject_cast<QLineEdit*>(w)) Add(where + QStringLiteral(" hint"), e->placeholderText());
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      Add(where + QStringLiteral(" hint"), c->placeholderText());
      for (int i = 0; i < c->count(); ++i) Add(where + QStringLiteral(" item"), c->itemText(i));
    }
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) Add(where + QStringLiteral(" tab"), t->tabText(i));
    if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      if (QTreeWidgetItem* h = tree->headerItem())
        for (int c = 0; c < tree->columnCount(); ++c) Add(where + QStringLiteral(" header"), h->text(c));
    }
    if (auto* m = qobject_cast<QMenu*>(w)) Menu(where, m);
    for (QAction* a : w->actions()) Action(where, a);
  }

  QStringList found;
};

TEST(EnglishInterface, NoChineseInAnyWindowMenuOrDialog) {
  const int before = LanguageIndex();
  // Index 2 is the English interface, the same value the "-en" switch selects in the start-up
  // tests.
  SetLanguageIndex(2);
  {
    // The inner block destroys the application before the language index is restored.
    Application::Options o;
    o.nonInteractive = true;
    o.registerAssociations = false;
    Application app(o);
    app.CreateWindows(QStringLiteral("book.txt"));
    Collector c;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      c.Widget(top);
      for (QWidget* child : top->findChildren<QWidget*>()) c.Widget(child);
    }
    // The reader's context menu with every submenu.
    std::unique_ptr<QMenu> menu(app.Reader()->BuildContextMenu());
    // The context menu is built on demand and belongs to no window, so the loop over windows never
    // reaches it.
    c.Menu(QStringLiteral("reader context menu"), menu.get());
    // A text reached along more than one path is reported once.
    c.found.removeDuplicates();
    EXPECT_TRUE(c.found.isEmpty()) << c.found.size() << " texts:\n" << c.found.join(u'\n').toStdString();
  }
  SetLanguageIndex(before);
}

}  // namespace
}  // namespace pelko
