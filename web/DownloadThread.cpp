#include "web/DownloadThread.h"

#include "core/Contents.h"
#include "core/Ebook.h"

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
  for (qsizetype i = lines.size() - 1; i > 0; --i)
    if (Blank(lines[i]) && Blank(lines[i - 1])) lines.removeAt(i);
  while (!lines.isEmpty() && Blank(lines.last())) lines.removeLast();
  return lines;
}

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
  while (a >= std::max<qsizetype>(t, 1) && b >= 1 && lines[a] == previous[b]) {
    repeated[a] = true;
    --a, --b;
  }
  if (a < lines.size() - 1)
    while (a >= 1 && Blank(lines[a])) repeated[a--] = true;
  return repeated;
}

TDownloadThread::TDownloadThread(ebook& book, Options options) : book_(book), options_(std::move(options)) {
  chapterCount = int(options_.chapters.size());
  options_.startIndex = std::clamp(options_.startIndex, 0, int(options_.chapters.size()));
  chapterPages_.fill(0, options_.chapters.size());
  // An update keeps the page counts of the chapters the book already has.
  if (options_.startIndex > 0) {
    contentsPages_ = book_.contentsPages;
    for (int i = 0; i < options_.startIndex && i < book_.contents.size(); ++i) chapterPages_[i] = book_.contents[i].second;
    fetchedAddresses_ = book_.fetchedChapters;
  }
  if (!options_.fetch)
    options_.fetch = [](const QString& address, const QString& referer, const ProgressCallback& progress) {
      return FetchDecodedPage(address, referer, /*allowLocalFile=*/false, progress);
    };
}

TDownloadThread::~TDownloadThread() { Stop(); }

QStringList TDownloadThread::ChapterTitles() const {
  QStringList titles;
  for (const QString& line : options_.chapters) titles.append(SplitChapterLine(line).first);
  return titles;
}

QString TDownloadThread::Tr(const char* key) const {
  return options_.translate ? options_.translate(key) : QString::fromUtf8(key);
}

void TDownloadThread::Resume() {
  std::lock_guard lock(joinMutex_);
  if (started_ || finished_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

void TDownloadThread::Stop() {
  abort_ = true;
  Wait();
}

void TDownloadThread::Wait() {
  std::lock_guard lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
  if (started_ && !finished_) {
    finished_ = true;
    Finish();
  }
}

void TDownloadThread::Run() {
  const int l = std::max(1, book_.linesPerPage.load());
  if (options_.startIndex == 0) {
    std::lock_guard lock(stateMutex_);
    contentsPages_ = std::max(0, book_.lineCounter / l - 1);
  }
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
    for (int attempt = 0; attempt < std::max(1, options_.attempts) && !abort_; ++attempt) {
      page = options_.fetch(address, options_.startAddress, keepGoing);
      if (page && !page->text.isEmpty()) break;
      page.reset();
    }
    if (abort_) break;
    if (!page) {
      ++failedCount;
      continue;
    }
    ChapterOutput out;
    QString chapterTitle = title;
    ctx.visited.clear();
    ctx.followDepth = 0;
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
    const QList<bool> repeated =
        i > options_.startIndex ? RepeatedLines(lines, previous) : QList<bool>(lines.size(), false);
    previous = lines;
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
  currentIndex = int(options_.chapters.size());
  if (options_.progress && !abort_) options_.progress(chapterCount, chapterCount);
  ended_ = true;
  if (options_.onFinished) options_.onFinished();
}

bool TDownloadThread::AddChapter(int index, const QString& title, const QStringList& lines,
                                 const QList<bool>& repeated, const QStringList& pictures) {
  try {
    const int l = std::max(1, book_.linesPerPage.load());
    const int before = book_.lineCounter;
    int arrived = 0;
    for (const QString& address : pictures)
      if (book_.AppendPictureFromAddress(address, title)) ++arrived;
    qsizetype textLength = 0;
    for (const QString& s : lines) textLength += s.trimmed().size();
    if (arrived == 0 || textLength > 100) {
      // A picture chapter keeps its pictures only; anything else its text.
      QStringList text = lines;
      QList<bool> skip = repeated;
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
      if (appended == 0) book_.AppendParagraph(text.first());
      book_.PadToPage();
    }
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
  QList<QPair<QString, int>> contents;
  QStringList addresses;
  int fetched = 0;
  for (int i = 0; i < options_.chapters.size(); ++i) {
    auto [title, address] = SplitChapterLine(options_.chapters[i]);
    contents.append({title, chapterPages_[i]});
    addresses.append(address);
    if (chapterPages_[i] != 0) ++fetched;
  }
  book_.contents = contents;
  book_.chapterAddresses = addresses;
  book_.contentsPages = contentsPages_;
  book_.hasContents = contentsPages_ > 0;
  book_.webChapterCount = fetched;
  const int l = std::max(1, book_.linesPerPage.load());
  book_.pageCount = book_.lineCounter / l;
  if (!book_.fetchedChapters.isEmpty()) book_.fetchedChapters.unite(fetchedAddresses_);
  // Chapters that never arrived leave the contents.
  DropEmptyChapters(book_, [this](const QString& s) { return Tr(s.toUtf8().constData()); });
  book_.paginating = false;
}

}  // namespace pelko
