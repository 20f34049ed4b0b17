// fetch: one address through the HTTP client, as the reader fetches it.
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>

#include "base/PageDecoding.h"
#include "cli/Cli.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko::cli {
namespace {

int Fetch(const QStringList& args) {
  QString address, output;
  // -o takes the next argument; the first argument not starting with '-' is the address; anything
  // else clears the address and ends the loop, which leads to the usage message.
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("-o") && i + 1 < args.size())
      output = args[++i];
    else if (address.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
      address = args[i];
    else
      address.clear(), i = args.size();
  }
  if (address.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli fetch URL [-o FILE]\n"));
    return 2;
  }
  HttpOptions opt;
  opt.allowLocalFile = true;  // typed by the user
  // The time of the last progress print is shared by reference with the progress callback.
  auto last = std::chrono::steady_clock::now();
  if (!output.isEmpty()) {
    opt.progress = [&](qint64 pos, qint64 total) {
      const auto now = std::chrono::steady_clock::now();
      // Progress is printed at most every 200 ms, plus once when the download completes; "\r"
      // rewrites the same terminal line, so 512 KB of 2 MB shows 25%.
      if (pos > 0 && (now - last > std::chrono::milliseconds(200) || pos == total)) {
        last = now;
        // When the total is unknown (0 or less), only the bytes received so far are shown.
        Err(total > 0 ? QStringLiteral("\r%1 / %2 (%3%)").arg(FormatSize(pos), FormatSize(total)).arg(pos * 100 / total)
                      : QStringLiteral("\r%1").arg(FormatSize(pos)));
      }
      // Returning true lets the transfer go on.
      return true;
    };
  }
  const HttpReply r = HttpGet(address, opt);
  // The newline ends the "\r" progress line before any further message.
  if (!output.isEmpty()) Err(QStringLiteral("\n"));
  // A reply without a body is a failure, reported with the final address and the status.
  if (!r.body) {
    Err(QStringLiteral("pelko-cli: fetch failed: %1 (status %2)\n").arg(r.finalAddress, QString::number(r.status)));
    return 1;
  }
  if (!output.isEmpty()) {
    QSaveFile f(output);
    // QSaveFile writes to a temporary file and commit replaces the target, so a short write or a
    // failed commit leaves no partial file.
    if (!f.open(QIODevice::WriteOnly) || f.write(*r.body) != r.body->size() || !f.commit()) {
      Err(QStringLiteral("pelko-cli: cannot write %1\n").arg(output));
      return 1;
    }
    // The summary goes to stderr, so stdout stays empty when the body is saved.
    Err(QStringLiteral("%1\t%2\t%3 bytes -> %4\n").arg(r.finalAddress, QString::number(r.status), QString::number(r.body->size()), output));
    return 0;
  }
  Out(QStringLiteral("%1\t%2\n").arg(r.finalAddress, QString::number(r.status)));
  // A Content-Type that declares charset=utf-8 is decoded with code page 65001, UTF-8; any other
  // body goes through DecodeBody.
  const QString text = HeaderField(r.rawHeaders, u"Content-Type").contains(QLatin1String("charset=utf-8"), Qt::CaseInsensitive)
                           ? DecodeWithCodePage(*r.body, 65001)
                           : DecodeBody(*r.body);
  Out(text);
  // The output always ends with a newline, even when the page text does not.
  if (!text.endsWith(QLatin1Char('\n'))) Out(QStringLiteral("\n"));
  return 0;
}

Register fetch({"fetch", "URL [-o FILE]", "fetch an address; print the final address, status and text, or save the body",
                Fetch});

}  // namespace
}  // namespace pelko::cli
