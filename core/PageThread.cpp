#include "core/PageThread.h"

#include <QFileInfo>
#include <QUrl>

#include <map>
#include <tuple>

#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/HugePages.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/Paragraphs.h"
#include "core/BookOpener.h"
#include "core/formats/Importers.h"

namespace pelko {

namespace {

int Lpp(const ebook& book) { return std::max(1, book.linesPerPage.load()); }

class ListFeeder : public ParagraphFeeder {
 public:
  explicit ListFeeder(QStringList paragraphs) : paragraphs_(std::move(paragraphs)) {}
  bool Next(QString& paragraph) override {
    if (next_ >= paragraphs_.size()) return false;
    paragraph = paragraphs_[next_++];
    return true;
  }

 private:
  QStringList paragraphs_;
  qsizetype next_ = 0;
};

// Owns its stream, so that a restarted run can go on reading it.  Once the
// file was read to its end the book learns how it is written, so that its
// text can be written back in the same form.
class StreamFeeder : public ParagraphFeeder {
 public:
  StreamFeeder(ebook& book, std::unique_ptr<TLineStream> stream) : book_(book), stream_(std::move(stream)) {}
  bool Next(QString& paragraph) override {
    if (stream_->ReadLine(paragraph)) return true;
    book_.codePage = stream_->CodePage();
    book_.textSource = stream_->Form();
    return false;
  }

 private:
  ebook& book_;
  std::unique_ptr<TLineStream> stream_;
};

// Lays out a downloaded book's front: the header lines on the first page,
// then a contents page listing the chapter titles, and lets the download
// thread go on once those pages are full.
class DownloadFeeder : public ParagraphFeeder {
 public:
  DownloadFeeder(ebook& book, DownloadSource& source, QString heading)
      : book_(book), source_(source), headers_(source.HeaderLines()), titles_(source.ChapterTitles()),
        heading_(std::move(heading)) {}

  bool Next(QString& paragraph) override {
    const int l = Lpp(book_);
    for (;;) {
      switch (state_) {
        case 0:
          if (book_.lineCounter < l && header_ < headers_.size()) {
            paragraph = headers_[header_++];
            return true;
          }
          state_ = 1;
          break;
        case 1:
          if (book_.lineCounter < l) {
            paragraph.clear();
            return true;
          }
          if (titles_.isEmpty()) return Finish();
          state_ = 2;
          break;
        case 2:
          paragraph = QStringLiteral("    ") + QString(heading_).replace(QLatin1String("%d"), QString::number(titles_.size()));
          state_ = 3;
          return true;
        case 3:
          paragraph.clear();
          state_ = 4;
          return true;
        case 4:
          if (title_ < titles_.size()) {
            paragraph = titles_[title_++].trimmed();
            return true;
          }
          state_ = 5;
          break;
        case 5:
          if (book_.lineCounter % l != 0) {
            paragraph.clear();
            return true;
          }
          return Finish();
        default: return false;
      }
    }
  }

 private:
  bool Finish() {
    state_ = 6;
    source_.Resume();
    return false;
  }

