#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

namespace pelko {

// Basic-authentication answers remembered for the run: "BASIC_AUTH_" + host
// -> Base64 of "user:password".  They are kept out of the settings file, out
// of logs and out of every file: between runs they live with the settings'
// secrets (SettingsStore::secrets, the desktop keyring).
class CredentialList {
 public:
  static QString KeyFor(const QString& address);  // "BASIC_AUTH_" + UrlHost
  static QByteArray Encode(const QString& user, const QString& password);  // Base64, system code page

  // The "Authorization: Basic ..." line for the address's host, or empty.
  QByteArray AuthorizationFor(const QString& address) const;
  void Store(const QString& address, const QByteArray& base64);
  void Remove(const QString& address);
  bool Contains(const QString& name) const { return map_.contains(name); }
  QString Value(const QString& name) const { return map_.value(name); }
  // Takes a "BASIC_AUTH_*" entry (from an older settings file); false for other names.
  bool Absorb(const QString& name, const QString& value);
  int Size() const { return int(map_.size()); }

 private:
  QMap<QString, QString> map_;
};

}  // namespace pelko
