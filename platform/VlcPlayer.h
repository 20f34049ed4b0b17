#pragma once
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;
struct libvlc_event_t;

namespace pelko {

// One libvlc media player: a local file or a stream address, played into
// a window or without one.  libvlc reports from its own threads: the
// event functions are called there and must only post (never call back
// into the player or wait for the UI thread).
class VlcPlayer {
 public:
  struct Events {
    std::function<void()> playing;
    std::function<void()> ended;
    std::function<void()> error;
    std::function<void(int percent)> buffering;
    // The media's metadata changed (a stream's title): read NowPlaying()
    // from the owner's thread, not from the event.
    std::function<void()> metaChanged;
  };

  // Sound and pictures go nowhere (tests, machines without devices); must
  // be chosen before the first player is made.  Also PELKO_VLC_DUMMY=1.
  static void UseDummyOutput(bool on);
  // Whether libvlc and its plugins could be started.
  static bool Available();

  explicit VlcPlayer(Events events = {});
  ~VlcPlayer();
  VlcPlayer(const VlcPlayer&) = delete;
  VlcPlayer& operator=(const VlcPlayer&) = delete;

  // A path or an address with a scheme ("http://…").  False when libvlc
  // is missing or the media cannot be made.
  bool Open(const QString& pathOrAddress, const QStringList& options = {});
  // The native window the video is drawn into (0: a window of libvlc's own).
  void SetWindow(unsigned long window);
  bool Play();
  void Pause();
  void Stop();
  bool IsPlaying() const;
  // 0 … 1 of the length; -1 when unknown.
  double Position() const;
  void SetPosition(double fraction);
  qint64 LengthMs() const;
  qint64 TimeMs() const;
  bool SetTimeMs(qint64 ms);
  void SetFullScreen(bool on);
  bool Ended() const { return ended_; }
  // A stream's current title ("now playing"), else the media's title.
  QString NowPlaying() const;

 private:
  static void OnEvent(const libvlc_event_t* event, void* self);
  void Attach(bool on);
  void Release();

  Events events_;
  std::shared_ptr<libvlc_instance_t> instance_;
  libvlc_media_player_t* player_ = nullptr;
  libvlc_media_t* media_ = nullptr;
  std::atomic<bool> ended_{false};
};

}  // namespace pelko
