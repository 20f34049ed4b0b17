/*
 * Implements the book model: a mutex-guarded list of shared page items (text segments and picture
 * pages), plus the operations that fill it during pagination and map page numbers to items.
 * AppendParagraph breaks each paragraph into display lines with the injected lineBreaker, appends
 * them to the last text item and counts them in lineCounter. Pictures are appended after
 * PadLastTextItem has filled the last text item up to a page boundary, so a picture added that way
 * starts on a new page. PageToItem and PagesBefore work on a snapshot from Items(). They count a
 * picture as one page and a text item as its lines divided by linesPerPage, rounded up.
 */
#include "core/Ebook.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>

#include "resources/Resources.h"

namespace pelko {

// ---- TMyPic ---------------------------------------------------------------

void TMyPic::ParseVideoSource(const QString& source) {
  // Any source turns the item into a video item. Without "<param>" the whole string is the source,
  // and width, height and loop keep their earlier values.
  videoFlag = -1;
  const qsizetype at = source.indexOf(QLatin1String("<param>"));
  if (at < 0) {
    videoSource = source;
    return;
  }
  videoSource = source.left(at);
  // 7 is the length of "<param>". For "a.mp4<param>width=320 height=240 loop=1", videoSource
  // becomes "a.mp4" and tail becomes "width=320 height=240 loop=1".
  const QString tail = source.mid(at + 7);
  // Gives the text after the first occurrence of key, up to the next space or the end. It is empty
  // when the key is absent, and toInt turns that into 0.
  auto valueOf = [&](const QString& key) -> QString {
    const qsizetype k = tail.indexOf(key);
    if (k < 0) return {};
    const qsizetype from = k + key.size();
    qsizetype to = tail.indexOf(QLatin1Char(' '), from);
    if (to < 0) to = tail.size();
    return tail.mid(from, to - from);
  };
  width = valueOf(QStringLiteral("width=")).toInt();
  height = valueOf(QStringLiteral("height=")).toInt();
  const QString l = valueOf(QStringLiteral("loop="));
  // loop is true only when the value starts with a digit, as in "loop=1"; an absent or non-digit
  // value gives false.
  loop = !l.isEmpty() && l.at(0).isDigit();
}

int TMyPic::VideoSlot() const {
  // Only "$vwN" names a stored-video slot: "$vw5" gives 5, while "$vw", "$vwx" or a number outside
  // 0..kVideoSlots-1 give -1.
  if (!videoSource.startsWith(QLatin1String("$vw"))) return -1;
  bool ok = false;
  const int slot = videoSource.mid(3).toInt(&ok);
  return ok && slot >= 0 && slot < ebook::kVideoSlots ? slot : -1;
}

// ---- ebook: item list --------------------------------------------------------

ebook::ebook() = default;
ebook::~ebook() = default;

// Each accessor holds itemsMutex_ only for its own step, so a count read here can change before a
// later Item call.
int ebook::ItemCount() const {
  std::lock_guard g(itemsMutex_);
  return int(items_.size());
}

std::shared_ptr<TPageItem> ebook::Item(int index) const {
  std::lock_guard g(itemsMutex_);
  // An index out of range yields null instead of throwing.
  if (index < 0 || index >= int(items_.size())) return nullptr;
  return items_[size_t(index)];
}

// Null both for an index out of range and for a picture item.
std::shared_ptr<TSegment> ebook::TextItem(int index) const {
  return std::dynamic_pointer_cast<TSegment>(Item(index));
}

std::shared_ptr<TMyPic> ebook::PictureItem(int index) const {
  return std::dynamic_pointer_cast<TMyPic>(Item(index));
}

// Returns a copy of the pointer vector, so callers can walk it without the lock while the items
// stay alive.
std::vector<std::shared_ptr<TPageItem>> ebook::Items() const {
  std::lock_guard g(itemsMutex_);
  return items_;
}

void ebook::AppendItem(std::shared_ptr<TPageItem> item) {
  std::lock_guard g(itemsMutex_);
  items_.push_back(std::move(item));
}

void ebook::InsertItem(int index, std::shared_ptr<TPageItem> item) {
  std::lock_guard g(itemsMutex_);
  // The index is clamped to 0..size: -1 inserts at the front and any index past the end appends.
  index = std::clamp(index, 0, int(items_.size()));
  items_.insert(items_.begin() + index, std::move(item));
}

std::vector<std::shared_ptr<TPageItem>> ebook::TakeItems() {
  std::lock_guard g(itemsMutex_);
  // Leaves the list empty and hands the old vector to the caller, who may PutItems it back.
  return std::exchange(items_, {});
}

void ebook::PutItems(std::vector<std::shared_ptr<TPageItem>> items) {
  std::lock_guard g(itemsMutex_);
  items_ = std::move(items);
}

std::shared_ptr<TSegment> ebook::LastTextItem() const {
  std::lock_guard g(itemsMutex_);
  // Null when the list is empty or ends in a picture, so callers then start a new text item.
  if (items_.empty()) return nullptr;
  return std::dynamic_pointer_cast<TSegment>(items_.back());
}

// ---- ebook: operations -------------------------------------------------------

void ebook::Reset(bool dropFetchedSet, bool resetWritingMode) {
  // Clears per-book state. Geometry, title, path, sourceUrl, bookmarks and the injected services
  // are left unchanged.
  author.clear();
  coverFromFirstPage = false;
  videoSlots = 0;
  currentTextItem.reset();
  currentPage = 0;
  cover = QImage();
  // The taken items are dropped here; an item still held elsewhere through a shared pointer
  // outlives the reset.
  TakeItems();
  pageCount = 0;
  contentsPages = 0;
  hasContents = false;
  contents.clear();
  chapterAddresses.clear();
  // fetchedChapters is cleared only on request, so a caller can keep the set of fetched chapters
  // across a reset.
  if (dropFetchedSet) fetchedChapters.clear();
  numberedBackups = tooBig = ownPaper = ownWallpaper = false;
  isEpub = false;
  margin = 0;  // 0 stands for the global default margin
  language.clear();
  category.clear();
  publisher.clear();
  creator.clear();
  description.clear();
  creationDate.clear();
  codePage = 0;
  textSource = TextSourceForm();
  rotation = 0;
  isPdf = isDjvu = false;
  keywords.clear();
  musicUrl.clear();
  musicFile.clear();
  embeddedFonts.clear();
  embeddedFontFamily.clear();
  updateState = 0;
  selection = Selection();
  if (resetWritingMode) writingMode = 0;
}

int ebook::ItemPages(const TSegment& textItem) const {
  // linesPerPage is clamped to 1 so the division never sees zero. With 30 lines per page, 61 lines
  // give (61+29)/30 = 3 pages, and an empty item still counts as 1.
  const int l = std::max(1, linesPerPage.load());
  const int lines = textItem.Count();
  return std::max(1, (lines + l - 1) / l);
}

int ebook::ItemPages(const TPageItem& item) const {
  // A picture always fills exactly one page.
  return item.IsPicture() ? 1 : ItemPages(static_cast<const TSegment&>(item));
}

int ebook::PageToItem(int page) const {
  // Adds page counts item by item. With items of 3, 1 and 2 pages, page 3 is in item 1 and page 4
  // in item 2. A negative page or one past the end gives -1.
  if (page < 0) return -1;
  const auto items = Items();
  int first = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const int n = ItemPages(*items[i]);
    if (page < first + n) return int(i);
    first += n;
  }
  return -1;
}

