#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "view/Lyrics.h"
#include "view/LyricsClock.h"

namespace pelko {

class VlcPlayer;

// Status reports of the audio player, as the navigator's status bar shows
// them (StatusText).
enum class AudioStatus {
  Connecting = 0,
  Error = 1,
  Buffering = 2,  // value: percent
  Lyric = 3,      // text: the line
  StreamTitle = 7,
  Playing = 10,
  Ended = 11,
};
QString AudioStatusText(AudioStatus kind, qint64 value, const QString& text);

// The address of the lyrics for an ".mp3" address (the same address with
// ".lrc"); empty for anything else.
QString LyricsAddressFor(const QString& address);

// The audio player of the navigator and the book's background music:
// local files and internet streams through libvlc, with their titles,
// pictures and timed lyrics.  Loads run on a thread of their own, one at a
// time; every report reaches the sinks through PostToUi, so the UI never
// waits on the player's threads.
class AudioPlayer {
 public:
  struct Sinks {
    std::function<void(AudioStatus kind, qint64 value, const QString& text)> status;
    std::function<void(const QByteArray& picture, const QString& title)> track;
  };
  // Fetches an address's bytes (the lyrics beside a stream); empty: none.
  using Fetcher = std::function<std::optional<QByteArray>(const QString& address)>;

  explicit AudioPlayer(Sinks sinks, Fetcher fetch = {});
  ~AudioPlayer();

  // Plays a file or an address; returns at once.
  void Load(const QString& pathOrAddress);
  // Waits until the last load has finished (tests, shut-down).
  void WaitLoaded();
  void TogglePause();
  bool Paused() const { return paused_; }
  // Seeks to a fraction of the track; the lyrics follow.
  void Seek(double fraction);
  void Stop();
  // Where the track stands, for a progress bar; nothing while a load holds
  // the player (the caller keeps what it showed).  `active` is false once
  // the track ended, failed or was stopped.
  struct Progress {
    bool active = false;
    double fraction = 0;
    qint64 elapsedMs = 0;
    qint64 lengthMs = 0;
  };
  std::optional<Progress> CurrentProgress();
  QString LengthText() const;
  QString PositionText() const;
  QString Title() const;
  const std::vector<LyricLine>& Lyrics() const { return lyrics_; }

 private:
  void LoadNow(const QString& pathOrAddress);
  void Post(AudioStatus kind, qint64 value = 0, const QString& text = {});

  Sinks sinks_;
  Fetcher fetch_;
  std::mutex loadLock_;  // one load at a time
  std::thread loader_;
  std::unique_ptr<VlcPlayer> player_;
  LyricsClock clock_;
  std::vector<LyricLine> lyrics_;
  QString title_;
  bool paused_ = false;
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace pelko
