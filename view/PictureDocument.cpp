/*
 * Opens PDF and DjVu files behind the PictureDocument interface, picking the backend from the
 * lowercased file extension and wrapping it in a small adapter that forwards page count and
 * rendering. OpenPictureDocument makes one load attempt with the given password.
 * OpenPictureDocumentAsking repeats that attempt, prompting for a new password while the load
 * reports kNeedsPassword. StepZoom is the shared zoom step.
 */
#include "view/PictureDocument.h"

#include <QFileInfo>

#include <algorithm>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "platform/DjvuDocument.h"
#include "platform/PdfDocument.h"

namespace pelko {
namespace {

class PdfPictures : public PictureDocument {
 public:
  PdfDocument pdf;
  int PageCount() const override { return pdf.PageCount(); }
  QImage RenderPage(int index, double zoom, int turns) const override { return pdf.RenderPage(index, zoom, turns); }
  bool IsDjvu() const override { return false; }
};

class DjvuPictures : public PictureDocument {
 public:
  DjvuDocument djvu;
  int PageCount() const override { return djvu.PageCount(); }
  QImage RenderPage(int index, double zoom, int turns) const override { return djvu.RenderPage(index, zoom, turns); }
  bool IsDjvu() const override { return true; }
};

}  // namespace

DocumentOpenResult OpenPictureDocument(const QString& path, const QByteArray& password) {
  DocumentOpenResult result;
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == QLatin1String("pdf")) {
    auto doc = std::make_unique<PdfPictures>();
    // The document is kept only when the load succeeds; otherwise it stays null and the status is
    // the load's own code. Any other extension leaves the default -1 and no document.
    result.status = doc->pdf.Load(path, password);
    if (result.status == PdfDocument::kOk) result.document = std::move(doc);
  } else if (ext == QLatin1String("djvu") || ext == QLatin1String("djv")) {
    auto doc = std::make_unique<DjvuPictures>();
    // The DjVu load takes no password and reports a bool, mapped onto the same 0 / -1 codes
    // callers compare against.
    result.status = doc->djvu.Load(path) ? 0 : -1;
    if (result.status == 0) result.document = std::move(doc);
  }
  return result;
}

std::unique_ptr<PictureDocument> OpenPictureDocumentAsking(const QString& path, UserPrompt& prompt, int* lastStatus) {
  QByteArray password;
  for (;;) {
    DocumentOpenResult r = OpenPictureDocument(path, password);
    if (lastStatus) *lastStatus = r.status;
    // Returns on success and on every failure except a missing or wrong password; on failure
    // r.document is null.
    if (r.status != PdfDocument::kNeedsPassword) return std::move(r.document);
    const auto answer =
        prompt.Input(Translate("加密文件"), QStringLiteral("[") + path + QStringLiteral("]") + Translate("已加密，请输入密码"),
                     QString(), /*password=*/true);
    // A cancelled prompt returns null, with lastStatus still holding the needs-password status.
    if (!answer) return nullptr;
    password = answer->toUtf8();
  }
}

double StepZoom(double zoom, int step) {
  constexpr double kStep = 8.0 / 7.0;  // 1.142857
  const double next = step > 0 ? zoom * kStep : step < 0 ? zoom / kStep : zoom;
  // Example: zoom 7.5 with step +1 gives 8.57, clamped to 8.0; step 0 returns the zoom only
  // clamped.
  return std::clamp(next, kMinZoom, kMaxZoom);
}

}  // namespace pelko
