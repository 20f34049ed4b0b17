#pragma once
#include <QByteArray>
#include <QString>

namespace pelko::server {

// A member's stored password: a random salt and a slow key derivation of the
// password as the client sends it, so a copied database gives no passwords.
struct PasswordHash {
  QByteArray salt;
  QByteArray hash;
  int iterations = 0;
};

inline constexpr int kPasswordIterations = 200000;

PasswordHash HashPassword(const QString& password, int iterations = kPasswordIterations);
// Compares in constant time.
bool VerifyPassword(const QString& password, const PasswordHash& stored);

}  // namespace pelko::server
