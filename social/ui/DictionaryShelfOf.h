#pragma once
#include <memory>

namespace pelko {

struct AppState;
class DictionaryShelf;
class TFormDic;

// The local dictionaries of one program state, loaded from its folders on
// first use and shared by the settings dialog, the look-up window and the
// reader while any of them holds them.
std::shared_ptr<DictionaryShelf> DictionariesOf(AppState& state);

// The look-up window of a program state: the one the program created, or
// nothing when there is none yet.
TFormDic* LookupWindowOf(AppState& state);

}  // namespace pelko
