// catalog: the entries of an OPDS/Atom catalog page as the navigator shows them.
#include <QTextStream>

#include <cstdio>

#include "cli/Cli.h"
#include "library/CatalogFeed.h"
#include "web/CredentialList.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"

namespace pelko::cli {
namespace {

// Takes one address and an optional --user NAME, in either order. A second address, an unknown
// dash option, or --user with no value after it marks the call bad.
int Catalog(const QStringList& args) {
  QString address, user;
  bool bad = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--user") && i + 1 < args.size()) user = args[++i];
    else if (address.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) address = args[i];
    else bad = true;
  }
  if (address.isEmpty() || bad) {
    Err(QStringLiteral("usage: pelko-cli catalog URL [--user NAME]\n"
                       "  the password is read from PELKO_CATALOG_PASSWORD, else from standard input\n"));
    return 2;
  }
  HttpOptions o;
  o.agent = QString::fromLatin1(kCatalogAgent);
  o.allowLocalFile = true;  // typed by the user
  o.keepAtMost = kMaxCatalogBytes;  // a huge catalog: its beginning, never the whole download
  if (!user.isEmpty()) {
    // Never on the command line, where every user of the machine could read it.
    QString password = qEnvironmentVariable("PELKO_CATALOG_PASSWORD");
    // Standard input is read only when the variable is unset. A variable that is set but empty
    // gives an empty password.
    if (password.isEmpty() && !qEnvironmentVariableIsSet("PELKO_CATALOG_PASSWORD")) {
      QTextStream in(stdin);
      password = in.readLine();
    }
    // A Basic authorization header built from the encoded user and password is sent with the
    // request.
    o.extraHeaders = HeaderLine(u"Authorization", QLatin1String("Basic ") + QString::fromLatin1(CredentialList::Encode(user, password)));
  }
  const HttpReply r = HttpGet(address, o);
  // 401 is checked before the body, so the message can say whether a login was missing or was
  // refused.
  if (r.status == 401) {
    Err(user.isEmpty() ? QStringLiteral("pelko-cli: %1 asks for a login (use --user)\n").arg(address)
                       : QStringLiteral("pelko-cli: %1 refused the login of %2\n").arg(address, user));
    return 1;
  }
  // No body means the fetch failed; the status is printed so the cause can be told apart.
  if (!r.body) {
    Err(QStringLiteral("pelko-cli: cannot fetch %1 (status %2)\n").arg(address, QString::number(r.status)));
    return 1;
  }
  NavNode node;
  node.EnsureData().IsFeed = true;
  // Relative links are resolved against the address after redirects when the reply reports one,
  // otherwise against the typed address.
  node.data->Url = r.finalAddress.isEmpty() ? address : r.finalAddress;
  // The node is marked as a feed so that BuildCatalogPage reads the body as a catalog. r.cut tells
  // it the body was truncated at kMaxCatalogBytes.
  const CatalogPage page = BuildCatalogPage(node, *r.body, node.data->Url, r.cut);
  if (!page.built) {
    Err(QStringLiteral("pelko-cli: %1 is not a catalog\n").arg(address));
    return 1;
  }
  // Only web addresses are listed: links of other schemes were dropped
  // while the page was read.
  if (page.refusedLinks > 0)
    Err(QStringLiteral("pelko-cli: dropped %1 links that are not http or https addresses\n").arg(page.refusedLinks));
  const std::vector<CatalogEntry> entries = CatalogEntries(node);
  // One tab-separated line per entry: title, kind, link. Tabs and line breaks in titles become
  // spaces, so each entry stays on one line with exactly three fields.
  for (const CatalogEntry& e : entries) {
    QString title = e.title;
    title.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Out(QStringLiteral("%1\t%2\t%3\n").arg(title, FeedKindName(e.kind), e.link));
  }
  // On a cut page only the entries read before the cut are listed, and the count printed is how
  // many were listed.
  if (page.cut)
    Err(QStringLiteral("pelko-cli: the catalog is larger than %1 MiB or %2 entries; only its first %3 entries are listed\n")
            .arg(kMaxCatalogBytes >> 20)
            .arg(kMaxCatalogEntries)
            .arg(entries.size()));
  // A successful listing returns 0 even when links were dropped or the page was cut; those cases
  // are only reported on standard error.
  return 0;
}

// Registered during static initialization, so the subcommand exists before main parses arguments.
Register catalog({"catalog", "URL [--user NAME]",
                  "list an OPDS/Atom catalog page: title, kind (feed, epub, html, search), absolute link", Catalog});

}  // namespace
}  // namespace pelko::cli
