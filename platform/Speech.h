#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAudioSink;
class QBuffer;
class QTimer;

namespace pelko {

// One word as the speech engine reports it, in UTF-16 positions of the
// text that was spoken.
struct SpokenWord {
  int position = 0;  // 0-based UTF-16 offset
  int length = 0;    // UTF-16 code units
  int ms = 0;        // time in the audio
};

struct Speech {
  bool ok = false;
  QString error;
  QByteArray pcm;  // 16-bit signed mono samples, little endian
  int sampleRate = 0;
  std::vector<SpokenWord> words;
  int DurationMs() const;
};

// Converts a span the engine counts in characters (code points, the first
// being 1) to 0-based UTF-16 offsets of the same text, so that characters
// beyond the basic plane do not shift later words.  Clamped to the text.
SpokenWord CodePointSpanToUtf16(const QString& text, int position1, int length);

// The voice used when none is chosen: Mandarin for text with Chinese
// characters, English otherwise.
QString AutomaticVoice(const QString& text);

// Synthesizes the text with espeak-ng in synchronous mode (no sound card
// needed).  Stops early when `cancel` turns true.  One synthesis runs at a
// time in the process; safe to call from any thread.
Speech SynthesizeSpeech(const QString& text, const QString& voice, const std::atomic<bool>* cancel = nullptr);

// The voices espeak-ng offers (their names).
QStringList SpeechVoices();

// A voice with the language it speaks (a BCP 47 tag such as "cmn" or
// "en-us"), for choosing from a list.
struct SpeechVoice {
  QString name;
  QString language;
};
std::vector<SpeechVoice> SpeechVoiceList();

// A RIFF/WAVE file of the speech's samples.
QByteArray WavBytes(const Speech& speech);

// Speaks texts asynchronously: synthesis on a worker thread, playback on the
// default audio output when there is one, and the word and end events on
// the UI thread at the time the audio reaches them (timers, never sleeps).
// Each request carries an id that its events repeat, so that a caller can
// drop the events of a request it no longer cares about.
class SpeechPlayer : public QObject {
 public:
  explicit SpeechPlayer(QObject* parent = nullptr);
  ~SpeechPlayer() override;

  virtual void Speak(int id, const QString& text);
  // Cancels the running request; no more events of it arrive.
  virtual void Stop();

  QString voice;  // empty: AutomaticVoice
  bool playAudio = true;
  std::function<void(int id, int position, int length)> onWord;
  std::function<void(int id)> onEnd;

 private:
  void Play(int id, std::shared_ptr<Speech> speech);
  void Tick();

  int playing_ = -1;
  std::shared_ptr<Speech> speech_;
  size_t nextWord_ = 0;
  qint64 startedMs_ = 0;
  QTimer* clock_;
  QAudioSink* sink_ = nullptr;
  QBuffer* audio_ = nullptr;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<std::atomic<int>> generation_;
};

}  // namespace pelko
