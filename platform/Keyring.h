#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace pelko {

// The desktop keyring (the Secret Service on the session bus), where secrets
// (server and web passwords) live between runs when one runs; without one
// the settings store keeps them in an owner-only file of their own.
class Keyring {
 public:
  virtual ~Keyring() = default;
  virtual bool Available() = 0;
  // The data stored for a profile (the settings file it belongs to).
  virtual std::optional<QByteArray> Load(const QString& profile) = 0;
  virtual bool Store(const QString& profile, const QByteArray& data) = 0;
  virtual bool Clear(const QString& profile) = 0;
};

// The desktop keyring, or one that is not Available() when none runs.
// Tests install their own.
Keyring& CurrentKeyring();
void SetKeyring(Keyring* keyring);  // nullptr restores the desktop keyring

}  // namespace pelko
