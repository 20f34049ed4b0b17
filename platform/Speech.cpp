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
#include <QtEndian>

#include <stdexcept>

#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace pelko {

namespace {

std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}

// What the synthesis callback fills; reached through the event's user data.
struct Collector {
  QByteArray pcm;
  std::vector<std::pair<int, int>> spans;  // code point position (1-based), length
  std::vector<int> times;
  const std::atomic<bool>* cancel = nullptr;
};

int SynthCallback(short* wav, int samples, espeak_EVENT* events) {
  Collector* c = nullptr;
  for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    c = static_cast<Collector*>(e->user_data);
    if (c && e->type == espeakEVENT_WORD) {
      c->spans.emplace_back(e->text_position, e->length);
      c->times.push_back(e->audio_position);
    }
  }
  if (!c && events) c = static_cast<Collector*>(events->user_data);
  if (!c) return 0;
  if (wav && samples > 0) c->pcm.append(reinterpret_cast<const char*>(wav), qsizetype(samples) * 2);
  return c->cancel && c->cancel->load() ? 1 : 0;
}

// espeak-ng is initialised once per process; 0 when it cannot be.
int SampleRate() {
  static const int rate = [] {
    const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) espeak_SetSynthCallback(SynthCallback);
    return r > 0 ? r : 0;
  }();
  return rate;
}

}  // namespace

int Speech::DurationMs() const { return sampleRate > 0 ? int(qint64(pcm.size() / 2) * 1000 / sampleRate) : 0; }

SpokenWord CodePointSpanToUtf16(const QString& text, int position1, int length) {
  SpokenWord w;
  const int n = int(text.size());
  int unit = 0, cp = 1;
  // Walk code points up to the start, then over the length.
  while (unit < n && cp < position1) {
    unit += (text[unit].isHighSurrogate() && unit + 1 < n && text[unit + 1].isLowSurrogate()) ? 2 : 1;
    ++cp;
  }
  w.position = unit;
  for (int k = 0; k < length && unit < n; ++k)
    unit += (text[unit].isHighSurrogate() && unit + 1 < n && text[unit + 1].isLowSurrogate()) ? 2 : 1;
  w.length = unit - w.position;
  return w;
}

QString AutomaticVoice(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || c.isHighSurrogate()) return QStringLiteral("cmn");
  }
  return QStringLiteral("en");
}

Speech SynthesizeSpeech(const QString& text, const QString& voice, const std::atomic<bool>* cancel) {
  Speech s;
  std::lock_guard lock(EngineMutex());
  s.sampleRate = SampleRate();
  if (s.sampleRate <= 0) {
    s.error = QStringLiteral("the speech engine cannot start");
    return s;
  }
  const QString v = voice.isEmpty() ? AutomaticVoice(text) : voice;
  if (espeak_SetVoiceByName(v.toUtf8().constData()) != EE_OK) {
    s.error = QStringLiteral("no voice named %1").arg(v);
    return s;
  }
  Collector c;
  c.cancel = cancel;
  const QByteArray utf8 = text.toUtf8();
  unsigned id = 0;
  const espeak_ERROR r = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                      espeakCHARS_UTF8, &id, &c);
  if (r != EE_OK) {
    s.error = QStringLiteral("speech failed");
    return s;
  }
  s.pcm = std::move(c.pcm);
  s.words.reserve(c.spans.size());
  for (size_t i = 0; i < c.spans.size(); ++i) {
    SpokenWord w = CodePointSpanToUtf16(text, c.spans[i].first, c.spans[i].second);
    w.ms = c.times[i];
    if (w.length > 0) s.words.push_back(w);
  }
  s.ok = true;
  return s;
}

QStringList SpeechVoices() {
  std::lock_guard lock(EngineMutex());
  QStringList names;
  if (SampleRate() <= 0) return names;
  for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) names.append(QString::fromUtf8((*v)->name));
  return names;
}

QByteArray WavBytes(const Speech& speech) {
  QByteArray out;
  auto u32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto u16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  const quint32 rate = quint32(std::max(1, speech.sampleRate));
  out.append("RIFF", 4);
  u32(quint32(36 + speech.pcm.size()));
  out.append("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.append("data", 4);
  u32(quint32(speech.pcm.size()));
  out.append(speech.pcm);
  return out;
}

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
  const int generation = ++*generation_;
  auto cancel = cancel_;
  auto generations = generation_;
  const QString v = voice;
  QPointer<SpeechPlayer> self(this);
  QThread* worker = QThread::create([self, id, text, v, cancel, generations, generation] {
    auto speech = std::make_shared<Speech>(SynthesizeSpeech(text, v, cancel.get()));
    if (cancel->load() || generations->load() != generation) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, speech, generations, generation] {
          if (self && generations->load() == generation) self->Play(id, speech);
        },
        Qt::QueuedConnection);
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void SpeechPlayer::Stop() {
  if (cancel_) *cancel_ = true;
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
