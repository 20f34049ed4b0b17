#pragma once
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace pelko {

class ebook;

// Breaks a source into display lines on a worker thread and appends them to
// the book while the UI thread shows the pages that already exist.
class TPageThread {
 public:
  struct Options {
    bool loadNew = true;
    bool reformat = true;
    QString path;
  };

  TPageThread(ebook& book, Options options);
  ~TPageThread();  // terminates and joins
  TPageThread(const TPageThread&) = delete;
  TPageThread& operator=(const TPageThread&) = delete;

  void Start();
  void Terminate() { terminated_ = true; }
  void Wait();
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }

  std::atomic<bool> succeeded{true};
  std::atomic<bool> epubParsed{false};
  // Called on the worker thread when the run ends (the UI posts a repaint).
  std::function<void()> onFinished;

 private:
  void Run();
  void LoadNew();

  ebook& book_;
  Options options_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace pelko