int ebook::PagesBefore(int index) const {
  const auto items = Items();
  int pages = 0;
  // An index beyond the list counts every item; an index of 0 or less gives 0.
  for (int i = 0; i < index && i < int(items.size()); ++i) pages += ItemPages(*items[size_t(i)]);
  return pages;
}

int ebook::TotalPages() const { return PagesBefore(ItemCount()); }

int ebook::DisplayPageCount() const {
  // While pagination runs, the count is derived from lineCounter. With 30 lines per page, 61 lines
  // give (61-1)/30+1 = 3 pages. A zero count shows as 1 page in either branch.
  if (paginating) {
    const int lines = lineCounter.load();
    return lines == 0 ? 1 : (lines - 1) / std::max(1, linesPerPage.load()) + 1;
  }
  const int n = pageCount.load();
  return n == 0 ? 1 : n;
}

// Appends empty lines, marked as paragraph starts, until the last item's line count is a multiple
// of linesPerPage, counting each one in lineCounter. For example, 65 lines at 30 per page get 25
// fillers. Nothing happens when the list is empty or ends in a picture.
void ebook::PadLastTextItem() {
  auto last = LastTextItem();
  if (!last) return;
  const int l = std::max(1, linesPerPage.load());
  auto locked = last->Lock();
  while (locked->strings.size() % l) {
    locked->strings.append(QString());
    locked->objects.append(1);
    ++lineCounter;
  }
}

