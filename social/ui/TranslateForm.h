#pragma once

class QWidget;

namespace pelko {

// Translates a window into the current interface language: its caption,
// the texts, titles and hints of its controls, combo-box items, tab and
// column titles, tree nodes and menus.  Every translated text remembers its
// simplified Chinese key, so a later switch translates from the key again;
// a text that is not in the table is left as it is.
void TranslateForm(QWidget* form);

// TranslateForm for every top-level window of the application.
void TranslateAllForms();

}  // namespace pelko
