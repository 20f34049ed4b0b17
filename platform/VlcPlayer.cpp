/*
 * Wraps libvlc with one process-wide instance, made lazily under a mutex, and one media and one
 * media player per VlcPlayer. Open releases any previous media, builds the new one from a file
 * path or an address, and attaches the event callbacks. Release stops, detaches and frees, in that
 * order. libvlc events arrive on its own threads through the static OnEvent, which only sets
 * ended_ and forwards to the Events functions.
 */
#include "platform/VlcPlayer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <vlc/vlc.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pelko {
namespace {

// This flag is read only inside Instance, so changing it after the instance was made has no
// effect.
std::atomic<bool> g_dummy{false};

// libvlc looks for plugins in its own installed, absolute folder; a
// relative entry in VLC_PLUGIN_PATH would make it load code from wherever
// the program happens to be started, so such entries are dropped.
void KeepOnlyAbsolutePluginPaths() {
  // When the variable is unset or empty, nothing changes. Entries are split on ':', so
  // "/usr/lib/vlc/plugins:plugins" keeps only the first. If no entry is absolute, the variable is
  // removed rather than set empty.
  const QByteArray env = qgetenv("VLC_PLUGIN_PATH");
  if (env.isEmpty()) return;
  QStringList kept;
  for (const QString& p : QString::fromLocal8Bit(env).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(p)) kept << p;
  if (kept.isEmpty()) qunsetenv("VLC_PLUGIN_PATH");
  else qputenv("VLC_PLUGIN_PATH", kept.join(QLatin1Char(':')).toLocal8Bit());
}

// One libvlc instance for the process, made on first use.
std::shared_ptr<libvlc_instance_t> Instance() {
  static std::mutex mutex;
  static std::shared_ptr<libvlc_instance_t> instance;
  // The tried flag makes a failed libvlc_new final: later calls return the null instance without
  // trying again.
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (tried) return instance;
  tried = true;
  KeepOnlyAbsolutePluginPaths();
  const bool dummy = g_dummy || qgetenv("PELKO_VLC_DUMMY") == "1";
  std::vector<const char*> args = {"--quiet", "--no-video-title-show", "--no-xlib"};
  if (dummy) {
    args.push_back("--aout=dummy");
    args.push_back("--vout=dummy");
  }
  // With libvlc_release as the deleter, the instance is freed when the last holder drops it,
  // whether that is this static or a player's instance_.
  libvlc_instance_t* raw = libvlc_new(int(args.size()), args.data());
  if (raw) instance.reset(raw, libvlc_release);
  return instance;
}

// These are the player events that Attach hooks up; the media's metadata changes are attached
// separately on the media.
const libvlc_event_type_t kPlayerEvents[] = {libvlc_MediaPlayerPlaying, libvlc_MediaPlayerEndReached,
                                             libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerBuffering};

}  // namespace

void VlcPlayer::UseDummyOutput(bool on) { g_dummy = on; }

bool VlcPlayer::Available() { return Instance() != nullptr; }

VlcPlayer::VlcPlayer(Events events) : events_(std::move(events)) {}

VlcPlayer::~VlcPlayer() { Release(); }

void VlcPlayer::OnEvent(const libvlc_event_t* event, void* data) {
  // The data pointer is the VlcPlayer that Attach passed to libvlc_event_attach.
  auto* self = static_cast<VlcPlayer*>(data);
  switch (event->type) {
    case libvlc_MediaPlayerPlaying:
      if (self->events_.playing) self->events_.playing();
      break;
    case libvlc_MediaPlayerEndReached:
      // The flag is set before the callback, so Ended() is already true when the handler posts.
      self->ended_ = true;
      if (self->events_.ended) self->events_.ended();
      break;
    case libvlc_MediaPlayerEncounteredError:
      if (self->events_.error) self->events_.error();
      break;
    case libvlc_MediaPlayerBuffering:
      // The new cache value is converted to int for the percent argument.
      if (self->events_.buffering) self->events_.buffering(int(event->u.media_player_buffering.new_cache));
      break;
    case libvlc_MediaMetaChanged:
      if (self->events_.metaChanged) self->events_.metaChanged();
      break;
    default: break;
  }
}