void ebook::InsertPicture(int page, std::shared_ptr<TMyPic> picture) {
  // A page past the end appends the picture after padding the last text item to a full page.
  const int index = PageToItem(page);
  if (index < 0) {
    PadLastTextItem();
    AppendItem(std::move(picture));
  } else {
    const int before = PagesBefore(index);
    auto text = TextItem(index);
    // When the page is the item's first page, or the item is a picture, the picture simply goes in
    // front of that item.
    if (text && page > before) {
      // The page and the one before it lie in the same text item: split it so
      // that the picture takes exactly that page's place.
      const int splitLine = (page - before) * std::max(1, linesPerPage.load());
      auto tail = std::make_shared<TSegment>();
      {
        auto src = text->Lock();
        auto dst = tail->Lock();
        dst->strings = src->strings.mid(splitLine);
        dst->objects = src->objects.mid(splitLine);
        src->strings.resize(std::min<qsizetype>(splitLine, src->strings.size()));
        // objects is cut to the same length as strings so the two lists stay in step.
        src->objects.resize(src->strings.size());
        // The tail's first line is marked as a paragraph start, since it now opens its own item.
        if (!dst->objects.isEmpty()) dst->objects[0] = 1;
      }
      InsertItem(index + 1, std::move(picture));
      // An empty tail is not inserted.
      if (tail->Count() > 0) InsertItem(index + 2, std::move(tail));
    } else {
      InsertItem(index, std::move(picture));
    }
  }
  // Only the picture adds a page. The split is on a page boundary, so head and tail together keep
  // the pages the text item had.
  ++pageCount;
}

namespace {

// Uses the bundled poster, or draws a 320x240 dark frame with a triangle when the resource is
// missing or cannot be decoded.
QImage VideoPoster() {
  QImage poster;
  poster.loadFromData(ReadResource(QStringLiteral("videoposter.jpg")));
  if (!poster.isNull()) return poster;
  // Without the resource: a dark frame with a play triangle.
  poster = QImage(320, 240, QImage::Format_RGB32);
  poster.fill(QColor(30, 30, 30));
  QPainter p(&poster);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::white);
  p.setPen(Qt::NoPen);
  const QPointF tri[3] = {{130, 80}, {130, 160}, {200, 120}};
  p.drawPolygon(tri, 3);
  return poster;
}

}  // namespace

