/*
 * Derive runs PBKDF2-HMAC-SHA256 over the UTF-8 password and the salt, giving 32 bytes.
 * HashPassword draws a 16-byte random salt and keeps it with the iteration count. VerifyPassword
 * derives again with the stored salt and count.
 */
#include "server/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pelko::server {
namespace {

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
  const QByteArray pw = password.toUtf8();
  QByteArray out(32, '\0');
  // Non-positive iterations or an OpenSSL failure give an empty hash, which VerifyPassword always
  // rejects.
  if (iterations <= 0 ||
      PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                        int(salt.size()), iterations, EVP_sha256(), int(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    return {};
  return out;
}

}  // namespace

PasswordHash HashPassword(const QString& password, int iterations) {
  PasswordHash h;
  h.salt.resize(16);
  // Without random bytes, an empty PasswordHash is returned, and no password matches it.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(h.salt.data()), int(h.salt.size())) != 1) return {};
  h.iterations = iterations;
  h.hash = Derive(password, h.salt, iterations);
  return h;
}

bool VerifyPassword(const QString& password, const PasswordHash& stored) {
  if (stored.hash.isEmpty() || stored.salt.isEmpty()) return false;
  const QByteArray d = Derive(password, stored.salt, stored.iterations);
  // The sizes are compared first because CRYPTO_memcmp only compares the length it is given.
  return d.size() == stored.hash.size() && CRYPTO_memcmp(d.constData(), stored.hash.constData(), size_t(d.size())) == 0;
}

}  // namespace pelko::server
