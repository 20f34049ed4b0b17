#pragma once
#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/TextDecoding.h"
#include "core/ThreadStringList.h"

namespace pelko {

class TextMeasurer;

// A page item: a text item or a picture page.
class TPageItem {
 public:
  virtual ~TPageItem() = default;
  virtual bool IsPicture() const = 0;
};

// A text item: display lines already broken for the current page width.  The
// object slot of a line is non-zero when the line starts a paragraph.
class TSegment : public TPageItem, public TThreadStringList {
 public:
  bool IsPicture() const override { return false; }
  // First line shown on the left (or only) page and on the right page.
  std::atomic<int> leftFirstLine{0};
  std::atomic<int> rightFirstLine{0};
};

// A picture page, possibly the poster of a video.
class TMyPic : public TPageItem {
 public:
  bool IsPicture() const override { return true; }

  QImage picture;       // may be null
  QByteArray encoded;   // the picture's original file bytes, when known
  QString format;       // "jpg", "png", "gif", "bmp" for `encoded`
  QString caption;
  QRect captionBox;     // left, top, right, bottom as a rectangle
  int videoFlag = 0;    // -1 for a video whose poster is the picture
  QString videoSource;  // path, URL or "$vw" + slot
  int width = 0;
  int height = 0;
  bool loop = false;

  // Splits "source<param>width=.. height=.. loop=1" into its fields; the item
  // becomes a video item.
  void ParseVideoSource(const QString& source);
  // The stored-video slot named by "$vwN", or -1.
  int VideoSlot() const;
};

// What the book needs from the line breaker and the picture loader; the
// pagination engine and the HTTP client install the real ones.
using LineBreakFunction = std::function<bool(const QString& paragraph, QString& line, QString& rest)>;
using PictureLoadFunction = std::function<QImage(const QString& address)>;

struct Bookmark {
  int page = 0;
  QString label;
};

// The book: an ordered list of page items with metadata, geometry, reading
// position and the state of a running download.
//
// Threads: one worker at a time (the page thread or the download thread)
// appends items while the UI thread reads.  The item list is guarded by a
// mutex and items are shared pointers, so a reader keeps an item alive while
// it draws it.  Counters and flags are atomics.  Removing or replacing items
// is done only on the UI thread after the worker was stopped and joined.
class ebook {
 public:
  static constexpr int kMaxBookmarks = 10;
  static constexpr int kVideoSlots = 32;
  static constexpr qsizetype kLongParagraph = 1048577;

  ebook();
  ~ebook();
  ebook(const ebook&) = delete;
  ebook& operator=(const ebook&) = delete;

  // ---- item list -------------------------------------------------------
  int ItemCount() const;
  std::shared_ptr<TPageItem> Item(int index) const;
  std::shared_ptr<TSegment> TextItem(int index) const;  // null for a picture
  std::shared_ptr<TMyPic> PictureItem(int index) const;  // null for text
  std::vector<std::shared_ptr<TPageItem>> Items() const;
  void AppendItem(std::shared_ptr<TPageItem> item);
  void InsertItem(int index, std::shared_ptr<TPageItem> item);
  // Takes every item out (for a re-layout that may have to put them back).
  std::vector<std::shared_ptr<TPageItem>> TakeItems();
  void PutItems(std::vector<std::shared_ptr<TPageItem>> items);
  std::shared_ptr<TSegment> LastTextItem() const;  // the last item if it is text

  // ---- model operations ------------------------------------------------
  void Reset(bool dropFetchedSet, bool resetWritingMode);
  int PageToItem(int page) const;
  int PagesBefore(int index) const;
  int TotalPages() const;
  int ItemPages(const TSegment& textItem) const;
  int ItemPages(const TPageItem& item) const;
  int DisplayPageCount() const;
  void InsertPicture(int page, std::shared_ptr<TMyPic> picture);
  bool InsertPictureFile(int page, const QString& path);
  // Removes the item; returns it so that the caller decides when it dies.
  std::shared_ptr<TPageItem> DeleteItem(int index, bool adjustCount);
  void AppendParagraph(const QString& text);
  // The display lines of a paragraph, by lineBreaker; work grows with the
  // paragraph's length, not with its length times its line count.
  void BreakIntoLines(const QString& text, QStringList& lines) const;
  void AppendDownloadedPicture(const QImage& picture, const QString& caption, const QString& videoSource = {});
  bool AppendPictureFromAddress(const QString& address, const QString& caption);
  int PadToPage();
  void SetTitle(const QString& title);
  QString SelectedText() const;  // the text CopySelection puts on the clipboard
  bool FrontMentionsSourceUrl() const;
  // Pads the last text item with filler lines up to a page boundary, as a
  // picture must start on one.
  void PadLastTextItem();
  // Adds a bookmark; false when all ten are in use.
  bool AddBookmark(int page, const QString& label);

