/*
 * Keeps at most one live dictionary shelf per program state. The registry holds only weak
 * references, so once every holder has let the shelf go it is loaded again from the dictionary
 * folders.
 */
#include "social/ui/DictionaryShelfOf.h"

#include <QHash>
#include <QPointer>

#include "social/dict/Dictionary.h"
#include "social/ui/FormDic.h"
#include "view/AppState.h"

namespace pelko {

namespace {
QHash<const AppState*, std::weak_ptr<DictionaryShelf>>& Shelves() {
  static QHash<const AppState*, std::weak_ptr<DictionaryShelf>> shelves;
  return shelves;
}
}  // namespace

std::shared_ptr<DictionaryShelf> DictionariesOf(AppState& state) {
  // lock gives null for a missing or expired entry, and a fresh shelf then takes its place.
  if (auto shelf = Shelves().value(&state).lock()) return shelf;
  auto shelf = std::make_shared<DictionaryShelf>();
  for (const QString& folder : DictionaryFolders(state.programFolder)) shelf->LoadFolder(folder);
  Shelves().insert(&state, shelf);
  return shelf;
}

TFormDic* LookupWindowOf(AppState& state) { return TFormDic::For(state); }

}  // namespace pelko