void VlcPlayer::Attach(bool on) {
  if (player_) {
    // The same list is used for attaching and detaching, so Release removes every player callback
    // that Open added.
    libvlc_event_manager_t* em = libvlc_media_player_event_manager(player_);
    for (libvlc_event_type_t t : kPlayerEvents) {
      // Detaching waits for a callback in flight, so none runs afterwards.
      if (on) libvlc_event_attach(em, t, &VlcPlayer::OnEvent, this);
      else libvlc_event_detach(em, t, &VlcPlayer::OnEvent, this);
    }
  }
  if (media_) {
    libvlc_event_manager_t* em = libvlc_media_event_manager(media_);
    if (on) libvlc_event_attach(em, libvlc_MediaMetaChanged, &VlcPlayer::OnEvent, this);
    else libvlc_event_detach(em, libvlc_MediaMetaChanged, &VlcPlayer::OnEvent, this);
  }
}

void VlcPlayer::Release() {
  // The one place a stream is freed: only the owner's thread gets here,
  // never an event.
  if (player_) libvlc_media_player_stop(player_);
  // Detaching comes after the stop and before the frees below, so no callback can reach a released
  // player or media.
  Attach(false);
  if (player_) libvlc_media_player_release(player_);
  if (media_) libvlc_media_release(media_);
  player_ = nullptr;
  media_ = nullptr;
}

bool VlcPlayer::Open(const QString& pathOrAddress, const QStringList& options) {
  Release();
  ended_ = false;
  // Holding the instance in instance_ keeps it alive as long as the media made from it.
  instance_ = Instance();
  if (!instance_) return false;
  // Anything containing "://" is taken as an address. Anything else must be an existing regular
  // file, which is made absolute and encoded in the file-system encoding.
  const bool isAddress = pathOrAddress.contains(QLatin1String("://"));
  if (isAddress) {
    media_ = libvlc_media_new_location(instance_.get(), QUrl(pathOrAddress).toEncoded().constData());
  } else {
    // On this early return, media_ and player_ stay null from the Release above.
    if (!QFileInfo(pathOrAddress).isFile()) return false;
    media_ = libvlc_media_new_path(instance_.get(), QFile::encodeName(QFileInfo(pathOrAddress).absoluteFilePath()).constData());
  }
  if (!media_) return false;
  // Each option applies to this media only.
  for (const QString& o : options) libvlc_media_add_option(media_, o.toUtf8().constData());
  player_ = libvlc_media_player_new_from_media(media_);
  if (!player_) {
    // Release frees the media_ that was already made.
    Release();
    return false;
  }
  Attach(true);
  return true;
}

void VlcPlayer::SetWindow(unsigned long window) {
  if (player_) libvlc_media_player_set_xwindow(player_, uint32_t(window));
}

bool VlcPlayer::Play() {
  ended_ = false;
  // Resetting ended_ makes Ended() false after a replay until the next end event. libvlc's play
  // call returns 0 on success.
  return player_ && libvlc_media_player_play(player_) == 0;
}

void VlcPlayer::Pause() {
  if (player_) libvlc_media_player_set_pause(player_, 1);
}

void VlcPlayer::Stop() {
  if (player_) libvlc_media_player_stop(player_);
}

bool VlcPlayer::IsPlaying() const { return player_ && libvlc_media_player_is_playing(player_); }

// The result is -1 only when there is no player; otherwise it is whatever libvlc reports.
double VlcPlayer::Position() const { return player_ ? libvlc_media_player_get_position(player_) : -1; }

void VlcPlayer::SetPosition(double fraction) {
  // Clamping makes an out-of-range fraction seek to the start or the end.
  if (player_) libvlc_media_player_set_position(player_, float(std::clamp(fraction, 0.0, 1.0)));
}

qint64 VlcPlayer::LengthMs() const { return player_ ? qint64(libvlc_media_player_get_length(player_)) : -1; }

qint64 VlcPlayer::TimeMs() const { return player_ ? qint64(libvlc_media_player_get_time(player_)) : -1; }

bool VlcPlayer::SetTimeMs(qint64 ms) {
  // For a stream that cannot seek, nothing is changed and the call returns false.
  if (!player_ || !libvlc_media_player_is_seekable(player_)) return false;
  libvlc_media_player_set_time(player_, libvlc_time_t(ms));
  return true;
}

void VlcPlayer::SetFullScreen(bool on) {
  if (player_) libvlc_set_fullscreen(player_, on);
}

QString VlcPlayer::NowPlaying() const {
  if (!media_) return {};
  // The NowPlaying value is tried first and Title second; a missing or empty value moves on to the
  // next.
  for (libvlc_meta_t m : {libvlc_meta_NowPlaying, libvlc_meta_Title}) {
    char* v = libvlc_media_get_meta(media_, m);
    if (!v) continue;
    const QString s = QString::fromUtf8(v);
    // The copy is made first, then libvlc's string is freed with libvlc_free.
    libvlc_free(v);
    if (!s.isEmpty()) return s;
  }
  return {};
}

}  // namespace pelko
