#include "core/PageThread.h"

#include <QFileInfo>

#include "core/Ebook.h"
#include "core/LineStream.h"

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
  TLineStream stream(options_.path, true);
  if (!stream.IsOpen()) {
    succeeded = false;
    return;
  }
  auto item = std::make_shared<TSegment>();
  book_.AppendItem(item);
  QString paragraph, line, rest;
  while (!terminated_ && stream.ReadLine(paragraph)) {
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
