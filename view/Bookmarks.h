#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

namespace pelko {

class ebook;

enum class BookmarkAddResult { Added, Renamed, Full };

// Adds a bookmark at the page (the first page of the spread), or renames the
// one that already points there.  At ten bookmarks nothing is added.
BookmarkAddResult AddOrRenameBookmark(ebook& book, int page, const QString& title);
// Removes the bookmark in slot k; the later ones move down.  False when k
// names no bookmark.
bool DeleteBookmark(ebook& book, int k);
// The titles of the valid slots, in the order they were added.
QStringList BookmarkTitles(const ebook& book);
// The ribbon hangs on the page when the page (not a cover) is bookmarked.
bool RibbonVisible(const ebook& book, int currentPage);
// The proposed title of a new bookmark: "第%d页" (translated) for the page.
QString ProposedBookmarkTitle(int page);

// The built-in ribbon picture.
QImage DefaultRibbon();

// Where a ribbon picture downloaded from an address is kept: a plain file
// name taken from the address (no folders, no "..", no characters a file
// name cannot hold) inside the folder, numbered when the name is taken.
// Empty when the address names no usable picture file.
QString RibbonDownloadPath(const QString& folder, const QString& address);

}  // namespace pelko
