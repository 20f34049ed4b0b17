#pragma once
#include <QString>

namespace pelko {

// The new-words notebook: an HTML definition list in the program folder that
// the navigator opens in its browser.

// The notebook's path for the current interface language.
QString NewWordsPath(const QString& programFolder);

// Rebuilds definition HTML from harmless elements only: scripts, styles,
// frames, embedded objects, forms and every attribute are dropped, text is
// escaped.  A definition fetched from the web can then be stored and shown
// again without running anything.
QString SanitizeDefinitionHtml(const QString& html);

// Appends one entry (the word escaped, the definition sanitised), creating
// the notebook with its head when it does not exist.  The file is replaced
// atomically.  False when it cannot be written.
bool AddNewWord(const QString& notebookPath, const QString& word, const QString& definitionHtml);

}  // namespace pelko
