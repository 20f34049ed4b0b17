/*
 * Turns text into speech through an engine loaded as a module on first use, then remaps the
 * engine's word spans to UTF-16 offsets of the same text. SynthesizeSpeech picks a voice, using
 * AutomaticVoice when none is given, calls the engine, and drops word spans that map to nothing.
 * WavBytes wraps the resulting samples in a WAVE header.
 */
#include "platform/Speech.h"

#include <QtEndian>

#include "platform/ModuleInterfaces.h"
#include "platform/Modules.h"

namespace pelko {

// There are two bytes per 16-bit mono sample, so 44100 bytes at 22050 Hz are 22050 samples, or
// 1000 ms. The result is 0 when the rate is unknown, and the qint64 keeps samples times 1000 from
// overflowing int.
int Speech::DurationMs() const { return sampleRate > 0 ? int(qint64(pcm.size() / 2) * 1000 / sampleRate) : 0; }

// Counting starts at code point 1, so position1 = 1 lands on unit 0. Take the text "a😀b" (units a,
// high, low, b) with position1 3 and length 1: the walk passes 'a' (1 unit) and the emoji (2
// units), giving position 3 and length 1. A span past the end clamps to n and has length 0.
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
    // A high surrogate counts as Chinese too, so any character beyond the basic plane selects
    // "cmn".
    if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || c.isHighSurrogate()) return QStringLiteral("cmn");
  }
  return QStringLiteral("en");
}

namespace {

// The engine is resolved once through the static initializer. It stays null for the whole process
// if the module or its symbol is missing.
SpeechEngine* Engine() {
  static SpeechEngine* const engine = [] {
    using Entry = SpeechEngine* (*)();
    auto entry = reinterpret_cast<Entry>(ModuleSymbol("pelko_speech", "pelko_module_speech"));
    return entry ? entry() : nullptr;
  }();
  return engine;
}

}  // namespace

Speech SynthesizeSpeech(const QString& text, const QString& voice, const std::atomic<bool>* cancel) {
  SpeechEngine* engine = Engine();
  if (!engine) {
    Speech s;
    s.error = QStringLiteral("the speech engine cannot start");
    return s;
  }
  Speech s = engine->Synthesize(text, voice.isEmpty() ? AutomaticVoice(text) : voice, cancel);
  // The engine counts code points; the reader counts UTF-16 units.
  std::vector<SpokenWord> words;
  words.reserve(s.words.size());
  for (const SpokenWord& raw : s.words) {
    SpokenWord w = CodePointSpanToUtf16(text, raw.position, raw.length);
    w.ms = raw.ms;
    // Spans that start at or beyond the end of the text become empty and are dropped here.
    if (w.length > 0) words.push_back(w);
  }
  s.words = std::move(words);
  return s;
}

std::vector<SpeechVoice> SpeechVoiceList() {
  SpeechEngine* engine = Engine();
  return engine ? engine->Voices() : std::vector<SpeechVoice>();
}

QStringList SpeechVoices() {
  QStringList names;
  for (const SpeechVoice& v : SpeechVoiceList()) names.append(v.name);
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
  // A rate of 0, as from a failed synthesis, is written as 1 so the header fields stay nonzero.
  const quint32 rate = quint32(std::max(1, speech.sampleRate));
  out.append("RIFF", 4);
  // The RIFF size counts the 36 header bytes that follow this field, plus the sample data.
  u32(quint32(36 + speech.pcm.size()));
  out.append("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  // The byte rate is the rate times 2 bytes per mono sample; the block align (2) and the bits per
  // sample (16) follow.
  u32(rate * 2);
  u16(2);
  u16(16);
  out.append("data", 4);
  u32(quint32(speech.pcm.size()));
  out.append(speech.pcm);
  return out;
}

}  // namespace pelko