// Returns false only when a non-video file cannot be decoded as an image.
bool ebook::InsertPictureFile(int page, const QString& filePath) {
  const QString ext = QFileInfo(filePath).suffix().toLower();
  auto pic = std::make_shared<TMyPic>();
  // A video keeps only the poster and its path. ParseVideoSource marks the item as video with the
  // whole path as source, since a path carries no "<param>".
  const bool video = ext == QLatin1String("mp4") || ext == QLatin1String("avi") || ext == QLatin1String("m4v");
  if (video) {
    pic->picture = VideoPoster();
    pic->format = QStringLiteral("jpg");
    pic->ParseVideoSource(filePath);
  } else {
    QImage img(filePath);
    if (img.isNull()) return false;
    // A BMP is marked "bmp" with no encoded bytes. Other pictures are re-encoded as JPEG at
    // quality 90 into encoded.
    if (ext == QLatin1String("bmp")) {
      pic->format = QStringLiteral("bmp");
    } else {
      // Any other picture is kept as JPEG, as the container stores it.
      QByteArray jpeg;
      QBuffer buf(&jpeg);
      buf.open(QIODevice::WriteOnly);
      // Converting to RGB32 first drops any alpha channel before encoding.
      img.convertToFormat(QImage::Format_RGB32).save(&buf, "JPG", 90);
      pic->encoded = jpeg;
      pic->format = QStringLiteral("jpg");
    }
    pic->picture = img;
  }
  InsertPicture(page, std::move(pic));
  return true;
}

std::shared_ptr<TPageItem> ebook::DeleteItem(int index, bool adjustCount) {
  std::shared_ptr<TPageItem> item;
  {
    // The item is removed under the lock; the slot and count updates run after the lock is
    // released.
    std::lock_guard g(itemsMutex_);
    if (index < 0 || index >= int(items_.size())) return nullptr;
    item = items_[size_t(index)];
    items_.erase(items_.begin() + index);
  }
  if (auto pic = std::dynamic_pointer_cast<TMyPic>(item)) {
    const int slot = pic->VideoSlot();
    // A video item that named a stored slot frees that bit of videoSlots; for example, "$vw3"
    // clears bit 3.
    if (pic->videoFlag == -1 && slot >= 0) videoSlots &= ~(1u << slot);
  }
  // The subtraction uses the current linesPerPage to count the removed item's pages.
  if (adjustCount) pageCount -= ItemPages(*item);
  return item;
}

void ebook::BreakIntoLines(const QString& text, QStringList& lines) const {
  // Without a breaker the whole paragraph becomes a single line.
  if (!lineBreaker) {
    lines.append(text);
    return;
  }
  // The line breaker is handed a window of the paragraph, not all of its
  // rest: the rest would be copied once per line, and a long paragraph would
  // cost its length times its line count.  A cut counts only with some text
  // after it in the window (the breaker looks a character or two past the
  // cut); otherwise, or when the window fits on one line, the window grows.
  // The next window is a few lines long.
  constexpr qsizetype kWindow = 256, kMinWindow = 64, kLookAhead = 16;
  const qsizetype n = text.size();
  qsizetype at = 0, window = kWindow;
  QString line, rest;
  for (;;) {
    // Example: for a 1000-character text, the first window holds 256 characters. If the breaker
    // returns a 40-character line and 40+16 fits in 256, the line is kept, at moves to 40, and the
    // next window is max(64, 4*40+16) = 176 characters.
    const qsizetype take = std::min(n - at, window);
    const bool last = at + take >= n;
    // A text that fits in the first window is passed as it is, without taking a substring.
    const QString piece = at == 0 && last ? text : text.mid(at, take);
    // If the breaker cannot cut the final window, that window becomes the last line; otherwise the
    // window doubles and the same start is tried again.
    if (!lineBreaker(piece, line, rest)) {
      if (last) {
        lines.append(piece);
        return;
      }
      window *= 2;
      continue;
    }
    const qsizetype used = piece.size() - rest.size();
    // The fast path needs rest to equal the piece after the line. If the breaker makes no progress
    // or returns another rest, the loop below feeds it each rest joined with the unread text.
    if (used <= 0 || QStringView(piece).mid(used) != rest) {
      // A breaker that changes the rest: it gets the whole rest, as it asks.
      QString p = rest;
      p += QStringView(text).mid(at + take);
      lines.append(line);
      while (lineBreaker(p, line, rest)) {
        lines.append(line);
        p = rest;
      }
      lines.append(p);
      return;
    }
    // A cut within kLookAhead of the window's end might move with more text, so the window doubles
    // and the same start is broken again.
    if (!last && used + kLookAhead > take) {
      window *= 2;
      continue;
    }
    lines.append(line);
    at += used;
    window = std::max(kMinWindow, 4 * used + kLookAhead);
  }
}