  // Injected services.
  LineBreakFunction lineBreaker;
  PictureLoadFunction pictureLoader;
  TextMeasurer* measurer = nullptr;
  std::shared_ptr<TextMeasurer> measurerOwner;  // keeps `measurer` alive

  // ---- messages from worker threads --------------------------------------
  // Messages for the UI ("分页线程被终止", ...), appended by workers.
  TThreadStringList statusMessages;
  // What a worker is doing right now ("downloading " + address); empty when idle.
  void SetStatusText(const QString& text);
  QString StatusText() const;
  // Set by the reader command "停止下载图片"; every pagination run clears it
  // when its text loop starts.
  std::atomic<bool> stopPictureDownloads{false};
  // Default file name offered when the book is saved.
  QString saveName;

  // ---- identity and metadata -------------------------------------------
  QString title, path, author, creator, publisher, language, category, creationDate, keywords,
      description, sourceUrl, downloadDate, password, musicFile, musicUrl, sourceContainer;
  int containerVersion = 0;
  int codePage = 0;
  // How the text file the book was read from is written (known once the
  // page thread read all of it); what writing the text back keeps.
  TextSourceForm textSource;
  QImage cover;
  bool coverFromFirstPage = false;
  QStringList embeddedFonts;
  QString embeddedFontFamily;

  // ---- geometry (pixels) -----------------------------------------------
  int paperWidth = 0, paperHeight = 0;
  int margin = 0;
  int textWidth = 0, textHeight = 0;
  int verticalMargins = 88;
  int linePitch = 0;
  std::atomic<int> linesPerPage{1};
  int previousLinesPerPage = 1;
  int lineLength = 0;
  int leftTextX = 0, rightPageX = 0, verticalLeftX = 0, verticalRightX = 0, topY = 0;
  int charsPerLineGuess = 1;
  std::vector<int> widthCache = std::vector<int>(65536, 0);
  std::atomic<bool> measuringActive{false};

  // ---- script and writing mode -----------------------------------------
  int script = 0;       // 0 Chinese/other, 1 Tibetan, 2 Devanagari, 3 Mongolian, 4 Arabic
  int writingMode = 0;  // 0 horizontal, 1 vertical
  int rotation = 0;

  // ---- counts and position ---------------------------------------------
  std::atomic<int> pageCount{0};
  std::atomic<int> lineCounter{0};  // lines produced by the running pagination
  std::atomic<int> currentPage{0};
  int contentsPages = 0;
  bool hasContents = false;
  QList<QPair<QString, int>> contents;
  int bookmarkCount = 0;
  Bookmark bookmarks[kMaxBookmarks];
  quint32 videoSlots = 0;
  int pdfPageCount = 0, pdfCurrentPage = 0;
  struct Selection {
    bool active = false;
    int firstLine = 0, lastLine = 0, firstChar = 0, lastChar = 0;
    // The item the lines belong to when it is not the current text item
    // (a search hit on the second page of a spread in the next item).
    std::shared_ptr<TSegment> segment;
  } selection;
  // The item the selection's lines belong to.
  std::shared_ptr<TSegment> SelectionItem() const { return selection.segment ? selection.segment : currentTextItem; }
  std::shared_ptr<TSegment> currentTextItem;
  bool leftIsPicture = false, rightIsPicture = false;
  bool pageParity = false;
  bool openResult = false;

  // ---- source flags ----------------------------------------------------
  std::atomic<bool> stored{false};
  std::atomic<bool> complete{false};
  std::atomic<bool> paginating{false};
  // Set by an importer whose book is mostly pictures: the reader switches to
  // the picture-book layout (single pages) once the layout is done.
  std::atomic<bool> wantsPictureLayout{false};
  bool isEpub = false, isPdf = false, isDjvu = false;
  bool singlePage = false;
  bool twoColumnsWanted = false;
  bool tooBig = false;
  bool ownPaper = false, ownWallpaper = false;
  bool numberedBackups = false;
  bool musicPlaying = false;
  int updateState = 0;
  QStringList chapterAddresses;
  QSet<QString> fetchedChapters;
  std::atomic<int> webChapterCount{0};

  // The book folder used by SetTitle when the path has no folder.
  QString bookFolder;

 private:
  mutable std::mutex itemsMutex_;
  mutable std::mutex statusMutex_;
  QString statusText_;
  std::vector<std::shared_ptr<TPageItem>> items_;
};

// Removes control characters, the characters that reorder text (so that a
// shown name reads in the order it is stored) and * / : < > ? \ | " from a
// file name.
QString CleanFileName(const QString& name);

// True for the invisible characters that change the direction text is shown
// in: U+061C, U+200E, U+200F, U+202A-U+202E and U+2066-U+2069.
bool IsBidiControl(QChar c);
// `text` without those characters: a name from outside shown as it is stored.
QString RemoveBidiControls(const QString& text);

}  // namespace pelko
