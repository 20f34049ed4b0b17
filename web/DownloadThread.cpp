/*
 * Downloads a book's chapters on a worker thread and appends their text and pictures to an ebook.
 * Resume starts Run, which fetches each chapter from startIndex on, with retries, and extracts it.
 * It trims headers and footers shared with the previous chapter and appends the chapter through
 * AddChapter, or through AddPageItems for single pages and blog entries, recording each chapter's
 * page count under stateMutex_. Stop and Interrupt set abort_ and close the shared connection so
 * that a pending fetch ends; Wait joins the thread and runs Finish once on the joining thread,
 * which writes the contents, addresses and counts into the book. TMsnDownloadThread reads prepared
 * blog entries instead of fetching, and CreateDownloadThread picks it when any are given.
 */
#include "web/DownloadThread.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>

#include "core/Contents.h"
#include "core/Ebook.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/MemoryTest.h"
#include "web/Url.h"

namespace pelko {

namespace {

bool Blank(const QString& s) { return s.trimmed().isEmpty(); }

}  // namespace

QPair<QString, QString> SplitChapterLine(const QString& line) {
  const qsizetype at = line.indexOf(QLatin1String("<|>"));
  if (at < 0) return {line.trimmed(), QString()};
  return {line.left(at).trimmed(), line.mid(at + 3).trimmed()};
}

QStringList CleanChapterLines(QStringList lines) {
  // The extractor puts the title first and blank lines under it.
  if (lines.size() > 2 && Blank(lines[1]))
    while (lines.size() >= 3 && Blank(lines[2])) lines.removeAt(2);
  // Walking from the end keeps the indices below i valid while lines are removed.
  for (qsizetype i = lines.size() - 1; i > 0; --i)
    if (Blank(lines[i]) && Blank(lines[i - 1])) lines.removeAt(i);
  while (!lines.isEmpty() && Blank(lines.last())) lines.removeLast();
  return lines;
}

// Marks the lines that the previous chapter shares, so that this boilerplate is not appended
// twice: a header run from index 2 (after the title and its blank line) and a footer run from the
// end. With no previous chapter, nothing is marked.
QList<bool> RepeatedLines(const QStringList& lines, const QStringList& previous) {
  QList<bool> repeated(lines.size(), false);
  if (previous.isEmpty()) return repeated;
  // A header under the title that both chapters share.
  qsizetype t = 2;
  while (t < lines.size() && t < previous.size() && lines[t] == previous[t]) ++t;
  for (qsizetype k = 2; k < t; ++k) repeated[k] = true;
  // A footer that both chapters end with; never eats into the header or
  // the title.
  qsizetype a = lines.size() - 1, b = previous.size() - 1;
  // The footer walk stops at t or 1, whichever is larger, and at 1 in the previous chapter, so no
  // title is compared. With lines {T, "", a, x, y} and previous {U, "", b, x, y}, t stays 2, and y
  // and x are marked before a stops the walk.
  while (a >= std::max<qsizetype>(t, 1) && b >= 1 && lines[a] == previous[b]) {
    repeated[a] = true;
    --a, --b;
  }
  // The blank lines just above a footer are marked as well, down to index 1, but only when a
  // footer was found.
  if (a < lines.size() - 1)
    while (a >= 1 && Blank(lines[a])) repeated[a--] = true;
  return repeated;
}

// Page mode turns the start address into a one-entry contents with an empty title, so the rest of
// the class reads it like any chapter list.
TDownloadThread::TDownloadThread(ebook& book, Options options) : book_(book), options_(std::move(options)) {
  // Without a chapter list the start address is read as one page.
  if (options_.chapters.isEmpty()) {
    pageMode_ = true;
    options_.startIndex = 0;
    options_.chapters = QStringList{QStringLiteral("<|>") + options_.startAddress};
  }
  chapterCount = int(options_.chapters.size());
  // startIndex is held within 0 to the chapter count; a start at the count fetches nothing.
  options_.startIndex = std::clamp(options_.startIndex, 0, int(options_.chapters.size()));
  chapterPages_.fill(0, options_.chapters.size());
  // An update keeps the page counts of the chapters the book already has.
  if (options_.startIndex > 0) {
    contentsPages_ = book_.contentsPages;
    // Only the chapters before startIndex that the book's contents already cover get their old
    // counts. The rest start at 0, which Finish reads as not fetched.
    for (int i = 0; i < options_.startIndex && i < book_.contents.size(); ++i) chapterPages_[i] = book_.contents[i].second;
    fetchedAddresses_ = book_.fetchedChapters;
  }
  // The thread's own connection: Stop() closes it, which also ends a fetch
  // that is waiting for a server that sends nothing.
  handle_ = OpenInternet(QString(), 60000);
  // Without a caller-supplied fetch, chapters travel over handle_, so closing it in Stop cuts
  // these transfers too. A reply without a body yields no page.
  if (!options_.fetch)
    options_.fetch = [handle = handle_](const QString& address, const QString& referer,
                                        const ProgressCallback& progress) -> std::optional<FetchedPage> {
      HttpOptions o;
      o.handle = handle;
      o.progress = progress;
      if (!referer.isEmpty()) o.extraHeaders = HeaderLine(u"Referer", referer);
      const HttpReply r = HttpGet(address, o);
      if (!r.body) return std::nullopt;
      return DecodeHttpReply(address, r);
    };
}

// Stops and joins the thread, and finishes the book if the thread was started.
TDownloadThread::~TDownloadThread() { Stop(); }

QStringList TDownloadThread::ChapterTitles() const {
  QStringList titles;
  if (pageMode_) return titles;
  for (const QString& line : options_.chapters) titles.append(SplitChapterLine(line).first);
  return titles;
}

QString TDownloadThread::Tr(const char* key) const {
  return options_.translate ? options_.translate(key) : QString::fromUtf8(key);
}

// joinMutex_ orders this against Wait, so no thread starts after Wait has checked for one, and a
// second Resume does nothing.
void TDownloadThread::Resume() {
  std::lock_guard lock(joinMutex_);
  // A download stopped before the page thread handed over never starts.
  if (started_ || finished_ || abort_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

// abort_ is set before the handle closes, so a fetch cut short is seen as a stop rather than
// retried; Wait then joins.
void TDownloadThread::Stop() {
  abort_ = true;
  if (handle_) handle_->Close();
  Wait();
}

// keepUnfetched_ makes Finish leave the chapters that never arrived in the contents instead of
// dropping them.
void TDownloadThread::Interrupt() {
  keepUnfetched_ = true;
  Stop();
}

// finished_ lets Finish run at most once and only for a started thread; a later call only finds
// nothing to join.
void TDownloadThread::Wait() {
  std::lock_guard lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
  if (started_ && !finished_) {
    finished_ = true;
    Finish();
  }
}

void TDownloadThread::Run() {
  // For a fresh download, contentsPages_ is the book's existing pages minus one; for example, 250
  // lines at 100 a page give 1. An update keeps the value copied in the constructor.
  const int l = std::max(1, book_.linesPerPage.load());
  if (options_.startIndex == 0) {
    std::lock_guard lock(stateMutex_);
    contentsPages_ = std::max(0, book_.lineCounter / l - 1);
  }
  // One context serves every chapter: its fetch refuses once abort_ is set, and its progress
  // callback lets transfers end on a stop.
  ExtractionContext ctx;
  ctx.bookTitle = options_.title;
  ctx.bookTitleFixed = true;
  const ProgressCallback keepGoing = [this](qint64, qint64) { return !abort_.load(); };
  ctx.progress = keepGoing;
  ctx.fetch = [this, keepGoing](const QString& address, const QString& referer) -> std::optional<FetchedPage> {
    if (abort_) return std::nullopt;
    return options_.fetch(address, referer, keepGoing);
  };
  QStringList previous;
  for (int i = options_.startIndex; i < options_.chapters.size(); ++i) {
    currentIndex = i;
    if (abort_) break;
    if (options_.progress) options_.progress(i, chapterCount);
    auto [title, address] = SplitChapterLine(options_.chapters[i]);
    std::optional<FetchedPage> page;
    // There is at least one attempt. An empty page counts as a failure and is retried up to
    // options_.attempts times.
    for (int attempt = 0; attempt < std::max(1, options_.attempts) && !abort_; ++attempt) {
      page = options_.fetch(address, options_.startAddress, keepGoing);
      if (page && !page->text.isEmpty()) break;
      page.reset();
    }
    if (abort_) break;
    // A chapter that could not be fetched keeps page count 0 and is counted as failed.
    if (!page) {
      ++failedCount;
      continue;
    }
    ChapterOutput out;
    QString chapterTitle = title;
    // visited and followDepth are reset for each page, so every chapter can follow its own
    // redirects and frames.
    ctx.visited.clear();
    ctx.followDepth = 0;
    if (pageMode_) {
      // An extraction that throws leaves an empty line list, which AddPageItems turns into a
      // failure notice.
      try {
        ExtractChapterText(ChapterMode::Page, page->address, chapterTitle, page->text, out, ctx);
      } catch (const std::exception&) {
        out.lines.clear();
      }
      if (abort_) break;
      // When set, options_.title replaces the chapter title as the fallback caption for the page's
      // pictures.
      const QString pageTitle = options_.title.isEmpty() ? chapterTitle : options_.title;
      try {
        AddPageItems(pageTitle, out.lines);
      } catch (const std::bad_alloc&) {
        book_.statusMessages.Add(QStringLiteral("Out of memory Error!"));
        break;
      }
      {
        std::lock_guard lock(stateMutex_);
        chapterPages_[i] = 1;
      }
      ++fetchedCount;
      // Memory is checked after each page; growth beyond the limit ends the crawl, and Finish then
      // marks the book too big.
      if (GrewTooMuch()) {
        stoppedForMemory = true;
        break;
      }
      continue;
    }
    QStringList lines;
    try {
      ExtractChapterText(ChapterMode::Chapter, page->address, chapterTitle, page->text, out, ctx);
      lines = out.text.split(QLatin1String("\r\n"));
    } catch (const std::exception&) {
      lines = QStringList{Tr("获取内容失败，退出！")};
      out.pictures.clear();
    }
    if (abort_) break;
    lines = CleanChapterLines(lines);
    // The first chapter of this run has nothing to compare with, so none of its lines is skipped.
    const QList<bool> repeated =
        i > options_.startIndex ? RepeatedLines(lines, previous) : QList<bool>(lines.size(), false);
    previous = lines;
    // Running out of memory while appending ends the run; the chapters added so far are kept.
    if (!AddChapter(i, title, lines, repeated, out.pictures)) {
      book_.statusMessages.Add(QStringLiteral("Out of memory Error!"));
      break;
    }
    {
      std::lock_guard lock(stateMutex_);
      fetchedAddresses_.insert(address);
    }
    ++fetchedCount;
  }
  EndRun();
}

void TDownloadThread::EndRun() {
  // Setting currentIndex to the count shows watchers that the run is over; the final progress call
  // is skipped after a stop.
  currentIndex = chapterCount.load();
  if (options_.progress && !abort_) options_.progress(chapterCount, chapterCount);
  ended_ = true;
  // Nothing more arrives: a reader waiting for pages stops waiting.  The
  // contents reach the book when the thread is joined.
  book_.paginating = false;
  if (options_.onFinished) options_.onFinished();
}

// Appends one chapter and records its page count; a bad_alloc anywhere inside becomes false.
bool TDownloadThread::AddChapter(int index, const QString& title, const QStringList& lines,
                                 const QList<bool>& repeated, const QStringList& pictures) {
  try {
    const int l = std::max(1, book_.linesPerPage.load());
    const int before = book_.lineCounter;
    int arrived = 0;
    // A chapter drawn as GIF slices becomes one tall picture.
    if (options_.pictures && !pictures.isEmpty() && contentsPages_ > 0) {
      QStringList fresh;
      for (const QString& address : pictures)
        if (!fetchedPictures_.contains(address)) fresh.append(address);
      const QImage stacked = StackGifSlices(fresh);
      if (!stacked.isNull()) {
        for (const QString& address : fresh) fetchedPictures_.insert(address);
        book_.AppendDownloadedPicture(stacked, title);
        book_.pageCount = book_.lineCounter / l;
        std::lock_guard lock(stateMutex_);
        chapterPages_[index] = 1;
        return true;
      }
    }
    // Each picture address is fetched at most once per thread. Without picture downloads, the
    // address goes to the book's AppendPictureFromAddress instead.
    for (const QString& address : pictures) {
      if (abort_) break;
      if (options_.pictures) {
        if (fetchedPictures_.contains(address)) continue;
        fetchedPictures_.insert(address);
        const QImage picture = FetchPictureWatched(address, kMinChapterPictureArea);
        if (picture.isNull()) continue;
        book_.AppendDownloadedPicture(picture, title);
        ++arrived;
      } else if (book_.AppendPictureFromAddress(address, title)) {
        ++arrived;
      }
    }
    qsizetype textLength = 0;
    for (const QString& s : lines) textLength += s.trimmed().size();
    // Text is kept when no picture arrived or when it holds more than 100 trimmed characters. A
    // chapter with pictures and little text keeps only its pictures.
    if (arrived == 0 || textLength > 100) {
      // A picture chapter keeps its pictures only; anything else its text.
      QStringList text = lines;
      QList<bool> skip = repeated;
      // An empty chapter gets a notice line in place of its text, with a fresh skip list so that
      // the notice is written.
      if (text.isEmpty() || textLength == 0) {
        text = QStringList{Tr("本章没获取到内容？")};
        skip = QList<bool>{false};
      }
      int appended = 0;
      for (qsizetype k = 0; k < text.size(); ++k) {
        if (k < skip.size() && skip[k]) continue;
        book_.AppendParagraph(text[k]);
        ++appended;
      }
      // When every line was marked repeated, the first line (the title) is still written, so the
      // chapter is never empty.
      if (appended == 0) book_.AppendParagraph(text.first());
      book_.PadToPage();
    }
    // Pages are rounded up from the lines this chapter added, with at least one; 230 lines at 100
    // a page give 3.
    const int pages = std::max(1, (book_.lineCounter - before + l - 1) / l);
    book_.pageCount = book_.lineCounter / l;
    std::lock_guard lock(stateMutex_);
    chapterPages_[index] = pages;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void TDownloadThread::Finish() {
  // Runs on the joining thread: the worker no longer touches the book.
  std::lock_guard lock(stateMutex_);
  if (stoppedForMemory) book_.tooBig = true;
  QList<QPair<QString, int>> contents;
  QStringList addresses;
  int fetched = 0;
  // A chapter counts as fetched when its recorded page count is non-zero.
  for (int i = 0; i < options_.chapters.size(); ++i) {
    auto [title, address] = SplitChapterLine(options_.chapters[i]);
    contents.append({title, chapterPages_[i]});
    addresses.append(address);
    if (chapterPages_[i] != 0) ++fetched;
  }
  if (pageMode_) {
    // A single page has no contents; its pages are simply the book.
    book_.contents.clear();
    book_.chapterAddresses.clear();
    book_.contentsPages = 0;
    book_.hasContents = false;
    // A crawl the user stopped is marked so that no update check runs on it.
    book_.webChapterCount = stoppedPictures_ ? -2 : fetched;
    book_.pageCount = book_.lineCounter / std::max(1, book_.linesPerPage.load());
    book_.paginating = false;
    return;
  }
  book_.contents = contents;
  book_.chapterAddresses = addresses;
  book_.contentsPages = contentsPages_;
  book_.hasContents = contentsPages_ > 0;
  book_.webChapterCount = fetched;
  const int l = std::max(1, book_.linesPerPage.load());
  book_.pageCount = book_.lineCounter / l;
  // This run's addresses are merged only into a fetchedChapters set that already holds some.
  if (!book_.fetchedChapters.isEmpty()) book_.fetchedChapters.unite(fetchedAddresses_);
  if (keepUnfetched_) {
    book_.paginating = false;
    return;
  }
  // Chapters that never arrived leave the contents.
  DropEmptyChapters(book_, [this](const QString& s) { return Tr(s.toUtf8().constData()); });
  // The addresses stay beside the contents entries they belong to: the
  // update check tells new chapters by them.
  QStringList kept;
  // The kept addresses replace the list only when they pair one for one with the trimmed contents;
  // otherwise the full list stays.
  for (int i = 0; i < addresses.size(); ++i)
    if (chapterPages_[i] != 0) kept.append(addresses[i]);
  if (kept.size() == book_.contents.size()) book_.chapterAddresses = kept;
  book_.paginating = false;
}

// Up to three attempts share one kPictureWatchdogMs budget. A missing or empty body is retried,
// but a picture that fails to decode, or whose area is at most minArea, returns a null image at
// once. With minArea 0, any picture with a non-zero area is returned.
QImage TDownloadThread::FetchPictureWatched(const QString& address, qint64 minArea) {
  // The watchdog is the transfer's own progress call: a picture that has
  // not arrived in time ends its fetch, and so does a stop.
  QElapsedTimer clock;
  clock.start();
  HttpOptions o;
  o.handle = handle_;
  o.extraHeaders = HeaderLine(u"Referer", options_.startAddress);
  o.progress = [&](qint64, qint64) { return !abort_ && clock.elapsed() < kPictureWatchdogMs; };
  for (int attempt = 0; attempt < 3 && !abort_ && clock.elapsed() < kPictureWatchdogMs; ++attempt) {
    const HttpReply r = HttpGet(address, o);
    if (!r.body || r.body->isEmpty()) continue;
    const QImage picture = DecodePicture(*r.body);
    if (picture.isNull()) return {};
    if (qint64(picture.width()) * picture.height() <= minArea) return {};
    return picture;
  }
  return {};
}

bool TDownloadThread::GrewTooMuch() const {
  // A limit of zero or less turns the check off. The working set comes from the caller's hook when
  // one is given.
  if (options_.memoryLimit <= 0) return false;
  return MemoryGrewTooMuch(options_.memoryLimit, options_.workingSet ? options_.workingSet() : WorkingSetBytes());
}

// Joins a chapter's GIF slices top to bottom into one picture on a white background. Every address
// must be a web address ending in .gif; slices no taller than screenHeight are skipped, and a
// width that differs from the first slice's rejects the whole set.
QImage TDownloadThread::StackGifSlices(const QStringList& addresses) {
  if (addresses.isEmpty()) return {};
  for (const QString& address : addresses)
    if (!UrlFileName(address).endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) || !IsWebAddress(address)) return {};
  QList<QImage> slices;
  qint64 height = 0;
  int width = -1;
  for (const QString& address : addresses) {
    if (abort_) return {};
    const QImage slice = FetchPictureWatched(address, 0);
    // A slice no taller than the screen is an ordinary picture.
    if (slice.isNull() || slice.height() <= options_.screenHeight) continue;
    if (width < 0) width = slice.width();
    if (slice.width() != width) return {};  // not one picture cut in pieces
    // The stacked picture has a bounded height: later slices are dropped.
    if (height + slice.height() > kMaxStackedHeight) break;
    height += slice.height();
    slices.append(slice);
  }
  if (slices.isEmpty()) return {};
  QImage stacked(width, int(height), QImage::Format_RGB32);
  // A null image here means the stacked picture could not be allocated, and stacking is given up.
  if (stacked.isNull()) return {};
  stacked.fill(Qt::white);
  QPainter painter(&stacked);
  int y = 0;
  for (const QImage& slice : slices) {
    painter.drawImage(0, y, slice);
    y += slice.height();
  }
  painter.end();
  return stacked;
}

namespace {

// A line under a picture that talks about it ("上图", "图3").
bool MentionsPicture(const QString& line) {
  static const QRegularExpression kMention(QStringLiteral("上图|图\\d"));
  return kMention.match(line).hasMatch();
}

}  // namespace

// Text lines gather in pending and are flushed before each picture that arrives. Sound lines go to
// options_.sound, and each picture or media line is fetched once and captioned.
void TDownloadThread::AddPageItems(const QString& title, const QList<ChapterLine>& lines) {
  const int before = book_.lineCounter;
  int appended = 0;
  QStringList pending;  // text since the last picture
  // flush(keep) writes the first keep pending lines and leaves the rest pending. When the pending
  // lines became the caption, pending is already cleared, so they are not written twice.
  auto flush = [&](qsizetype keep) {
    // Blank lines trimmed at both ends, at most three in a row.
    QStringList text = pending.mid(0, keep);
    while (!text.isEmpty() && Blank(text.first())) text.removeFirst();
    while (!text.isEmpty() && Blank(text.last())) text.removeLast();
    int blanks = 0;
    for (const QString& line : text) {
      blanks = Blank(line) ? blanks + 1 : 0;
      // blanks counts consecutive blank lines, so the fourth blank in a row and any after it are
      // skipped.
      if (blanks > 3) continue;
      book_.AppendParagraph(line);
      ++appended;
    }
    pending = pending.mid(keep);
  };
  for (qsizetype k = 0; k < lines.size() && !abort_; ++k) {
    const ChapterLine& entry = lines[k];
    if (entry.kind == kLineText) {
      pending.append(entry.text);
      continue;
    }
    if (entry.kind == kLineSound) {
      // The page's background sound goes to the reader's player.
      const QString address = entry.text.section(QLatin1String("<param>"), 0, 0).trimmed();
      if (options_.sound && IsWebAddress(address) && !UrlFileName(address).endsWith(QLatin1String(".swf"), Qt::CaseInsensitive))
        options_.sound(address);
      continue;
    }
    if (entry.kind != kLinePicture && entry.kind != kLineMedia) continue;
    if (!options_.pictures || book_.stopPictureDownloads) continue;
    // When memory has grown past the limit, a page with more than 100 pictures still to come ends
    // here, while one with fewer goes on. allPictures skips this check.
    if (!options_.allPictures && GrewTooMuch()) {
      qsizetype left = 0;
      for (qsizetype m = k; m < lines.size(); ++m) left += lines[m].kind == kLinePicture || lines[m].kind == kLineMedia;
      if (left > 100) {
        stoppedForMemory = true;
        break;
      }
    }
    // A media line holds "address <|> extra"; the extra part goes to the book along with the
    // picture.
    const QString address = entry.kind == kLineMedia ? SplitChapterLine(entry.text).first : entry.text;
    if (address.isEmpty() || fetchedPictures_.contains(address)) continue;
    fetchedPictures_.insert(address);
    book_.SetStatusText(QStringLiteral("downloading ") + address);
    const QImage picture = FetchPictureWatched(address, kMinPagePictureArea);
    book_.SetStatusText(QString());
    if (picture.isNull()) continue;
    // The caption: a following line about the picture, else the few short
    // lines just before it, else the page title.
    QString caption;
    qsizetype keep = pending.size();
    if (k + 1 < lines.size() && lines[k + 1].kind == kLineText && MentionsPicture(lines[k + 1].text)) {
      caption = lines[k + 1].text.trimmed();
    } else {
      QStringList recent;
      for (const QString& line : pending)
        if (!Blank(line)) recent.append(line.trimmed());
      // Pending lines become the caption only when one to three non-blank lines remain and each is
      // short: under 61 characters for a single line, under 51 for two or three. For example, one
      // line "Figure one" becomes the caption, but four short lines do not.
      const qsizetype limit = recent.size() == 1 ? 61 : 51;
      bool shortLines = !recent.isEmpty() && recent.size() <= 3;
      for (const QString& line : recent) shortLines = shortLines && line.size() < limit;
      if (shortLines) {
        caption = recent.join(QLatin1Char(' '));
        keep = 0;
        pending.clear();
      }
    }
    if (caption.isEmpty()) caption = title;
    flush(keep);
    book_.AppendDownloadedPicture(picture, caption, entry.kind == kLineMedia ? SplitChapterLine(entry.text).second : QString());
    ++appended;
  }
  flush(pending.size());
  // A page that produced nothing gets its title, a blank line and a failure notice.
  if (appended == 0) {
    for (const QString& line : {title, QString(), Tr("获取内容失败！")}) book_.AppendParagraph(line);
  }
  if (book_.lineCounter != before) book_.PadToPage();
  // pageCount counts only full pages of lines.
  book_.pageCount = book_.lineCounter / std::max(1, book_.linesPerPage.load());
}

// Joins the thread before this object is torn down.
TMsnDownloadThread::~TMsnDownloadThread() { Stop(); }

// Each chapter is read from options_.blogEntries by its address instead of being fetched; an
// address with no entry counts as failed and keeps page count 0.
void TMsnDownloadThread::Run() {
  const int l = std::max(1, book_.linesPerPage.load());
  if (options_.startIndex == 0) {
    std::lock_guard lock(stateMutex_);
    contentsPages_ = std::max(0, book_.lineCounter / l - 1);
  }
  for (int i = options_.startIndex; i < options_.chapters.size(); ++i) {
    currentIndex = i;
    if (abort_) break;
    if (options_.progress) options_.progress(i, chapterCount);
    const auto [title, address] = SplitChapterLine(options_.chapters[i]);
    const auto entry = options_.blogEntries.constFind(address);
    if (entry == options_.blogEntries.cend()) {
      ++failedCount;
      continue;
    }
    const int before = book_.lineCounter;
    try {
      AddPageItems(title, *entry);
    } catch (const std::bad_alloc&) {
      book_.statusMessages.Add(QStringLiteral("Out of memory Error!"));
      break;
    }
    {
      std::lock_guard lock(stateMutex_);
      // The page count is rounded up from the lines this entry added, with at least one.
      chapterPages_[i] = std::max(1, (book_.lineCounter - before + l - 1) / l);
      fetchedAddresses_.insert(address);
    }
    ++fetchedCount;
  }
  EndRun();
}

std::shared_ptr<TDownloadThread> CreateDownloadThread(ebook& book, TDownloadThread::Options options) {
  // Any blog entries select the blog thread; otherwise the fetching thread is used.
  if (!options.blogEntries.isEmpty()) return std::make_shared<TMsnDownloadThread>(book, std::move(options));
  return std::make_shared<TDownloadThread>(book, std::move(options));
}

}  // namespace pelko