  ebook& book_;
  DownloadSource& source_;
  QStringList headers_, titles_;
  QString heading_;
  int state_ = 0;
  qsizetype header_ = 0, title_ = 0;
};

bool NamesPictureByExtension(const QString& address) {
  const QString path = QUrl(address).path();
  return IsPictureExt(LowerExtension(path.isEmpty() ? address : path));
}

// Re-paragraphs each file of a list source on its own, so that no file's
// lines are joined across the separator.
QStringList ReparagraphFiles(const QStringList& paragraphs) {
  QStringList out, file;
  for (const QString& p : paragraphs) {
    if (p == kFileSeparator) {
      out += Reparagraph(file);
      out.append(p);
      file.clear();
    } else {
      file.append(p);
    }
  }
  out += Reparagraph(file);
  return out;
}

// Pads the book's last item, when it is text, to a whole page.
void PadLast(ebook& book) { book.PadLastTextItem(); }

// Collects broken lines and hands them to the text item a page at a time:
// one lock and one counter update per batch instead of per line.  The line
// counter only grows once the lines are in the item, so the reader never
// sees a page whose lines are missing.
class LineSink {
 public:
  LineSink(ebook& book, int batch) : book_(book), batch_(std::max(1, batch)) {}
  ~LineSink() { Flush(); }
  void Target(TSegment* item) {
    if (item != item_) Flush();
    item_ = item;
  }
  void Add(QStringView line, bool first) {
    lines_.append(line);
    flags_.append(first ? 1 : 0);
    if (lines_.size() >= batch_) Flush();
  }
  // Breaks one paragraph into the target item; false when terminated midway
  // (the rest of the paragraph then stays one line, as it always did).
  void Break(const QString& paragraph, const std::atomic<bool>& terminated) {
    qsizetype at = 0;
    for (;;) {
      const QStringView rest = QStringView(paragraph).mid(at);
      bool cut = false;
      const qsizetype len = terminated ? rest.size() : NextLine(book_, rest, cut);
      if (!cut) {
        Add(rest, at == 0);
        return;
      }
      Add(rest.left(len), at == 0);
      at += len;
    }
  }
  void Flush() {
    if (lines_.isEmpty() || !item_) return;
    {
      auto locked = item_->Lock();
      // The first batch becomes the item's store as it is; later ones are
      // copied in one piece each.
      if (locked->strings.isEmpty()) locked->strings = std::move(lines_);
      else locked->strings.append(lines_);
      const void* objects = locked->objects.constData();
      locked->objects.append(flags_);
      PreferHugePagesAfterGrowth(locked->objects, objects);
    }
    book_.lineCounter += int(flags_.size());
    lines_.resize(0);  // keeps the batch's buffers for the next page
    flags_.resize(0);
  }

