/*
 * Turns chat data into what the window shows and stores. It splits queued "sender text" lines,
 * formats history entries and chat log files, and builds the coloured columns of the reader list
 * from a BuddyAddr.
 */
#include "social/chat/ChatView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "core/Ebook.h"

namespace pelko::chat {

// The admin and everyone groups stay usable even when group chat is off.
bool MayUseGroupWindow(bool groupChatOn, const QString& name) {
  return groupChatOn || name == GroupAdminName() || name == EveryoneGroupName();
}

// Gives the name, a space and the local short date-time on one line, then the text indented by
// four spaces, with CRLF line ends.
QString HistoryEntry(const QString& name, const QDateTime& when, const QString& text) {
  return name + QLatin1Char(' ') + QLocale().toString(when, QLocale::ShortFormat) + QStringLiteral("\r\n    ") + text +
         QStringLiteral("\r\n");
}

// Splits at the first space only, so the text keeps any spaces of its own. A line with no space
// gives nothing.
std::optional<SplitLine> SplitChatLine(const QString& line) {
  const qsizetype space = line.indexOf(QLatin1Char(' '));
  if (space < 0) return std::nullopt;
  return SplitLine{line.left(space), line.mid(space + 1)};
}

QString ChatLogPath(const QString& folder, const QString& caption) {
  QString name = CleanFileName(caption).trimmed();
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  if (name.isEmpty()) name = QStringLiteral("chat");
  return QDir(folder).filePath(name + QStringLiteral(".txt"));
}

bool AppendChatLog(const QString& path, const QString& text) {
  // The folder is created first; if that fails, the open below fails and false is returned.
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  return f.write(text.toUtf8()) >= 0;
}

ReaderRow MakeReaderRow(const QString& name, const BuddyAddr& b) {
  ReaderRow r;
  r.name = name;
  r.level = b.level();
  QString lastLogin;
  // A log-in time of zero or less (not sent in kind 7 lists) leaves the column blank.
  if (b.LastLogin > 0)
    lastLogin = QLocale().toString(QDateTime::fromSecsSinceEpoch(b.LastLogin).toLocalTime(), QLocale::ShortFormat);
  r.columns = {name, b.Book, VersionText(b.VersionWord, b.Build) + QStringLiteral(" (%1)").arg(r.level),
               QStringLiteral("%1.%2.%3.%4").arg(b.OsMajor).arg(b.OsMinor).arg(b.OsBuild).arg(b.CodePage), lastLogin};
  // Only levels 2 to 5 get a colour; any other level leaves the row's colour untouched.
  switch (r.level) {
    case 2: r.color = QColor(128, 0, 0); break;
    case 3: r.color = QColor(0, 0, 255); break;
    case 4: r.color = QColor(0, 128, 0); break;
    case 5: r.color = QColor(255, 0, 0); break;
    default: break;
  }
  return r;
}

const std::vector<ReaderColumn>& ReaderColumns() {
  // Built once on first call; each entry is a column title and its width, in the same order as
  // MakeReaderRow's columns.
  static const std::vector<ReaderColumn> columns = {
      {"在线书友（双击可聊天）", 180}, {"最近阅读", 180}, {"pelko 版本号", 150}, {"操作系统版本号", 150},
      {"上次登录时间", 150}};
  return columns;
}

}  // namespace pelko::chat
