#pragma once
// What the chat windows show and write, kept apart from the windows.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "social/chat/ChatClient.h"

namespace pelko::chat {

// The two names that may use a group window while group chat is off.
inline QString GroupAdminName() { return QStringLiteral("群主(admin)"); }
inline QString EveryoneGroupName() { return QStringLiteral("群_所有用户"); }
bool MayUseGroupWindow(bool groupChatOn, const QString& name);

// A history entry: "name date time", CR LF, four spaces, the text, CR LF.
QString HistoryEntry(const QString& name, const QDateTime& when, const QString& text);

// A queued chat line split at its first space into sender and message;
// nothing for a line without a space.
struct SplitLine {
  QString sender;
  QString message;
};
std::optional<SplitLine> SplitChatLine(const QString& line);

// The log file of a window: the caption cleaned to a plain file name with
// ".txt", inside `folder` (never outside it).
QString ChatLogPath(const QString& folder, const QString& caption);
// Appends UTF-8 text to the log, creating the folder when it is missing.
bool AppendChatLog(const QString& path, const QString& text);

// One row of the reader list.
struct ReaderRow {
  QString name;
  QStringList columns;  // caption and the four sub-items
  int level = 0;
  std::optional<QColor> color;  // levels 2..5
};
ReaderRow MakeReaderRow(const QString& name, const BuddyAddr& b);
// The column captions (translation keys) and widths of the reader list.
struct ReaderColumn {
  const char* key;
  int width;
};
const std::vector<ReaderColumn>& ReaderColumns();

}  // namespace pelko::chat
