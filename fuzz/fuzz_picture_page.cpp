// A page of a picture album: the pictures and links a crawl queues from it.
#include <QRegularExpression>

#include "base/PageDecoding.h"
#include "fuzz/FuzzUtil.h"
#include "web/PictureCrawl.h"
#include "web/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString html = pelko::DecodeBody(pelko::fuzz::Bytes(data, size));
  static const QRegularExpression pattern(QStringLiteral("/album/"));
  for (const QRegularExpression* p : {static_cast<const QRegularExpression*>(nullptr), &pattern}) {
    QSet<QString> queued{QStringLiteral("http://www.example.org/album/1.html")};
    const auto entries = pelko::ScanPicturePage(QStringLiteral("http://www.example.org/album/1.html"), html, p, queued);
    QSet<QString> seen;
    for (const auto& e : entries) {
      // Only web addresses, each once.
      if (!pelko::IsWebAddress(e.address) || seen.contains(e.address)) __builtin_trap();
      seen.insert(e.address);
    }
  }
  return 0;
}
