/*
 * Re-translates every visible text of a window through the translation table: window titles,
 * button, label and group texts, placeholders, tooltips, combo items, tree nodes and headers,
 * table headers, tab titles, menus and actions. Next to each translated text it stores two values:
 * the key the text came from, and the exact text it set. These live in dynamic properties named
 * "pelkoKey_" or "pelkoShown_" plus the aspect, in item data roles, or in string lists on tab
 * widgets. Each object is also stamped with the "pelkoLanguage" index it was translated into. On a
 * later pass KeyFor reuses the stored key while the text is still the one stored, and otherwise
 * looks the new text up in the stamped language. A text with an empty key is left alone, and
 * nothing is stored for it.
 */
#include "social/ui/TranslateForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include "base/Translate.h"

namespace pelko {

namespace {

// Item data roles for keys of items that carry no properties; far above
// the roles the windows use for their own data.
constexpr int kKeyRole = Qt::UserRole + 0x5EC0;
// This role holds the text last set. Comparing it with the current text shows whether the window
// has replaced the text since the last pass.
constexpr int kShownRole = Qt::UserRole + 0x5EC1;

// The key of a text shown now: the remembered key while the text is still
// the one we put there, else looked up again (the window may have set a new
// text since, translated into the language of that moment).
QString KeyFor(const QString& shown, const QVariant& key, const QVariant& lastShown, int lastLanguage) {
  // Example: the stored key is "打开" and the stored shown text is "Open". If the window has since
  // set "Save", the two texts differ, so "Save" is looked up in the last language instead.
  if (key.isValid() && lastShown.toString() == shown) return key.toString();
  return TranslationTable().KeyOf(shown, lastLanguage);
}

// An object not translated yet carries no stamp and is taken to be in the current language.
int LastLanguage(const QObject* o) {
  const QVariant v = o->property("pelkoLanguage");
  return v.isValid() ? v.toInt() : LanguageIndex();
}

// Translates one text property of an object ("text", "windowTitle", ...).
template <class Get, class Set>
void TranslateAspect(QObject* o, const char* aspect, Get get, Set set) {
  const QString shown = get();
  if (shown.isEmpty()) return;
  const QByteArray keyName = QByteArray("pelkoKey_") + aspect;
  const QByteArray shownName = QByteArray("pelkoShown_") + aspect;
  const QString key = KeyFor(shown, o->property(keyName.constData()), o->property(shownName.constData()), LastLanguage(o));
  if (key.isEmpty()) return;
  const QString text = Translate(key);
  // The setter runs only on a real change. The key and the shown text are stored even when nothing
  // changed, so the next pass finds them.
  if (text != shown) set(text);
  o->setProperty(keyName.constData(), key);
  o->setProperty(shownName.constData(), text);
}

void TranslateAction(QAction* a) {
  if (a->isSeparator()) return;
  TranslateAspect(a, "text", [a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
  // QAction reports its text as its tooltip when none is set. Such a mirrored tooltip is skipped
  // unless an earlier pass already translated a tooltip for this action.
  TranslateAspect(a, "toolTip", [a] { return a->property("pelkoShown_toolTip").isValid() || a->toolTip() != a->text() ? a->toolTip() : QString(); },
                  [a](const QString& t) { a->setToolTip(t); });
  a->setProperty("pelkoLanguage", LanguageIndex());
}

// A menu's items; a sub-menu is entered only when it has more than one item.
void TranslateMenu(QMenu* menu) {
  TranslateAspect(menu, "title", [menu] { return menu->title(); }, [menu](const QString& t) { menu->setTitle(t); });
  menu->setProperty("pelkoLanguage", LanguageIndex());
  for (QAction* a : menu->actions()) {
    TranslateAction(a);
    // The action that opens a sub-menu was already translated on the line above. Only the
    // sub-menu's own title and items wait for the more-than-one-item rule.
    if (QMenu* sub = a->menu(); sub && sub->actions().size() > 1) TranslateMenu(sub);
  }
}

template <class Item>
void TranslateItemText(Item* item, int column, int lastLanguage) {
  const QString shown = item->text(column);
  if (shown.isEmpty()) return;
  // Key and shown text are stored per column, in roles well above the data the windows keep in
  // their own items.
  const QString key = KeyFor(shown, item->data(column, kKeyRole), item->data(column, kShownRole), lastLanguage);
  if (key.isEmpty()) return;
  const QString text = Translate(key);
  if (text != shown) item->setText(column, text);
  item->setData(column, kKeyRole, key);
  item->setData(column, kShownRole, text);
}

// Every column of every node is translated, depth first, using the tree's column count.
void TranslateTreeItem(QTreeWidgetItem* item, int columns, int lastLanguage) {
  for (int c = 0; c < columns; ++c) TranslateItemText(item, c, lastLanguage);
  for (int i = 0; i < item->childCount(); ++i) TranslateTreeItem(item->child(i), columns, lastLanguage);
}

void TranslateTree(QTreeWidget* tree) {
  const int last = LastLanguage(tree);
  const int columns = tree->columnCount();
  // Header texts go through the same key lookup as any other item text.
  if (QTreeWidgetItem* header = tree->headerItem()) {
    // Default headers are the column numbers; only real titles are keys.
    for (int c = 0; c < columns; ++c) TranslateItemText(header, c, last);
  }
  for (int i = 0; i < tree->topLevelItemCount(); ++i) TranslateTreeItem(tree->topLevelItem(i), columns, last);
}

void TranslateTableHeaders(QTableWidget* table) {
  const int last = LastLanguage(table);
  for (int c = 0; c < table->columnCount(); ++c) {
    // A column without a header item is skipped.
    QTableWidgetItem* h = table->horizontalHeaderItem(c);
    if (!h) continue;
    const QString shown = h->text();
    const QString key = KeyFor(shown, h->data(kKeyRole), h->data(kShownRole), last);
    if (key.isEmpty()) continue;
    const QString text = Translate(key);
    if (text != shown) h->setText(text);
    h->setData(kKeyRole, key);
    h->setData(kShownRole, text);
  }
}

void TranslateCombo(QComboBox* combo) {
  const int last = LastLanguage(combo);
  for (int i = 0; i < combo->count(); ++i) {
    const QString shown = combo->itemText(i);
    if (shown.isEmpty()) continue;
    const QString key = KeyFor(shown, combo->itemData(i, kKeyRole), combo->itemData(i, kShownRole), last);
    if (key.isEmpty()) continue;
    const QString text = Translate(key);
    if (text != shown) combo->setItemText(i, text);
    combo->setItemData(i, key, kKeyRole);
    combo->setItemData(i, text, kShownRole);
  }
}

// The two lists are indexed by tab position and padded with empty strings up to the current tab
// count.
void TranslateTabs(QTabWidget* tabs) {
  // Tabs have no per-tab properties: keep the keys in a list on the widget.
  QStringList keys = tabs->property("pelkoTabKeys").toStringList();
  QStringList shownList = tabs->property("pelkoTabShown").toStringList();
  const int last = LastLanguage(tabs);
  for (int i = 0; i < tabs->count(); ++i) {
    while (keys.size() <= i) keys.append(QString());
    while (shownList.size() <= i) shownList.append(QString());
    const QString shown = tabs->tabText(i);
    // An empty stored key becomes an invalid QVariant, so KeyFor looks the shown text up again.
    const QString key =
        KeyFor(shown, keys[i].isEmpty() ? QVariant() : QVariant(keys[i]), QVariant(shownList[i]), last);
    if (key.isEmpty()) continue;
    const QString text = Translate(key);
    if (text != shown) tabs->setTabText(i, text);
    keys[i] = key;
    shownList[i] = text;
  }
  tabs->setProperty("pelkoTabKeys", keys);
  tabs->setProperty("pelkoTabShown", shownList);
}

void TranslateWidget(QWidget* w) {
  // Only the first matching class is handled. Every widget still gets its tooltip translated and
  // its language stamp below.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    TranslateAspect(b, "text", [b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    TranslateAspect(l, "text", [l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    TranslateAspect(g, "title", [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    TranslateCombo(c);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    TranslateAspect(e, "placeholderText", [e] { return e->placeholderText(); },
                    [e](const QString& t) { e->setPlaceholderText(t); });
  } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
    TranslateTree(tree);
  } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
    TranslateTableHeaders(table);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    TranslateTabs(tabs);
  }
  TranslateAspect(w, "toolTip", [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
  w->setProperty("pelkoLanguage", LanguageIndex());
}

}  // namespace

// A null form is ignored. findChildren returns every descendant, not only direct children.
void TranslateForm(QWidget* form) {
  if (!form) return;
  TranslateAspect(form, "windowTitle", [form] { return form->windowTitle(); },
                  [form](const QString& t) { form->setWindowTitle(t); });
  for (QWidget* w : form->findChildren<QWidget*>()) {
    // A menu with a menu or a menu bar as its parent is skipped here. It is reached through its
    // parent, so it is not translated twice.
    if (auto* menu = qobject_cast<QMenu*>(w)) {
      // Menus are walked from their roots so that the sub-menu rule holds.
      if (!qobject_cast<QMenu*>(menu->parentWidget()) && !qobject_cast<QMenuBar*>(menu->parentWidget()))
        TranslateMenu(menu);
      continue;
    }
    if (auto* bar = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : bar->actions()) {
        TranslateAction(a);
        if (QMenu* sub = a->menu()) {
          // The items of a menu-bar menu are translated directly, whatever their count. Only menus
          // below that level use TranslateMenu and its rule.
          for (QAction* item : sub->actions()) {
            TranslateAction(item);
            if (QMenu* deeper = item->menu(); deeper && deeper->actions().size() > 1) TranslateMenu(deeper);
          }
        }
      }
      continue;
    }
    if (auto* bar = qobject_cast<QToolBar*>(w)) {
      // A toolbar's actions are translated, but the toolbar never goes through TranslateWidget, so
      // its own tooltip and stamp are not touched.
      for (QAction* a : bar->actions()) TranslateAction(a);
      continue;
    }
    TranslateWidget(w);
  }
  // Actions added to the window itself, such as shortcuts, are not reached through any child
  // widget.
  for (QAction* a : form->actions()) TranslateAction(a);
  form->setProperty("pelkoLanguage", LanguageIndex());
}

// Top-level windows are handled one by one, and each gets its own language stamp.
void TranslateAllForms() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMenu*>(w)) continue;  // popups are walked with their owners
    TranslateForm(w);
  }
}

}  // namespace pelko
