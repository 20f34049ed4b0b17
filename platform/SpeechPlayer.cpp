/*
 * Plays synthesized speech. Speak starts a worker thread that synthesizes and then posts the
 * result to the UI thread, where Play starts the audio and a 15 ms timer. Tick fires the word and
 * end callbacks as wall-clock time passes each word's ms. A shared generation counter, bumped by
 * every Speak and Stop, lets late results from old workers be ignored, and a shared cancel flag
 * ends the running synthesis early.
 */
#include "platform/Speech.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace pelko {

// ---- the player -------------------------------------------------------------------

SpeechPlayer::SpeechPlayer(QObject* parent)
    : QObject(parent), clock_(new QTimer(this)), generation_(std::make_shared<std::atomic<int>>(0)) {
  clock_->setInterval(15);
  connect(clock_, &QTimer::timeout, this, [this] { Tick(); });
}

SpeechPlayer::~SpeechPlayer() { Stop(); }

void SpeechPlayer::Speak(int id, const QString& text) {
  Stop();
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // The generation is captured by value, so the worker and the queued call both compare against
  // the counter as it stood for this request.
  const int generation = ++*generation_;
  auto cancel = cancel_;
  auto generations = generation_;
  const QString v = voice;
  // The QPointer lets the queued call see whether the player was destroyed before it ran.
  QPointer<SpeechPlayer> self(this);
  QThread* worker = QThread::create([self, id, text, v, cancel, generations, generation] {
    auto speech = std::make_shared<Speech>(SynthesizeSpeech(text, v, cancel.get()));
    // A cancelled or superseded request posts nothing to the UI thread.
    if (cancel->load() || generations->load() != generation) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, speech, generations, generation] {
          if (self && generations->load() == generation) self->Play(id, speech);
        },
        Qt::QueuedConnection);
  });
  // The thread object deletes itself once the lambda returns.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void SpeechPlayer::Stop() {
  if (cancel_) *cancel_ = true;
  // Bumping the counter invalidates any result still in flight, even when no request is playing.
  ++*generation_;
  clock_->stop();
  playing_ = -1;
  speech_.reset();
  if (sink_) {
    sink_->stop();
    sink_->deleteLater();
    sink_ = nullptr;
  }
  if (audio_) {
    audio_->deleteLater();
    audio_ = nullptr;
  }
}

void SpeechPlayer::Play(int id, std::shared_ptr<Speech> speech) {
  playing_ = id;
  speech_ = std::move(speech);
  nextWord_ = 0;
  if (!speech_->ok) {
    // Nothing to say: the request ends at once.
    QTimer::singleShot(0, this, [this, id] {
      if (playing_ == id) {
        playing_ = -1;
        if (onEnd) onEnd(id);
      }
    });
    return;
  }
  // Without an output device, or with playAudio off, the word and end events still follow the
  // clock without sound.
  if (playAudio && !QMediaDevices::defaultAudioOutput().isNull()) {
    QAudioFormat format;
    format.setSampleRate(speech_->sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    audio_ = new QBuffer(this);
    audio_->setData(speech_->pcm);
    audio_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, this);
    sink_->start(audio_);
  }
  startedMs_ = QDateTime::currentMSecsSinceEpoch();
  clock_->start();
  // The first tick runs at once, so words at 0 ms are reported without waiting for the first 15 ms
  // interval.
  Tick();
}

void SpeechPlayer::Tick() {
  if (!speech_ || playing_ < 0) return;
  const qint64 now = QDateTime::currentMSecsSinceEpoch() - startedMs_;
  const int id = playing_;
  while (nextWord_ < speech_->words.size() && speech_->words[nextWord_].ms <= now) {
    const SpokenWord w = speech_->words[nextWord_++];
    if (onWord) onWord(id, w.position, w.length);
    if (playing_ != id) return;  // the handler stopped or restarted speech
  }
  // The request ends only once every word was reported and the clock has passed the audio's
  // length. For example, 1 s of samples keeps ticking until 1000 ms, even after the last word.
  if (nextWord_ >= speech_->words.size() && now >= speech_->DurationMs()) {
    clock_->stop();
    playing_ = -1;
    if (sink_) {
      sink_->stop();
      sink_->deleteLater();
      sink_ = nullptr;
    }
    if (onEnd) onEnd(id);
  }
}

}  // namespace pelko