 private:
  ebook& book_;
  const qsizetype batch_;
  TSegment* item_ = nullptr;
  LineStore lines_;
  QVector<qintptr> flags_;
};

}  // namespace

TPageThread::TPageThread(ebook& book, Options options) : book_(book), options_(std::move(options)) {}

TPageThread::~TPageThread() {
  Terminate();
  Wait();
}

void TPageThread::Start() {
  book_.paginating = true;
  thread_ = std::thread([this] { Run(); });
}

void TPageThread::Wait() {
  if (thread_.joinable()) thread_.join();
}

QString TPageThread::Tr(const char* key) const {
  const QString k = QString::fromUtf8(key);
  return options_.translate ? options_.translate(k) : k;
}

void TPageThread::Run() {
  book_.charsPerLineGuess = 1;
  if (!book_.lineBreaker) UseMeasuredLineBreaks(book_);
  bool ok = true;
  try {
    if (options_.loadNew) {
      ok = LoadNew();
    } else {
      if (options_.feeder) {
        active_ = options_.feeder;
        restartable_ = true;
      }
      Relayout();
      if (options_.feeder && !terminated_) FillText(*options_.feeder, true);
    }
  } catch (...) {
    // Errors stay on this thread: the run simply failed.
    ok = false;
  }
  if (!ok) succeeded = false;
  if (ok && !book_.stored && !terminated_) book_.complete = true;
  if (ok && options_.storedPage && !restart_) {
    const int page = options_.storedPage(book_.path);
    if (page > 0) book_.currentPage = page;
  }
  ReleaseMeasuring(book_);
  epubParsed = true;
  book_.paginating = false;
  finished_ = true;
  if (onFinished) onFinished();
}

bool TPageThread::LoadNew() {
  book_.contentsPages = 0;
  const QString& path = options_.path;
  std::shared_ptr<ParagraphFeeder> feeder;
  ListSource list;
  bool listSource = false, filledByImporter = false;

  if (path == QLatin1String("http")) {
    if (!options_.download) return false;
    const QString title = CleanFileName(options_.download->Title());
    book_.title = title;
    QString folder = options_.bookFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    book_.path = folder + title + QStringLiteral(".plk");
    book_.stored = true;
    if (options_.bookKey) {
      book_.sourceUrl = options_.bookKey(QStringLiteral("URL"));
      book_.downloadDate = options_.bookKey(QStringLiteral("DownDate"));
    }
    feeder = std::make_shared<DownloadFeeder>(book_, *options_.download, Tr("目录[共%d章]"));
  } else {
    if (options_.recordRecent) options_.recordRecent(path);
    book_.path = path;
    book_.title = QFileInfo(path).completeBaseName();
    QString error;
    const FormatHandler& format = book_.isEpub ? FormatByExtension(QStringLiteral(".epub")) : FormatOfFile(path);
    if (options_.listSource) {
      list = *options_.listSource;
      listSource = true;
    } else if (options_.feeder) {
      // The caller's own source.
    } else if (format.kind == FormatKind::Importer) {
      if (!format.import || !format.import(book_, path, terminated_, [this] { epubParsed = true; }, error)) {
        // Nothing half-imported stays in the book.
        book_.statusMessages.Add(QStringLiteral("format error"));
        if (!error.isEmpty() && error != QLatin1String("format error")) book_.statusMessages.Add(error);
        book_.TakeItems();
        return false;
      }
      filledByImporter = true;
    } else if (format.kind == FormatKind::List) {
      if (!format.readList || !format.readList(path, list, error)) {
        if (!error.isEmpty()) book_.statusMessages.Add(error);
        return false;
      }
      listSource = true;
    } else if (format.kind == FormatKind::Text) {
      auto stream = std::make_unique<TLineStream>(path, true);
      if (!stream->IsOpen()) return false;
      feeder = std::make_shared<StreamFeeder>(book_, std::move(stream));
      active_ = feeder;
    } else {
      return false;  // saved books and documents with viewers of their own
    }
    for (const QString& m : list.messages) book_.statusMessages.Add(m);
    if (listSource && !list.title.isEmpty()) book_.title = list.title;
    if (options_.setBookKey) options_.setBookKey(QStringLiteral("BookName"), book_.title);
    book_.saveName = book_.title + LowerExtension(path);
  }

  if (filledByImporter) return true;
  if (listSource && !list.pictures.empty()) {
    FillAlbum(list);
    return true;
  }
  if (listSource) {
    feeder = std::make_shared<ListFeeder>(ReparagraphFiles(list.paragraphs));
    active_ = feeder;
  } else if (!feeder) {
    active_ = feeder = options_.feeder;
  }
  if (active_) restartable_ = true;
  FillText(*feeder);
  return true;
}

void TPageThread::FillAlbum(const ListSource& source) {
  book_.singlePage = true;
  const int l = Lpp(book_);
  int pages = 0;
  for (const ImportedPicture& p : source.pictures) {
    if (terminated_) break;
    auto pic = std::make_shared<TMyPic>();
    if (!pic->picture.loadFromData(p.bytes)) continue;
    pic->encoded = p.bytes;
    pic->format = p.format;
    book_.AppendItem(std::move(pic));
    book_.lineCounter += l;
    book_.pageCount = ++pages;
  }
  if (pages == 0) {
    auto item = std::make_shared<TSegment>();
    item->AddObject(QString(), 1);
    book_.AppendItem(item);
    book_.lineCounter += 1;
    book_.pageCount = 1;
  }
}

void TPageThread::FillText(ParagraphFeeder& feeder, bool continuing) {
  const int l = Lpp(book_);
  // A download's front pages follow the line counter line by line.
  LineSink sink(book_, options_.download ? 1 : l);
  // Going on after a re-layout: the text continues the last item.
  std::shared_ptr<TSegment> current = continuing ? book_.LastTextItem() : nullptr;
  auto ensureItem = [&] {
    if (!current) {
      current = std::make_shared<TSegment>();
      book_.AppendItem(current);
    }
    sink.Target(current.get());
    return current.get();
  };
  auto padCurrent = [&] {
    sink.Flush();
    if (!current) return;
    auto locked = current->Lock();
    while (locked->strings.size() % l) {
      locked->strings.append(QString());
      locked->objects.append(1);
      ++book_.lineCounter;
    }
  };

  book_.stopPictureDownloads = false;
  const auto namesPicture = options_.namesPicture ? options_.namesPicture : NamesPictureByExtension;
  bool afterPicture = false, linesTaken = false;
  QString paragraph;
  while (!terminated_ && feeder.Next(paragraph)) {
    if (paragraph == kFileSeparator) {
      linesTaken = true;
      padCurrent();
      continue;
    }
    paragraph.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (options_.fetchPicture && !book_.stopPictureDownloads) {
      const QString address = paragraph.trimmed();
      if ((address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) &&
          namesPicture(address)) {
        book_.SetStatusText(QStringLiteral("downloading ") + address);
        const QImage picture = options_.fetchPicture(address);
        book_.SetStatusText(QString());
        if (!picture.isNull()) {
          linesTaken = true;
          padCurrent();
          sink.Target(nullptr);
          auto pic = std::make_shared<TMyPic>();
          pic->picture = picture;
          book_.AppendItem(std::move(pic));
          book_.lineCounter += l;
          current.reset();  // the next text opens a new item
          afterPicture = true;
          continue;
        }
      }
    }
    if (afterPicture) {
      if (IsBlank(paragraph)) {
        linesTaken = true;
        continue;
      }
      afterPicture = false;
    }
    ensureItem();
    sink.Break(paragraph, terminated_);
  }
  sink.Flush();
  // Lines that became pictures or were dropped are not the source's text.
  if (linesTaken) book_.textSource.reshaped = true;
  book_.SetStatusText(QString());
  if (terminated_ && !restart_) book_.statusMessages.Add(Tr("分页线程被终止"));
  if (book_.ItemCount() == 0 || (current && current->Count() == 0)) {
    ensureItem()->AddObject(QString(), 1);
    ++book_.lineCounter;
  }
  if (!terminated_) book_.pageCount = (std::max(1, book_.lineCounter.load()) - 1) / l + 1;
}

// ---- re-layout ----------------------------------------------------------------------

void TPageThread::Relayout() {
  const int oldPageCount = book_.pageCount;
  const int oldContentsPages = book_.contentsPages;
  const auto oldContents = book_.contents;
  std::vector<std::shared_ptr<TPageItem>> old = book_.TakeItems();
  book_.pageCount = 0;

  const bool withContents = !book_.contents.isEmpty() && book_.contentsPages > 0 && !old.empty() &&
                            !old.front()->IsPicture();
  if (withContents && book_.isEpub) {
    RelayoutImportedContents(old);
  } else if (!withContents || !RelayoutWithContents(old)) {
    const int l = Lpp(book_);
    int pages = 0;
    for (const auto& item : old) {
      if (terminated_) break;
      if (item->IsPicture()) {
        PadLast(book_);
        book_.AppendItem(item);
        book_.lineCounter += l;
        ++pages;
        continue;
      }
      auto& text = static_cast<TSegment&>(*item);
      QStringList paragraphs = JoinParagraphs(text, 0, text.Count() - 1);
      // The text that a source read on continues keeps its blank lines.
      if (!(options_.feeder && item == old.back())) DropTrailingEmpty(paragraphs);
      if (paragraphs.isEmpty()) paragraphs.append(QString());
      PadLast(book_);
      auto fresh = std::make_shared<TSegment>();
      book_.AppendItem(fresh);
      {
        LineSink sink(book_, l);
        sink.Target(fresh.get());
        for (const QString& p : paragraphs) {
          if (terminated_) break;
          sink.Break(p, terminated_);
        }
      }
      pages += book_.ItemPages(*fresh);
    }
    if (!terminated_) book_.pageCount = pages;
  }

  if (terminated_) {
    // Put the book back exactly as it was.
    book_.PutItems(std::move(old));
    book_.pageCount = oldPageCount;
    book_.contentsPages = oldContentsPages;
    book_.contents = oldContents;
    if (options_.previousGeometry) {
      options_.previousGeometry->ApplyTo(book_);
    } else {
      book_.linesPerPage = book_.previousLinesPerPage;
      book_.lineCounter = oldPageCount * Lpp(book_);
    }
    if (!restart_) book_.statusMessages.Add(Tr("分页线程被终止"));
  }
}

// With a generated contents the title page, the contents pages and every
// chapter are laid out again, and each contents entry learns its new number
// of pages.  False when the book does not have the expected shape.
bool TPageThread::RelayoutWithContents(std::vector<std::shared_ptr<TPageItem>>& old) {
  const int l = Lpp(book_);
  const int oldL = std::max(1, options_.previousGeometry ? options_.previousGeometry->linesPerPage
                                                         : book_.previousLinesPerPage);
  auto first = std::static_pointer_cast<TSegment>(old.front());
  const int oldContentsPages = book_.contentsPages;
  auto appendParagraphs = [&](TSegment& from, int a, int b) {
    if (b < a) return;
    QStringList paragraphs = JoinParagraphs(from, a, b);
    DropTrailingEmpty(paragraphs);
    for (const QString& p : paragraphs) {
      if (terminated_) return;
      book_.AppendParagraph(p);
    }
  };
  auto padToPage = [&] {
    if (!book_.LastTextItem()) {
      auto item = std::make_shared<TSegment>();
      book_.AppendItem(item);
    }
    PadLast(book_);
  };

  // The title page.
  appendParagraphs(*first, 0, std::min(oldL, first->Count()) - 1);
  padToPage();

  if (book_.webChapterCount < 0) {
    // A download mode whose items are kept as they are.
    if (first->Count() > oldL) {
      auto rest = std::make_shared<TSegment>();
      {
        auto src = first->Lock();
        auto dst = rest->Lock();
        dst->strings = src->strings.mid(oldL);
        dst->objects = src->objects.mid(oldL);
        dst->objects[0] = 1;
      }
      book_.AppendItem(rest);
      book_.lineCounter += book_.ItemPages(*rest) * l;
    }
    for (size_t i = 1; i < old.size(); ++i) {
      PadLast(book_);
      book_.AppendItem(old[i]);
      book_.lineCounter += book_.ItemPages(*old[i]) * l;
    }
    book_.pageCount = book_.TotalPages();
    return true;
  }

  // The contents pages.
  book_.AppendParagraph(QString());
  book_.AppendParagraph(first->Get(oldL + 1));
  book_.AppendParagraph(QString());
  auto entries = book_.contents;
  for (const auto& entry : entries) {
    const qsizetype bar = entry.first.indexOf(QLatin1String("<|>"));
    book_.AppendParagraph(bar >= 0 ? entry.first.left(bar) : entry.first);
  }
  padToPage();
  book_.contentsPages = std::max(0, book_.lineCounter / l - 1);

  // The chapters, each as many old pages as its entry says.
  size_t readItem = 0;
  int readLine = oldL * (oldContentsPages + 1);
  bool outOfItems = false;
  for (auto& entry : entries) {
    const int before = book_.lineCounter;
    int pages = entry.second;
    while (pages > 0 && !terminated_ && !outOfItems) {
      auto text = std::dynamic_pointer_cast<TSegment>(old[readItem]);
      const int remaining = text ? text->Count() - readLine : 0;
      if (remaining > 0) {
        const int take = std::min(pages * oldL, remaining);
        appendParagraphs(*text, readLine, readLine + take - 1);
        padToPage();
        readLine += take;
        // A partial page counts as a whole one, so that stored counts that do
        // not match the items still come to an end.
        pages -= (take + oldL - 1) / oldL;
        continue;
      }
      if (++readItem >= old.size()) {
        outOfItems = true;
        break;
      }
      readLine = 0;
      if (old[readItem]->IsPicture()) {
        PadLast(book_);
        book_.AppendItem(old[readItem]);
        book_.lineCounter += l;
        --pages;
      }
    }
    entry.second = outOfItems && book_.lineCounter == before ? 0 : (book_.lineCounter - before) / l;
  }

  // Whatever the contents did not cover is kept as well.
  if (!terminated_ && !outOfItems) {
    for (;;) {
      auto text = std::dynamic_pointer_cast<TSegment>(old[readItem]);
      if (text && readLine < text->Count()) {
        appendParagraphs(*text, readLine, text->Count() - 1);
        readLine = text->Count();
      }
      if (terminated_ || ++readItem >= old.size()) break;
      readLine = 0;
      if (old[readItem]->IsPicture()) {
        PadLast(book_);
        book_.AppendItem(old[readItem]);
        book_.lineCounter += l;
      }
    }
  }
  if (!terminated_) {
    book_.contents = entries;
    book_.pageCount = book_.TotalPages();
  }
  return true;
}

// A book imported with contents of its own (EPUB, DOCX) has no title page:
// its contents pages come first, and each entry holds the page its chapter
// starts on, which may be in the middle of a page.  The contents and every
// item are broken again; a chapter keeps its start at the first paragraph
// that begins on its old page, on a fresh page when it began one before, and
// its entry learns the new page.
void TPageThread::RelayoutImportedContents(const std::vector<std::shared_ptr<TPageItem>>& old) {
  const int l = Lpp(book_);
  const int oldL = std::max(1, options_.previousGeometry ? options_.previousGeometry->linesPerPage
                                                         : book_.previousLinesPerPage);
  const int frontLines = book_.contentsPages * oldL;
  auto entries = book_.contents;
  std::map<int, std::vector<int>> startingOn;  // old page -> entries
  for (int i = 0; i < entries.size(); ++i)
    if (entries[i].second > 0) startingOn[entries[i].second].push_back(i);
  std::vector<bool> placed(entries.size(), false);
  auto place = [&](int oldPage) {
    const auto it = startingOn.find(oldPage);
    if (it == startingOn.end()) return;
    for (int i : it->second) {
      entries[i].second = book_.lineCounter / l;
      placed[i] = true;
    }
  };
  auto append = [&](TSegment& from, int a, int b) {
    QStringList paragraphs = JoinParagraphs(from, a, b);
    DropTrailingEmpty(paragraphs);
    for (const QString& p : paragraphs) {
      if (terminated_) return;
      book_.AppendParagraph(p);
    }
  };

  int contentsPages = 0;
  int oldPage = 0;  // the first page of the old item
  for (size_t n = 0; n < old.size() && !terminated_; ++n) {
    const auto& item = old[n];
    PadLast(book_);
    if (item->IsPicture()) {
      place(oldPage);
      book_.AppendItem(item);
      book_.lineCounter += l;
      ++oldPage;
      continue;
    }
    auto& text = static_cast<TSegment&>(*item);
    book_.AppendItem(std::make_shared<TSegment>());
    const int count = text.Count();
    int from = 0;
    if (n == 0) {
      append(text, 0, std::min(frontLines, count) - 1);
      PadLast(book_);
      contentsPages = book_.lineCounter / l;
      from = frontLines;
    }
    // Where the chapters of this item begin: (line, old page, on a page of its own).
    std::vector<std::tuple<int, int, bool>> cuts;
    {
      auto lines = text.Lock();
      const int pages = std::max(1, (count + oldL - 1) / oldL);
      for (auto it = startingOn.lower_bound(oldPage); it != startingOn.end() && it->first < oldPage + pages; ++it) {
        int line = (it->first - oldPage) * oldL;
        if (line < from) continue;
        const int pageStart = line;
        while (line < count && !(line < lines->objects.size() && lines->objects[line])) ++line;
        // A chapter began a page of its own when the lines before it were padding.
        const bool ownPage = line == pageStart && line > 0 && lines->strings[line - 1].isEmpty();
        cuts.emplace_back(line, it->first, ownPage);
      }
    }
    for (const auto& [line, page, aligned] : cuts) {
      append(text, from, line - 1);
      if (aligned) PadLast(book_);
      place(page);
      from = std::max(from, line);
    }
    append(text, from, count - 1);
    if (book_.LastTextItem()->Count() == 0) book_.AppendParagraph(QString());
    oldPage += std::max(1, (count + oldL - 1) / oldL);
  }
  if (terminated_) return;
  PadLast(book_);
  // An entry whose page the old layout did not have finds no chapter.
  for (int i = 0; i < entries.size(); ++i)
    if (!placed[i]) entries[i].second = 0;
  book_.contents = entries;
  book_.contentsPages = contentsPages;
  book_.pageCount = book_.TotalPages();
}

bool PaginateNow(ebook& book, TPageThread::Options options) {
  TPageThread thread(book, std::move(options));
  thread.Start();
  thread.Wait();
  return thread.succeeded;
}

}  // namespace pelko
