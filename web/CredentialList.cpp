#include "web/CredentialList.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

#include "core/CodePage.h"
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

bool CredentialList::Load(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  map_.clear();
  for (const QByteArray& line : f.readAll().split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) Absorb(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1).trimmed()));
  }
  return true;
}

bool CredentialList::Save(const QString& path) const {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // The temporary file gets the mode before any secret is written into it.
  if (f.handle() < 0 || ::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0) {
    f.cancelWriting();
    return false;
  }
  for (auto it = map_.cbegin(); it != map_.cend(); ++it) f.write((it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n')).toUtf8());
  return f.commit();
}

}  // namespace pelko
