/*
 * Runs a worker thread that hands each timed lyric line to the sink once the line is due. Start,
 * Pause, Seek and Stop set a shared command under one mutex and wake the thread. Run reads that
 * command on every turn of its loop. It keeps a start time, so the track time is now minus start.
 * It calls the sink with the lock released.
 */
#include "view/LyricsClock.h"

#include <algorithm>
#include <chrono>

namespace pelko {

LyricsClock::LyricsClock(Sink sink, Now now) : sink_(std::move(sink)), now_(std::move(now)) {
  // When no clock is given, the steady clock is used, so changes to the wall clock do not move
  // lyric times.
  if (!now_)
    now_ = [] {
      return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
    };
}

LyricsClock::~LyricsClock() { Stop(); }

void LyricsClock::Start(std::vector<LyricLine> lines) {
  // Stop joins any previous thread first, so only one Run reads lines_; the new lines replace the
  // old ones only after that.
  Stop();
  // Run's lower_bound and its in-order walk need the lines sorted by time; stable_sort keeps equal
  // times in their given order.
  std::stable_sort(lines.begin(), lines.end(), [](const LyricLine& a, const LyricLine& b) { return a.ms < b.ms; });
  {
    std::lock_guard lock(mutex_);
    lines_ = std::move(lines);
    command_ = Command::Run;
  }
  thread_ = std::thread([this] { Run(); });
}

void LyricsClock::Pause() {
  std::lock_guard lock(mutex_);
  // A stopped clock stays stopped: Pause and Seek only change the command of a running one.
  if (command_ == Command::Stop) return;
  command_ = Command::Pause;
  wake_.notify_all();
}

void LyricsClock::Seek(qint64 ms) {
  std::lock_guard lock(mutex_);
  if (command_ == Command::Stop) return;
  command_ = Command::Seek;
  // Negative positions count as 0.
  seekMs_ = std::max<qint64>(0, ms);
  wake_.notify_all();
}

void LyricsClock::Stop() {
  {
    std::lock_guard lock(mutex_);
    command_ = Command::Stop;
    wake_.notify_all();
  }
  // The join is skipped when Stop runs on the clock's own thread (a sink that stops the clock), as
  // a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool LyricsClock::Running() const {
  std::lock_guard lock(mutex_);
  return command_ != Command::Stop;
}

void LyricsClock::Run() {
  std::unique_lock lock(mutex_);
  size_t index = 0;
  // Line times count from the moment the thread begins, which is time 0 of the track.
  qint64 start = now_();
  for (;;) {
    switch (command_) {
      case Command::Stop: return;
      case Command::Pause:
        wake_.wait(lock, [this] { return command_ != Command::Pause; });
        continue;
      case Command::Seek: {
        // Example: lines at 0, 5000 and 9000 ms and a seek to 6000 give index 2, the first line
        // not earlier than 6000. Start becomes now minus 6000, so the 9000 line is due 3000 ms
        // later. A line exactly at the seek time is shown again.
        const qint64 at = seekMs_;
        index = size_t(std::lower_bound(lines_.begin(), lines_.end(), at,
                                        [](const LyricLine& l, qint64 t) { return l.ms < t; }) -
                       lines_.begin());
        start = now_() - at;
        command_ = Command::Run;
        continue;
      }
      case Command::Run: break;
    }
    if (index >= lines_.size()) {
      // Past the last line: a seek back may still want the clock.
      wake_.wait(lock, [this] { return command_ != Command::Run; });
      continue;
    }
    // wait is the time until the next line is due; waits are capped at one second and cut short by
    // any command.
    const qint64 wait = lines_[index].ms - (now_() - start);
    if (wait > 0) {
      wake_.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(wait, 1000)));
      continue;  // commands first; then the time is checked again
    }
    // The line is copied and the lock released around the sink, so a sink that calls Pause, Seek
    // or Stop does not block on mutex_.
    const LyricLine line = lines_[index++];
    lock.unlock();
    sink_(line.text, line.ms);
    lock.lock();
  }
}

}  // namespace pelko
