#pragma once
#include <QList>
#include <QString>

#include <functional>

namespace pelko {

// Kinds of the entries of a line list.
enum ChapterLineKind {
  kLineText = 0,     // a paragraph; an empty text is a paragraph break
  kLinePicture = 1,  // a picture address (an archive path in EPUB mode)
  kLineBreak = 2,    // a page break the document asks for
  kLineAnchor = 3,   // an element id or link name (EPUB mode)
  kLineMedia = 4,    // poster, "<|>", media address [, "<param>" options]
  kLineSound = 5,    // a sound, flash object or video without a poster
};

// One entry of the line list a chapter document becomes.
struct ChapterLine {
  QString text;
  int kind = kLineText;
  bool operator==(const ChapterLine&) const = default;
};

// What one document of an EPUB book became: its line list with anchors, and
// whether the walk stopped because the list would pass its budget.
struct EpubChapter {
  QList<ChapterLine> lines;
  bool overBudget = false;
};

// Reads the documents of one book.  documentPath is a document's member
// path; outputBudget is what its line list may hold, in bytes of text (two
// per character and a fixed cost per line), negative for no limit.
using EpubDocumentReader =
    std::function<EpubChapter(const QString& documentPath, const QString& html, qint64 outputBudget)>;

// Makes the document reader for one book.  bookFile gives the decoded text of
// another member (a linked style sheet), empty when there is none; the reader
// keeps what it parsed of such members for the book's other documents.
using EpubChapterReader =
    std::function<EpubDocumentReader(const std::function<QString(const QString& path)>& bookFile)>;

// The reader is the chapter text extractor, which lives in the web layer
// above the formats: it registers itself here before main runs in every
// program that links it (web/ChapterText.cpp).  Returns the reader it
// replaces, so that a test can put its own in and back.
EpubChapterReader SetEpubChapterReader(EpubChapterReader reader);
// The registered reader; empty when none is.
EpubChapterReader CurrentEpubChapterReader();

// A member path of an EPUB book from a link in one of its documents: percent
// escapes decoded, "." and ".." applied but never above the archive's root,
// the fragment dropped.  Never a path on disk.
QString ResolveBookPath(const QString& documentPath, const QString& href);

}  // namespace pelko