void ebook::AppendParagraph(const QString& text) {
  // Lines go into the last text item; a new one is appended when the list is empty or ends in a
  // picture.
  auto item = LastTextItem();
  if (!item) {
    item = std::make_shared<TSegment>();
    AppendItem(item);
  }
  QStringList lines;
  if (text.size() < kLongParagraph) {
    BreakIntoLines(text, lines);
  } else {
    // Breaking a huge paragraph by measuring would take minutes: the first
    // line sets the length of equal pieces for the rest.
    QString first = text, rest;
    // With no breaker, or when it fails, first stays the whole text and rest is empty, so the
    // paragraph becomes a single line.
    if (!lineBreaker || !lineBreaker(text, first, rest)) rest.clear();
    // An empty first line falls back to 10 characters. Pieces are the first line's length less 2,
    // at least 10, so a 42-character first line cuts the rest into 40-character lines.
    if (first.isEmpty()) first = text.left(10), rest = text.mid(10);
    lines.append(first);
    const qsizetype piece = std::max<qsizetype>(10, first.size() - 2);
    for (qsizetype at = 0; at < rest.size(); at += piece) lines.append(rest.mid(at, piece));
  }
  {
    auto locked = item->Lock();
    for (int i = 0; i < lines.size(); ++i) {
      locked->strings.append(lines[i]);
      // Only the paragraph's first line is marked as a paragraph start.
      locked->objects.append(i == 0 ? 1 : 0);
    }
  }
  lineCounter += int(lines.size());
}

void ebook::AppendDownloadedPicture(const QImage& picture, const QString& caption, const QString& videoSource) {
  // The picture is counted as one full page of lines, so the page count derived from lineCounter
  // during pagination includes it.
  PadLastTextItem();
  auto pic = std::make_shared<TMyPic>();
  pic->picture = picture;
  pic->caption = caption;
  // The caption box runs from (80,40) to (textWidth-120, 280); with textWidth 600 its right edge
  // is 480.
  pic->captionBox = QRect(QPoint(80, 40), QPoint(textWidth - 120, 280));
  if (!videoSource.isEmpty()) pic->ParseVideoSource(videoSource);
  AppendItem(std::move(pic));
  lineCounter += std::max(1, linesPerPage.load());
}

bool ebook::AppendPictureFromAddress(const QString& address, const QString& caption) {
  // False without a loader or when the loaded image is null.
  if (!pictureLoader) return false;
  const QImage img = pictureLoader(address);
  if (img.isNull()) return false;
  AppendDownloadedPicture(img, caption);
  return true;
}

// Unlike PadLastTextItem, pads by lineCounter rather than by the item's own line count, and
// creates a text item when needed. The result is the page count lineCounter then covers: 65 lines
// at 30 per page add 25 fillers and return 3.
int ebook::PadToPage() {
  const int l = std::max(1, linesPerPage.load());
  auto item = LastTextItem();
  if (!item) {
    item = std::make_shared<TSegment>();
    AppendItem(item);
  }
  auto locked = item->Lock();
  while (lineCounter % l) {
    locked->strings.append(QString());
    locked->objects.append(1);
    ++lineCounter;
  }
  return lineCounter / l;
}

bool IsBidiControl(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString RemoveBidiControls(const QString& text) {
  // When nothing needs removing, the input string is returned as it is, after one scan.
  if (std::none_of(text.cbegin(), text.cend(), IsBidiControl)) return text;
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!IsBidiControl(c)) out += c;
  return out;
}

