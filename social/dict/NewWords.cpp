/*
 * Keeps the new-words notebook. AddNewWord reads the whole notebook, or starts one with an HTML
 * head and an open definition list. It appends a dt/dd pair whose definition has passed through
 * SanitizeDefinitionHtml, then replaces the file through QSaveFile. The sanitiser walks the
 * parser's tokens and rebuilds the output from escaped text and bare tags from a fixed list, so no
 * input markup or attribute is copied through.
 */
#include "social/dict/NewWords.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>

#include "base/HtmlParser.h"
#include "base/Translate.h"

namespace pelko {

// programFolder must end with a separator; the file name is whatever Translate returns for the
// notebook's name.
QString NewWordsPath(const QString& programFolder) {
  return programFolder + Translate("生词本") + QStringLiteral(".html");
}

QString SanitizeDefinitionHtml(const QString& html) {
  // Elements kept (without attributes); everything else is unwrapped, and the
  // content of the dropped kinds is removed with them.
  static const QSet<QString> kept = {
      "p",  "br", "b",  "i",  "u",  "em", "strong", "small", "big", "sub", "sup", "span", "div",
      "ul", "ol", "li", "dl", "dt", "dd", "table",  "tr",    "td",  "th",  "tbody", "thead", "hr",
      "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "font", "pre", "code", "ruby", "rt"};
  static const QSet<QString> dropped = {"script", "style",  "iframe", "frame", "frameset", "object", "embed",
                                         "applet", "form",   "input",  "button", "select", "textarea",
                                         "noscript", "template", "svg", "math", "link", "meta", "base", "head",
                                         "title"};
  static const QSet<QString> voids = {"br", "hr"};
  THtmlParser parser(html);
  HtmlElement t;
  QString out;
  // Only elements named skipName change the depth, so an inner div does not end a skipped form,
  // but a nested form must be closed twice.
  int skipping = 0;  // depth inside a dropped element with content
  QString skipName;
  while (parser.NextToken(t)) {
    if (t.TagId == kTagText) {
      // Entities are decoded and the result escaped again, so text can never turn into markup:
      // "&lt;b&gt;" stays text and is not a b tag.
      if (!skipping) out += DecodeEntities(t.Text, true).toHtmlEscaped();
      continue;
    }
    if (t.TagId == kTagComment) continue;
    QString name = t.Name.toLower();
    bool closing = t.Closing;
    // Spellings such as "/p" or "br/" are normalised so that the sets match closing and
    // self-closing forms alike.
    if (name.startsWith(QLatin1Char('/'))) {
      name.remove(0, 1);
      closing = true;
    }
    if (name.endsWith(QLatin1Char('/'))) name.chop(1);
    if (skipping) {
      if (name == skipName) skipping += closing ? -1 : 1;
      continue;
    }
    if (dropped.contains(name)) {
      // Script and style come back whole; void kinds have no content; the
      // others are skipped up to their end tag.
      static const QSet<QString> whole = {"script", "style", "input", "link", "meta", "base", "embed"};
      if (!closing && !whole.contains(name)) {
        skipping = 1;
        skipName = name;
      }
      continue;
    }
    // Unknown elements are unwrapped: the tag goes and the text inside it stays.
    if (!kept.contains(name)) continue;
    // br and hr are always written as start tags, even when they come from a closing form. No kept
    // tag ever carries attributes.
    if (voids.contains(name)) out += QStringLiteral("<%1>").arg(name);
    else out += closing ? QStringLiteral("</%1>").arg(name) : QStringLiteral("<%1>").arg(name);
  }
  return out;
}

// An existing notebook that cannot be opened gives false before anything is written. New entries
// go after whatever the file already holds.
bool AddNewWord(const QString& notebookPath, const QString& word, const QString& definitionHtml) {
  QByteArray content;
  QFile old(notebookPath);
  if (old.exists()) {
    if (!old.open(QIODevice::ReadOnly)) return false;
    content = old.readAll();
    old.close();
  } else {
    content = "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
              "charset=utf-8\"></head><body><dl>\r\n";
  }
  content += QStringLiteral("<dt>%1</dt><dd>%2</dd>\n")
                 .arg(word.toHtmlEscaped(), SanitizeDefinitionHtml(definitionHtml))
                 .toUtf8();
  // commit alone replaces the notebook, so a failed open or write leaves the old file as it was.
  QSaveFile f(notebookPath);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit();
}

}  // namespace pelko
