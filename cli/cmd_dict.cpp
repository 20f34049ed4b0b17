// dict: a word's definition from the local dictionaries.
#include <QFile>
#include <QTextDocument>

#include "cli/Cli.h"
#include "platform/DataFolder.h"
#include "social/dict/Dictionary.h"
#include "social/dict/WordFinder.h"

namespace pelko::cli {
namespace {

// The dictionary title linked to a language in the settings file, if any.
QString LinkedTitle(const QString& languageName) {
  // The settings file is read as raw lines rather than through a settings parser, and a missing or
  // unreadable file gives an empty title.
  QFile ini(DataFolder() + QStringLiteral("pelko.ini"));
  if (!ini.open(QIODevice::ReadOnly)) return {};
  // For the language name "English" the key is "Dic_English="; the first line starting with it,
  // ignoring case, wins, and the trimmed text after the '=' is returned.
  const QString key = QStringLiteral("Dic_") + languageName + QLatin1Char('=');
  for (const QByteArray& raw : ini.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(key, Qt::CaseInsensitive)) return line.mid(key.size());
  }
  return {};
}

int Dict(const QStringList& args) {
  QString word, lang;
  for (int i = 0; i < args.size(); ++i) {
    // A second word or any other "--" option (including "--lang" with no value) clears the word
    // and ends the loop, so the usage message is printed.
    if (args[i] == QLatin1String("--lang") && i + 1 < args.size()) lang = args[++i];
    else if (word.isEmpty() && !args[i].startsWith(QLatin1String("--"))) word = args[i];
    else word.clear(), i = int(args.size());
  }
  // Exit code 2 marks a usage error, while 1 marks a failed lookup.
  if (word.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli dict WORD [--lang L]\n"));
    return 2;
  }
  DictionaryShelf shelf;
  for (const QString& folder : DictionaryFolders(DataFolder())) shelf.LoadFolder(folder);
  if (shelf.Count() == 0) {
    Err(QStringLiteral("pelko-cli: no local dictionary\n"));
    return 1;
  }
  // The dictionary linked to the language first, then every other one.
  QStringList titles = shelf.Titles();
  // When the linked title is not among the loaded titles, the shelf's own order is kept.
  const QString linked = LinkedTitle(DictionaryLanguageName(lang, word));
  if (titles.contains(linked)) titles.move(titles.indexOf(linked), 0);
  for (const QString& title : titles) {
    // The first dictionary with a hit wins, so at most one definition is printed.
    if (auto found = shelf.Lookup(title, word)) {
      QTextDocument doc;
      // The stored definition is HTML; QTextDocument turns it into plain text for the terminal.
      doc.setHtml(found->definition);
      Out(QStringLiteral("%1 (%2)\n%3\n").arg(found->word, title, doc.toPlainText()));
      return 0;
    }
  }
  Err(QStringLiteral("pelko-cli: \"%1\" is in no local dictionary\n").arg(word));
  return 1;
}

Register dict({"dict", "WORD [--lang L]", "print a word's definition from the local dictionaries", Dict});

}  // namespace
}  // namespace pelko::cli
