/*
 * Implements the speech module on espeak-ng in synchronous mode. A process-wide mutex serializes
 * every use of the library. Each Synthesize passes its own Collector as user data to espeak_Synth,
 * and the single installed callback appends samples and word events to it. The engine is handed
 * out through pelko_module_speech.
 */
#include <QByteArray>
#include <QString>

#include <mutex>
#include <vector>

#include <espeak-ng/speak_lib.h>

#include "platform/ModuleInterfaces.h"
#include "platform/Modules.h"

namespace pelko {

namespace {

std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}

// What the synthesis callback fills; reached through the event's user data.
struct Collector {
  QByteArray pcm;
  // Spans and times grow together, one entry per word event, so index i of both describes the same
  // word.
  std::vector<std::pair<int, int>> spans;  // code point position (1-based), length
  std::vector<int> times;
  const std::atomic<bool>* cancel = nullptr;
};

// Returning 1 tells espeak-ng to abort the synthesis, and 0 lets it continue.
int SynthCallback(short* wav, int samples, espeak_EVENT* events) {
  Collector* c = nullptr;
  // The Collector comes from each event's user data; word events record the text position, the
  // length and the audio position.
  for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    c = static_cast<Collector*>(e->user_data);
    if (c && e->type == espeakEVENT_WORD) {
      c->spans.emplace_back(e->text_position, e->length);
      c->times.push_back(e->audio_position);
    }
  }
  // When the list holds only its terminator, the loop reads no event, so the terminator's user
  // data is used.
  if (!c && events) c = static_cast<Collector*>(events->user_data);
  if (!c) return 0;
  // Samples are appended as two bytes per 16-bit sample.
  if (wav && samples > 0) c->pcm.append(reinterpret_cast<const char*>(wav), qsizetype(samples) * 2);
  return c->cancel && c->cancel->load() ? 1 : 0;
}

// espeak-ng is initialised once per process; 0 when it cannot be.
int SampleRate() {
  static const int rate = [] {
    // Initialization runs once through the static; a failure, a rate of zero or less, stays 0 for
    // the whole process.
    const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (r > 0) espeak_SetSynthCallback(SynthCallback);
    return r > 0 ? r : 0;
  }();
  return rate;
}

class EspeakEngine : public SpeechEngine {
 public:
  Speech Synthesize(const QString& text, const QString& voice, const std::atomic<bool>* cancel) override {
    Speech s;
    // The lock is held for the whole call, because the voice set here and the callback are global
    // to espeak-ng.
    std::lock_guard lock(EngineMutex());
    s.sampleRate = SampleRate();
    if (s.sampleRate <= 0) {
      s.error = QStringLiteral("the speech engine cannot start");
      return s;
    }
    const QString& v = voice;
    if (espeak_SetVoiceByName(v.toUtf8().constData()) != EE_OK) {
      s.error = QStringLiteral("no voice named %1").arg(v);
      return s;
    }
    Collector c;
    c.cancel = cancel;
    const QByteArray utf8 = text.toUtf8();
    unsigned id = 0;
    // The size includes the terminating NUL. POS_CHARACTER with position 0 starts at the first
    // character, and &c becomes the user_data of every event.
    const espeak_ERROR r = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                        espeakCHARS_UTF8, &id, &c);
    if (r != EE_OK) {
      s.error = QStringLiteral("speech failed");
      return s;
    }
    s.pcm = std::move(c.pcm);
    s.words.reserve(c.spans.size());
    // Each word's time is espeak-ng's audio position for it, in milliseconds of the generated
    // output.
    for (size_t i = 0; i < c.spans.size(); ++i) s.words.push_back(SpokenWord{c.spans[i].first, c.spans[i].second, c.times[i]});
    s.ok = true;
    return s;
  }

  std::vector<SpeechVoice> Voices() override {
    std::lock_guard lock(EngineMutex());
    std::vector<SpeechVoice> voices;
    if (SampleRate() <= 0) return voices;
    // The voice list ends at a null entry; a null list yields no voices.
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
      SpeechVoice voice;
      voice.name = QString::fromUtf8((*v)->name);
      // languages: a priority byte, then a NUL-terminated tag (the first of
      // possibly several).
      if (const char* l = (*v)->languages; l && l[0]) voice.language = QString::fromUtf8(l + 1);
      voices.push_back(voice);
    }
    return voices;
  }
};

}  // namespace

}  // namespace pelko

PELKO_MODULE_EXPORT pelko::SpeechEngine* pelko_module_speech() {
  static pelko::EspeakEngine engine;
  return &engine;
}
