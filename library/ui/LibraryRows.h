#pragma once
// The online library page's row kinds and roles, and the helpers that
// fill its rows, shared by the files that make up the page.
#include <QColor>
#include <QStringList>
#include <QTreeWidgetItem>

#include "base/Translate.h"
#include "core/Ebook.h"
#include "library/SafeNames.h"

namespace pelko::library_rows {

constexpr int kSearchTag = 1;
constexpr int kNewestTag = 2;
constexpr int kHotTag = 4;
constexpr int kForumTag = 5;
// Item data: library (-1 local), category, and for web/forum rows the address.
constexpr int kLibraryRole = Qt::UserRole + 1;
constexpr int kCategoryRole = Qt::UserRole + 2;
constexpr int kStatusRole = Qt::UserRole + 3;
constexpr int kAddressRole = Qt::UserRole + 4;
// Column 1: the book's name as the server spells it, for requesting it.
constexpr int kNameRole = Qt::UserRole + 5;
// X11 key symbols of the two Shift keys: Qt's modifiers do not tell them apart.
constexpr quint32 kLeftShiftSym = 0xffe1;
constexpr quint32 kRightShiftSym = 0xffe2;

// Names from servers and sites are shown without the characters that
// reorder text, so a row reads as what it names; the server's own spelling
// stays with the row.
inline void SetRowTexts(QTreeWidgetItem* item, const QStringList& texts) {
  for (int i = 0; i < texts.size(); ++i) item->setText(i, RemoveBidiControls(texts[i]));
  if (texts.size() > 1) item->setData(1, kNameRole, texts[1]);
}

inline QString ServerName(const QTreeWidgetItem* item) {
  const QVariant name = item->data(1, kNameRole);
  return name.isValid() ? name.toString() : item->text(1);
}

inline QString FormatCount(const char* key, qsizetype n) {
  return Translate(key).replace(QLatin1String("%d"), QString::number(n));
}

inline QColor StatusColour(int status) {
  switch (status) {
    case 2: return QColor(128, 0, 0);  // maroon
    case 3: return Qt::blue;
    case 4: return QColor(0, 128, 0);
    default: return {};
  }
}


}  // namespace pelko::library_rows