QString CleanFileName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (QChar c : name) {
    // Drops characters below U+0020, direction controls and the listed characters; a name made
    // only of these gives an empty string.
    if (c.unicode() < 0x20 || IsBidiControl(c) || QStringView(u"*/:<>?\\|\"").contains(c)) continue;
    out += c;
  }
  return out;
}

void ebook::SetTitle(const QString& newTitle) {
  // An unchanged title leaves path untouched; otherwise the file name is rebuilt from the title.
  if (newTitle == title) return;
  title = newTitle;
  QString folder;
  // Either slash counts as a separator. A path without one takes bookFolder, with '/' appended
  // when it is missing.
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  if (slash >= 0) {
    folder = path.left(slash + 1);
  } else {
    folder = bookFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  }
  QString name = CleanFileName(newTitle);
  // Example: the title "My/Book.txt" is cleaned to "MyBook.txt", then becomes "MyBook" and
  // "MyBook.plk"; a name already ending in ".plk" gets no second suffix.
  if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) name.chop(4);
  if (!name.endsWith(QLatin1String(".plk"), Qt::CaseInsensitive)) name += QLatin1String(".plk");
  path = folder + name;
}

QString ebook::SelectedText() const {
  const auto item = SelectionItem();
  // An inactive selection or a missing item gives an empty string.
  if (!selection.active || !item) return {};
  const Selection s = selection;
  const LineStore lines = item->Lines();
  if (s.firstLine < 0 || s.firstLine >= lines.size()) return {};
  // lastLine is clamped to the item's last line; a firstLine out of range has already given an
  // empty result.
  const int last = std::min<int>(s.lastLine, int(lines.size()) - 1);
  if (s.firstLine == last) {
    const QStringView l = lines[s.firstLine];
    // Both ends are clamped into the line, and the end is never before the start: firstChar 2 and
    // lastChar 5 on "abcdefg" give "cde".
    const int from = std::clamp(s.firstChar, 0, int(l.size()));
    const int to = std::clamp(s.lastChar, from, int(l.size()));
    return l.mid(from, to - from).toString();
  }
  QString out = lines[s.firstLine].mid(std::max(0, s.firstChar)).toString();
  for (int i = s.firstLine + 1; i <= last; ++i) {
    // CRLF goes before each line that starts a paragraph, so paragraph breaks survive while
    // wrapped lines join directly.
    if (item->GetObject(i)) out += QLatin1String("\r\n");
    out += i == last ? lines[i].left(std::max(0, s.lastChar)) : lines[i];
  }
  return out;
}

bool ebook::FrontMentionsSourceUrl() const {
  if (sourceUrl.isEmpty()) return false;
  std::shared_ptr<TSegment> first;
  for (const auto& item : Items())
    if ((first = std::dynamic_pointer_cast<TSegment>(item))) break;
  if (!first) return false;
  const LineStore lines = first->Lines();
  QString paragraph;
  bool inFront = false;
  for (int i = 0; i < lines.size(); ++i) {
    if (first->GetObject(i)) {
      if (inFront && paragraph.contains(sourceUrl)) return true;
      if (i >= 5) return false;
      paragraph.clear();
      inFront = true;
    }
    paragraph += lines[i];
  }
  return inFront && paragraph.contains(sourceUrl);
}

void ebook::SetStatusText(const QString& text) {
  std::lock_guard g(statusMutex_);
  statusText_ = text;
}

QString ebook::StatusText() const {
  std::lock_guard g(statusMutex_);
  return statusText_;
}

bool ebook::AddBookmark(int page, const QString& label) {
  // Fails once kMaxBookmarks are stored; a new bookmark goes after the existing ones.
  if (bookmarkCount >= kMaxBookmarks) return false;
  bookmarks[bookmarkCount++] = Bookmark{page, label};
  return true;
}

}  // namespace pelko
