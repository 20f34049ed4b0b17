#pragma once
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "view/Lyrics.h"

namespace pelko {

// Shows timed lyric lines in step with a playing track, on a thread of its
// own.  Each line due is handed to the sink as an owned string from the
// clock's thread; the sink must not wait for the UI thread (post it, see
// PostToUi), so that stopping the clock from the UI thread never waits on
// a thread that waits on the UI.
class LyricsClock {
 public:
  using Sink = std::function<void(const QString& line, qint64 ms)>;
  using Now = std::function<qint64()>;  // a monotonic clock in ms

  explicit LyricsClock(Sink sink, Now now = {});
  ~LyricsClock();
  LyricsClock(const LyricsClock&) = delete;
  LyricsClock& operator=(const LyricsClock&) = delete;

  // Starts over with these lines from time 0 (stops a running clock first).
  void Start(std::vector<LyricLine> lines);
  // Holds the lines until Seek.
  void Pause();
  // Continues from the track position `ms` (after a pause or a seek).
  void Seek(qint64 ms);
  // Ends the thread and waits for it.
  void Stop();
  bool Running() const;

 private:
  enum class Command { Run, Seek, Pause, Stop };
  void Run();

  Sink sink_;
  Now now_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Command command_ = Command::Stop;
  qint64 seekMs_ = 0;
  std::vector<LyricLine> lines_;
  std::thread thread_;
};

}  // namespace pelko
