/*
 * Clamps the drawing scale of a page so that neither side exceeds kMaxSide pixels and the area is
 * brought down toward kMaxPixels.
 */
#include <cmath>

#include "platform/PdfDocument.h"

namespace pelko {

std::optional<PagePixelSize> CappedPageSize(double width, double height, double scale) {
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale) || width <= 0 || height <= 0 ||
      scale <= 0)
    return std::nullopt;
  // Work in doubles until the result is known to fit an int.
  const double maxSide = PageRenderLimits::kMaxSide;
  // Example: a 600 × 800 page at scale 2 keeps scale 2 and gives 1200 × 1600; a page 20000 units
  // wide at scale 1 drops to 0.8192.
  scale = std::min({scale, maxSide / width, maxSide / height});
  const double pixels = width * scale * height * scale;
  if (pixels > double(PageRenderLimits::kMaxPixels))
    scale *= std::sqrt(double(PageRenderLimits::kMaxPixels) / pixels);
  // The small subtraction keeps a product like 1200.0000001 from rounding up to 1201.
  const double w = std::ceil(width * scale - 1e-6), h = std::ceil(height * scale - 1e-6);
  if (!(w >= 1 && h >= 1 && w <= maxSide && h <= maxSide)) return std::nullopt;
  return PagePixelSize{QSize(int(w), int(h)), scale};
}

}  // namespace pelko
