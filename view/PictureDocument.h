#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelko {

class UserPrompt;

// A document whose pages are shown as pictures (PDF, DjVu): what the
// picture viewer, the reader and `pelko-cli render` draw pages through.
// Page indexes are 0-based; zoom 1 draws at the screen's 96 dots per inch.
class PictureDocument {
 public:
  virtual ~PictureDocument() = default;
  virtual int PageCount() const = 0;
  // Null when the page cannot be drawn.
  virtual QImage RenderPage(int index, double zoom, int quarterTurns) const = 0;
  virtual bool IsDjvu() const = 0;
};

struct DocumentOpenResult {
  // 0 opened, -102 a password is needed (or the one given is wrong),
  // -1 unreadable or not a document.
  int status = -1;
  std::unique_ptr<PictureDocument> document;
};

// Opens a PDF or DjVu file, by its extension (".pdf"; ".djvu", ".djv").
DocumentOpenResult OpenPictureDocument(const QString& path, const QByteArray& password = {});

// Opens a document, asking for the password of a locked PDF until the
// user gives the right one or cancels.  `lastStatus` receives the last
// load status (the reader decides on it whether to hand a failed PDF to
// the desktop).
std::unique_ptr<PictureDocument> OpenPictureDocumentAsking(const QString& path, UserPrompt& prompt,
                                                           int* lastStatus = nullptr);

// Zoom steps of the viewer's "=" and "-" keys: ×8/7 or ÷8/7, kept between
// kMinZoom and kMaxZoom.
constexpr double kMinZoom = 0.25, kMaxZoom = 8.0;
double StepZoom(double zoom, int step);

}  // namespace pelko
