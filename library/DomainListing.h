#pragma once
#include <QString>

#include <optional>
#include <vector>

namespace pelko {

struct LibraryEntry;

// A catalog address that lists a domain's files ("…searchfile2.cgi…dls=USER"):
// the domain's host[:port] and the domain user the listing was made for
// (percent-decoded; it is form-encoded again when it travels).
struct DomainListing {
  QString host;
  QString user;
};
// Nothing for an address that is no domain listing (or is not http/https).
std::optional<DomainListing> ParseDomainListing(const QString& address);

// The position of `host` (host[:port], compared without case) in the
// library list, or -1.
int LibraryIndexOfHost(const std::vector<LibraryEntry>& libraries, const QString& host);

}  // namespace pelko
