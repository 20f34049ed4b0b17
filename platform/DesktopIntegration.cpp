/*
 * Registers the program with a freedesktop desktop. It writes an application entry, a
 * shared-mime-info package for the chosen extensions and, if asked, default entries in
 * mimeapps.list. Each file is written only when its contents change, and the cache tools run after
 * a change. It also writes desktop launchers. XdgFolders names the target folders, so callers can
 * aim all writes elsewhere. DesktopExecCommand builds the Exec line for both kinds of file.
 */
#include "platform/DesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace pelko {

// The folders fall back to ~/.local/share and ~/.config when the variables are unset or empty.
XdgFolders XdgFolders::FromEnvironment() {
  XdgFolders f;
  f.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (f.dataHome.isEmpty()) f.dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  f.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (f.configHome.isEmpty()) f.configHome = QDir::homePath() + QStringLiteral("/.config");
  return f;
}

QString MimeTypeForExtension(const QString& extIn) {
  const QString ext = extIn.toLower();
  static const QHash<QString, QString> known = {
      {"plk", "application/x-pelko-book"}, {"epub", "application/epub+zip"},
      {"umd", "application/x-umd-book"},   {"djvu", "image/vnd.djvu"},
      {"djv", "image/vnd.djvu"},           {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},                {"txt", "text/plain"},
      {"pdf", "application/pdf"},          {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"zip", "application/zip"},          {"cbz", "application/vnd.comicbook+zip"},
      {"rar", "application/vnd.rar"},      {"cbr", "application/vnd.comicbook-rar"},
      {"jar", "application/java-archive"}};
  const auto it = known.find(ext);
  if (it != known.end()) return it.value();
  // An unknown extension keeps only its letters and digits: "c++" becomes "application/x-pelko-c".
  // Several extensions can thus share one type, which RegisterAssociations removes as duplicates.
  QString clean;
  for (QChar c : ext)
    if (c.isLetterOrNumber()) clean += c;
  return QStringLiteral("application/x-pelko-") + clean;
}

// With a reserved character the path is quoted: "/my app/pelko" gives "\"/my app/pelko\" %f". A
// path "/a\b" becomes "/a\\b" inside quotes, then "/a\\\\b" after doubling. '%' is doubled so it
// is not read as a field code, and " %f" passes one file.
QString DesktopExecCommand(const QString& executable) {
  // Reserved characters must be quoted; inside quotes " ` $ \ are escaped.
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool needsQuotes = false;
  for (QChar c : executable)
    if (reserved.contains(c)) needsQuotes = true;
  QString exec = executable;
  if (needsQuotes) {
    QString q;
    for (QChar c : executable) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') q += QLatin1Char('\\');
      q += c;
    }
    exec = QLatin1Char('"') + q + QLatin1Char('"');
  }
  exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
  // The key file unescapes once more: every backslash is written twice.
  exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return exec + QStringLiteral(" %f");
}

namespace {

// Writes the file when its contents differ; true when it was written.
bool WriteIfChanged(const QString& path, const QByteArray& contents, bool& failed) {
  QFile old(path);
  // An unreadable or different file is rewritten through QSaveFile. failed is only ever set, never
  // cleared, so one flag gathers the failures of all writes.
  if (old.open(QIODevice::ReadOnly) && old.readAll() == contents) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size() || !f.commit()) {
    failed = true;
    return false;
  }
  return true;
}

QByteArray UpdateMimeApps(const QByteArray& old, const QStringList& mimeTypes) {
  // Keep every other line; set our default for each MIME type.
  QStringList lines = QString::fromUtf8(old).split(QLatin1Char('\n'));
  // Dropping the empty piece after the final newline, and adding one newline back at the end,
  // stops the file gaining a blank line on each pass.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  int section = lines.indexOf(QStringLiteral("[Default Applications]"));
  if (section < 0) {
    if (!lines.isEmpty()) lines.append(QString());
    lines.append(QStringLiteral("[Default Applications]"));
    section = int(lines.size()) - 1;
  }
  // The section runs to the next "[" line or to the end of the file. A type already listed there
  // has each of its lines replaced. A missing type is appended at the section's end, so other
  // sections and lines stay as they were.
  int end = section + 1;
  while (end < lines.size() && !lines[end].startsWith(QLatin1Char('['))) ++end;
  for (const QString& mime : mimeTypes) {
    const QString entry = mime + QStringLiteral("=pelko.desktop");
    bool found = false;
    for (int i = section + 1; i < end; ++i) {
      if (lines[i].startsWith(mime + QLatin1Char('='))) {
        lines[i] = entry;
        found = true;
      }
    }
    if (!found) {
      lines.insert(end, entry);
      ++end;
    }
  }
  return lines.join(QLatin1Char('\n')).toUtf8() + "\n";
}

}  // namespace

