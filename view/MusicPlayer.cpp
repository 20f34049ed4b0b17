/*
 * Plays local files and internet streams through VlcPlayer and reports status, picture, title and
 * lyric lines to the UI thread. Load starts a loader thread that runs LoadNow under loadLock_. The
 * same lock guards player_ in TogglePause, Seek, Stop and the destructor; CurrentProgress only
 * tries it. Lyrics come from ReadTrackLyrics for files and from the fetcher for addresses. A
 * LyricsClock posts each due line as an AudioStatus::Lyric report. The shared alive_ flag makes
 * posted functions and player callbacks that run after destruction do nothing.
 */
#include "view/MusicPlayer.h"

#include <QFileInfo>

#include "base/TextDecoding.h"
#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "platform/VlcPlayer.h"
#include "web/HttpClient.h"

namespace pelko {

// Buffering with value 42 gives the translated buffering text with its "%d%%" replaced by "42%".
// Ended gives empty text. Kinds without a case, such as Lyric and StreamTitle, show the text as
// given.
QString AudioStatusText(AudioStatus kind, qint64 value, const QString& text) {
  switch (kind) {
    case AudioStatus::Connecting: return Translate("connecting...");
    case AudioStatus::Error: return Translate("error") + QLatin1Char(' ') + QString::number(value);
    case AudioStatus::Buffering: return Translate("buffering... %d%%").replace(QLatin1String("%d%%"), QString::number(value) + QLatin1Char('%'));
    case AudioStatus::Playing: return Translate("playing...");
    case AudioStatus::Ended: return {};
    default: return text;
  }
}

// Only addresses starting with "http" and ending in ".mp3", in any letter case, qualify. The last
// four characters are replaced, so "song.MP3" becomes "song.lrc".
QString LyricsAddressFor(const QString& address) {
  if (!address.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ||
      !address.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
    return {};
  return address.left(address.size() - 4) + QStringLiteral(".lrc");
}

AudioPlayer::AudioPlayer(Sinks sinks, Fetcher fetch)
    : sinks_(std::move(sinks)),
      fetch_(std::move(fetch)),
      clock_([this](const QString& line, qint64) { Post(AudioStatus::Lyric, 0, line); }),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  // The default fetcher treats any status but 200 as no lyrics.
  if (!fetch_)
    fetch_ = [](const QString& address) {
      HttpReply r = HttpGet(address);
      return r.status == 200 ? r.body : std::nullopt;
    };
}

AudioPlayer::~AudioPlayer() {
  *alive_ = false;
  // alive_ is cleared first so pending posts and callbacks do nothing. The loader is then joined
  // and the clock stopped before player_ is freed under the lock.
  WaitLoaded();
  clock_.Stop();
  std::lock_guard lock(loadLock_);
  player_.reset();
}

void AudioPlayer::Post(AudioStatus kind, qint64 value, const QString& text) {
  if (!sinks_.status) return;
  // The text is copied into the posted function: it owns its string.
  auto alive = alive_;
  // The flag and the sink are copied into the posted function, so it stays valid after the player
  // is gone; it then sees alive as false.
  auto sink = sinks_.status;
  PostToUi([alive, sink, kind, value, text] {
    if (*alive) sink(kind, value, text);
  });
}

void AudioPlayer::Load(const QString& pathOrAddress) {
  // A new load waits for the previous loader thread, so loads run one at a time and loader_ can be
  // reassigned.
  WaitLoaded();
  loader_ = std::thread([this, pathOrAddress] { LoadNow(pathOrAddress); });
}

void AudioPlayer::WaitLoaded() {
  if (loader_.joinable()) loader_.join();
}

void AudioPlayer::LoadNow(const QString& source) {
  std::lock_guard lock(loadLock_);
  // The clock stops before the old player is freed, so no line of the old track is posted after
  // the switch.
  clock_.Stop();
  player_.reset();  // the previous stream, freed here and only here
  paused_ = false;
  lyrics_.clear();
  Post(AudioStatus::Connecting);
  const bool address = source.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
  TrackLyrics info;
  if (address) {
    const QString lrc = LyricsAddressFor(source);
    if (!lrc.isEmpty())
      if (auto bytes = fetch_(lrc)) info.lines = ParseLyricsText(DecodeBytes(*bytes));
  } else {
    info = ReadTrackLyrics(source);
  }
  // Files start with their base name as title; a tag title replaces it as "artist - title", or as
  // the title alone without an artist.
  title_ = address ? QString() : QFileInfo(source).completeBaseName();
  if (!info.title.isEmpty()) title_ = info.artist.isEmpty() ? info.title : info.artist + QStringLiteral(" - ") + info.title;
  lyrics_ = info.lines;

  auto alive = alive_;
  VlcPlayer::Events events;
  // These callbacks capture this and check alive first; the destructor clears it before freeing
  // player_.
  events.playing = [this, alive] {
    if (*alive) Post(AudioStatus::Playing);
  };
  events.ended = [this, alive] {
    if (*alive) Post(AudioStatus::Ended);
  };
  events.error = [this, alive] {
    if (*alive) Post(AudioStatus::Error, -1);
  };
  events.buffering = [this, alive](int percent) {
    // A report of 100 percent is dropped, leaving the previous status.
    if (*alive && percent < 100) Post(AudioStatus::Buffering, percent);
  };
  player_ = std::make_unique<VlcPlayer>(events);
  bool ok = player_->Open(source);
  if (!ok) {
    // One retry, as a stream that failed at once often opens the second time.
    ok = player_->Open(source);
  }
  if (!ok) {
    player_.reset();
    // The error value is 4 when libvlc is not available and -1 otherwise.
    Post(AudioStatus::Error, VlcPlayer::Available() ? -1 : 4);
    return;
  }
  if (sinks_.track) {
    auto sink = sinks_.track;
    // Picture and title are copied into the posted function, as title_ changes with the next load.
    const QByteArray picture = info.picture;
    const QString title = title_;
    PostToUi([alive, sink, picture, title] {
      if (*alive) sink(picture, title);
    });
  }
  if (!player_->Play()) {
    Post(AudioStatus::Error, -1);
    return;
  }
  // The clock starts at time 0 only after Play succeeds, so lyrics follow the track from its
  // start.
  if (!lyrics_.empty()) clock_.Start(lyrics_);
}

void AudioPlayer::TogglePause() {
  std::lock_guard lock(loadLock_);
  if (!player_) return;
  if (!paused_) {
    player_->Pause();
    clock_.Pause();
    paused_ = true;
  } else {
    player_->Play();
    // Resuming seeks the clock to the player's position, which also ends its pause; a negative
    // time counts as 0.
    clock_.Seek(std::max<qint64>(0, player_->TimeMs()));
    paused_ = false;
  }
}

void AudioPlayer::Seek(double fraction) {
  std::lock_guard lock(loadLock_);
  if (!player_) return;
  const qint64 length = player_->LengthMs();
  if (length <= 0) return;
  // Example: a 200000 ms track at fraction 0.25 gives 50000 ms; fractions outside 0..1 are
  // clamped. The lyrics move only when the player accepts the time.
  const qint64 at = qint64(std::llround(double(length) * std::clamp(fraction, 0.0, 1.0)));
  if (player_->SetTimeMs(at)) clock_.Seek(at);
}

void AudioPlayer::Stop() {
  std::lock_guard lock(loadLock_);
  clock_.Stop();
  player_.reset();
  paused_ = false;
}

std::optional<AudioPlayer::Progress> AudioPlayer::CurrentProgress() {
  // While LoadNow holds the lock, which can last as long as opening a stream, this returns nothing
  // at once instead of blocking the UI.
  std::unique_lock lock(loadLock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  Progress p;
  // Without a player, or after the end, the result is an inactive Progress with zeros.
  if (!player_ || player_->Ended()) return p;
  p.active = true;
  p.lengthMs = std::max<qint64>(0, player_->LengthMs());
  p.elapsedMs = std::max<qint64>(0, player_->TimeMs());
  if (p.lengthMs > 0) p.fraction = std::clamp(double(p.elapsedMs) / double(p.lengthMs), 0.0, 1.0);
  return p;
}

QString AudioPlayer::LengthText() const {
  // Milliseconds are cut to whole seconds: 125900 ms is formatted as 125 seconds.
  return player_ ? FormatTrackTime(std::max<qint64>(0, player_->LengthMs()) / 1000) : QString();
}

QString AudioPlayer::PositionText() const {
  return player_ ? FormatTrackTime(std::max<qint64>(0, player_->TimeMs()) / 1000) : QString();
}

QString AudioPlayer::Title() const { return title_; }

}  // namespace pelko
