#pragma once
// What the shared modules (see Modules.h) hand out: each module's entry
// point returns one of these.  Only Qt types cross the boundary.
#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

#include "platform/Speech.h"

namespace pelko {

// espeak-ng (module pelko_speech, entry point pelko_module_speech).
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // As SynthesizeSpeech, but with the words as the engine counts them:
  // `position` is the 1-based code point, `length` in code points.
  virtual Speech Synthesize(const QString& text, const QString& voice, const std::atomic<bool>* cancel) = 0;
  virtual std::vector<SpeechVoice> Voices() = 0;
};

// One PDF document through poppler, as PdfDocument describes it.
class PdfBackend {
 public:
  virtual ~PdfBackend() = default;
  virtual int Load(const QString& path, const QByteArray& password) = 0;
  virtual int LoadData(const QByteArray& bytes, const QByteArray& password) = 0;
  virtual int PageCount() const = 0;
  virtual std::optional<QSizeF> PageSize(int index) const = 0;
  virtual QImage RenderPage(int index, double zoom, int quarterTurns) const = 0;
};

// One DjVu document through DjVuLibre, as DjvuDocument describes it.
class DjvuBackend {
 public:
  virtual ~DjvuBackend() = default;
  virtual bool Load(const QString& path) = 0;
  virtual int PageCount() const = 0;
  // width, height, dpi
  virtual bool Info(int index, int* width, int* height, int* dpi) const = 0;
  virtual QImage RenderPage(int index, double zoom, int quarterTurns) const = 0;
  virtual QImage RenderPageWidth(int index, int width, int quarterTurns) const = 0;
};

// Document pages (module pelko_pages, entry point pelko_module_pages).
class PageBackends {
 public:
  virtual ~PageBackends() = default;
  virtual std::unique_ptr<PdfBackend> NewPdf() = 0;
  virtual std::unique_ptr<DjvuBackend> NewDjvu() = 0;
};

// The page module's backends, loaded once; nullptr without the module.
PageBackends* LoadedPageBackends();

}  // namespace pelko
