#pragma once
#include <QString>

namespace pelko {

// Interface language: 0 simplified Chinese (the keys themselves),
// 1 traditional Chinese, 2 English, 3 French, 4 Japanese, 5 Tibetan.
int LanguageIndex();
void SetLanguageIndex(int index);

// Every visible text is a simplified Chinese key translated at display time.
QString Translate(const QString& key);
inline QString Translate(const char* key) { return Translate(QString::fromUtf8(key)); }

}  // namespace pelko
