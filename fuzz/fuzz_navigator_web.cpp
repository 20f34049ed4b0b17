// What reaches the navigator's web side from outside: a notice line from
// another instance's socket, a pop-up page read for its embedded movie, and
// a catalog address that may be a domain's file listing.
#include "fuzz/FuzzUtil.h"
#include "library/BrowserNavigation.h"
#include "library/DomainListing.h"
#include "platform/InstanceBroadcast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  QString name, value;
  if (pelko::DecodeNotice(bytes, name, value) && pelko::EncodeNotice(name, value) != bytes) __builtin_trap();
  const QString text = QString::fromUtf8(bytes);
  const QString movie = pelko::EmbeddedMovieAddress(text, QStringLiteral("http://pelko.test/dir/pop.html"));
  if (!movie.isEmpty() && !movie.startsWith(QLatin1String("http://")) && !movie.startsWith(QLatin1String("https://")))
    __builtin_trap();
  if (const auto d = pelko::ParseDomainListing(text); d && d->host.isEmpty()) __builtin_trap();
  pelko::PlanPopup(text, text);
  return 0;
}