bool RegisterAssociations(const QString& executable, const QString& extensionsIn, const XdgFolders& folders,
                          bool refreshCaches, bool makeDefault) {
  // Parts are split on '/', empty ones are skipped, and the rest are trimmed and lowercased. Only
  // the first 32 are kept.
  QString extensions = extensionsIn.isEmpty() ? QStringLiteral("plk/epub/umd/djvu/mp3") : extensionsIn;
  QStringList exts;
  for (const QString& e : extensions.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (exts.size() == 32) break;
    exts.append(e.trimmed().toLower());
  }
  QStringList mimeTypes;
  QByteArray mimeXml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const QString& e : exts) {
    const QString mime = MimeTypeForExtension(e);
    if (!mimeTypes.contains(mime)) mimeTypes.append(mime);
    // The glob and comment use the same letters-and-digits filter as the derived MIME type.
    QString glob;
    for (QChar c : e)
      if (c.isLetterOrNumber()) glob += c;
    mimeXml += "  <mime-type type=\"" + mime.toUtf8() + "\">\n    <comment>" + glob.toUtf8() +
               " book</comment>\n    <glob pattern=\"*." + glob.toUtf8() + "\"/>\n  </mime-type>\n";
  }
  mimeXml += "</mime-info>\n";

  const QByteArray desktop = "[Desktop Entry]\nType=Application\nName=Pelko Reader\nName[zh_CN]=澄鉴读书\n"
                             "Comment=E-book reader and maker\nExec=" +
                             DesktopExecCommand(executable).toUtf8() +
                             "\nTerminal=false\nCategories=Office;Viewer;\nMimeType=" +
                             mimeTypes.join(QLatin1Char(';')).toUtf8() + ";\n";

  bool failed = false;
  const QString appDir = folders.dataHome + QStringLiteral("/applications");
  const QString mimeDir = folders.dataHome + QStringLiteral("/mime");
  const bool desktopChanged = WriteIfChanged(appDir + QStringLiteral("/pelko.desktop"), desktop, failed);
  const bool mimeChanged = WriteIfChanged(mimeDir + QStringLiteral("/packages/pelko.xml"), mimeXml, failed);
  bool appsChanged = false;
  if (makeDefault) {
    // A missing mimeapps.list reads as empty, so a new file with just our section is written.
    QFile apps(folders.configHome + QStringLiteral("/mimeapps.list"));
    QByteArray oldApps;
    if (apps.open(QIODevice::ReadOnly)) oldApps = apps.readAll();
    apps.close();
    appsChanged = WriteIfChanged(apps.fileName(), UpdateMimeApps(oldApps, mimeTypes), failed);
  }
  const bool changed = desktopChanged || mimeChanged || appsChanged;
  // Each tool runs only if it is found on PATH. Its exit status is ignored.
  if (changed && refreshCaches) {
    // Tell the desktop that associations changed; missing tools are fine.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
      QProcess::execute(QStringLiteral("update-mime-database"), {mimeDir});
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
      QProcess::execute(QStringLiteral("update-desktop-database"), {appDir});
  }
  // False both when nothing changed and when any write failed.
  return changed && !failed;
}

}  // namespace pelko

namespace pelko {

bool CreateDesktopShortcut(const QString& target, const QString& name, const QString& desktopFolderIn) {
  const QString folder =
      desktopFolderIn.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : desktopFolderIn;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  QString fileName;
  // Control characters and slashes are dropped from the file name, so "a/b" gives "ab.desktop". A
  // name left empty, ".", or ".." is refused.
  for (QChar c : name)
    if (c.unicode() >= 0x20 && c != QLatin1Char('/') && c != QLatin1Char('\\')) fileName += c;
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) return false;
  QString display = name;
  // Line breaks become spaces so that Name stays a single key line.
  display.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + display.toUtf8() +
                           "\nExec=" + DesktopExecCommand(target).toUtf8() + "\nTerminal=false\n";
  QSaveFile f(folder + QLatin1Char('/') + fileName + QStringLiteral(".desktop"));
  // On any failure before commit, QSaveFile discards its temporary file and leaves any older
  // launcher untouched.
  if (!f.open(QIODevice::WriteOnly) || f.write(entry) != entry.size()) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                   QFileDevice::ReadOther);
  return f.commit();
}

}  // namespace pelko
