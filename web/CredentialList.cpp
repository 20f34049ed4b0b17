/*
 * Keeps Basic-authentication credentials per host. Each key is kPrefix plus the lowercased host,
 * so Store, Remove and AuthorizationFor on any address of one host reach the same entry, and
 * Absorb takes only names already in that form.
 */
#include "web/CredentialList.h"

#include "base/CodePage.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko {

namespace {
const QLatin1String kPrefix("BASIC_AUTH_");
}

QString CredentialList::KeyFor(const QString& address) { return kPrefix + UrlHost(address).toLower(); }

QByteArray CredentialList::Encode(const QString& user, const QString& password) {
  return EncodeCodePage(QString(user + QLatin1Char(':') + password), kCodePageSystem).toBase64();
}

// A host with no entry, or with an empty stored value, gives an empty result rather than a bare
// "Basic " header.
QByteArray CredentialList::AuthorizationFor(const QString& address) const {
  const QString v = map_.value(KeyFor(address));
  return v.isEmpty() ? QByteArray() : HeaderLine(u"Authorization", QString(QLatin1String("Basic ") + v));
}

void CredentialList::Store(const QString& address, const QByteArray& base64) {
  map_.insert(KeyFor(address), QString::fromLatin1(base64));
}

void CredentialList::Remove(const QString& address) { map_.remove(KeyFor(address)); }

bool CredentialList::Absorb(const QString& name, const QString& value) {
  if (!name.startsWith(kPrefix)) return false;
  map_.insert(name, value);
  return true;
}

}  // namespace pelko
