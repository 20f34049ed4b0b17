/*
 * Stores, loads and clears one secret per profile in the desktop Secret Service through libsecret,
 * tagging each item with a single "profile" string attribute under one schema. Each operation
 * first calls Available(), which checks the session bus for a registered service. The exported
 * pelko_module_keyring() returns one static keyring instance.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/Keyring.h"
#include "platform/Modules.h"

// libsecret's headers use "signals" as an identifier.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

namespace pelko {

namespace {

// Built once on first use; the zero-initialised attribute entries after "profile" end the list
// libsecret reads.
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.pelko.Reader.Secrets";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

class SecretServiceKeyring : public Keyring {
 public:
  // The answer is cached in a static, so the bus is asked only on the first call in the process.
  bool Available() override {
    // Asking libsecret without a running Secret Service can block on D-Bus
    // activation; look for the service first.
    static const bool available = [] {
      QDBusConnection bus = QDBusConnection::sessionBus();
      if (!bus.isConnected() || !bus.interface()) return false;
      return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }();
    return available;
  }

  std::optional<QByteArray> Load(const QString& profile) override {
    if (!Available()) return std::nullopt;
    GError* error = nullptr;
    // The trailing nullptr ends the attribute list of name and value pairs.
    gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "profile",
                                               profile.toUtf8().constData(), nullptr);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    // A lookup that finds no item gives an empty array, while a lookup error gives nullopt.
    if (!value) return QByteArray();
    QByteArray out(value);
    secret_password_free(value);
    return out;
  }

  bool Store(const QString& profile, const QByteArray& data) override {
    if (!Available()) return false;
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Pelko Reader", data.constData(), nullptr,
                                   &error, "profile", profile.toUtf8().constData(), nullptr);
    if (error) g_error_free(error);
    return ok;
  }

  bool Clear(const QString& profile) override {
    if (!Available()) return false;
    GError* error = nullptr;
    // Success means the call raised no error, whether or not an item matched.
    secret_password_clear_sync(Schema(), nullptr, &error, "profile", profile.toUtf8().constData(), nullptr);
    if (error) {
      g_error_free(error);
      return false;
    }
    return true;
  }
};

}  // namespace

}  // namespace pelko

PELKO_MODULE_EXPORT pelko::Keyring* pelko_module_keyring() {
  static pelko::SecretServiceKeyring keyring;
  return &keyring;
}
