#include "core/PageThread.h"

#include <QFileInfo>

#include <memory>
#include <optional>

#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/LineStream.h"
#include "core/formats/Importers.h"

namespace pelko {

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

void TPageThread::Run() {
  book_.charsPerLineGuess = 1;
  try {
    if (options_.loadNew) LoadNew();
  } catch (...) {
    succeeded = false;
  }
  if (!book_.stored && !terminated_) book_.complete = true;
  book_.paginating = false;
  epubParsed = true;
  finished_ = true;
  if (onFinished) onFinished();
}

void TPageThread::LoadNew() {
  book_.contentsPages = 0;
  const QFileInfo info(options_.path);
  book_.path = options_.path;
  book_.title = info.completeBaseName();
  // Archives deliver a list of paragraphs or the pictures of an album.
  const BookRoute route = RouteForPath(options_.path);
  std::optional<ListSource> list;
  if (route == BookRoute::Zip || route == BookRoute::Rar) {
    ListSource source;
    QString error;
    const bool ok = route == BookRoute::Zip ? ReadZipBook(options_.path, source, error)
                                            : ReadRarBook(options_.path, source, error);
    if (!ok) {
      source = ListSource();
      source.paragraphs << (route == BookRoute::Zip ? QStringLiteral("zip 文件错误!") : QStringLiteral("rar 文件错误！"));
    } else if (!source.title.isEmpty()) {
      book_.title = source.title;
    }
    if (!source.pictures.empty()) {
      book_.singlePage = true;
      const int l = std::max(1, book_.linesPerPage.load());
      for (const ImportedPicture& p : source.pictures) {
        if (terminated_) break;
        auto pic = std::make_shared<TMyPic>();
        pic->picture.loadFromData(p.bytes);
        pic->encoded = p.bytes;
        pic->format = p.format;
        book_.AppendItem(std::move(pic));
        book_.lineCounter += l;
        ++book_.pageCount;
      }
      return;
    }
    list = std::move(source);
  }
  std::unique_ptr<TLineStream> stream;
  if (!list) {
    stream = std::make_unique<TLineStream>(options_.path, true);
    if (!stream->IsOpen()) {
      succeeded = false;
      return;
    }
  }
  qsizetype next = 0;
  auto item = std::make_shared<TSegment>();
  book_.AppendItem(item);
  QString paragraph, line, rest;
  auto read = [&](QString& out) {
    if (stream) return stream->ReadLine(out);
    while (next < list->paragraphs.size()) {
      out = list->paragraphs[next++];
      if (out != QLatin1String("<pelko_file_separator/>")) return true;
      // Each file of an archive starts on a new page.
      const int l = std::max(1, book_.linesPerPage.load());
      while (item->Count() % l) {
        item->AddObject(QString(), 1);
        ++book_.lineCounter;
      }
    }
    return false;
  };
  while (!terminated_ && read(paragraph)) {
    paragraph.replace(QLatin1Char('\r'), QLatin1Char(' '));
    bool first = true;
    while (!terminated_ && book_.lineBreaker && book_.lineBreaker(paragraph, line, rest)) {
      item->AddObject(line, first ? 1 : 0);
      ++book_.lineCounter;
      first = false;
      paragraph = rest;
    }
    item->AddObject(paragraph, first ? 1 : 0);
    ++book_.lineCounter;
  }
  if (item->Count() == 0) item->AddObject(QString(), 1);
  if (!terminated_) {
    const int l = std::max(1, book_.linesPerPage.load());
    book_.pageCount = (std::max(1, book_.lineCounter.load()) - 1) / l + 1;
  }
}

}  // namespace pelko
