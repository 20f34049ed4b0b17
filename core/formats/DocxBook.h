#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>

#include "core/formats/DecodeBudget.h"

namespace pelko {

class ebook;

// Font sizes (half-points, as "w:sz" gives them) of a document's paragraph
// and character styles.  A style without a size of its own takes the size
// of the style it is based on, followed through the chain and never round a
// cycle; where no style in the chain has one, the document default applies.
struct DocxStyleSizes {
  bool present = false;     // the document has a styles part
  QHash<QString, int> size;  // style id -> size
  int defaultSize = 0;       // the default paragraph style's size
};
DocxStyleSizes ParseDocxStyles(const QByteArray& stylesXml);

// The archive member a relationship target of "word/document.xml" names:
// relative targets are taken from "word/", absolute ones from the archive
// root.  Empty for targets outside the archive: a scheme ("http:",
// "file:"), or ".." climbing above the root.
QString DocxMemberForTarget(const QString& target);

// ImportDocx within other limits on decoded text and pictures than a book's
// usual ones.  Each picture is decoded once however often it is shown.
bool ImportDocx(ebook& book, const QString& path, QString& error, const std::atomic<bool>* terminated,
                const ImportLimits& limits);

}  // namespace pelko
