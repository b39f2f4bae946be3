// glib's headers come before any Qt header: Qt's keyword macros (signals, slots)
// collide with names used inside glib.
#define QT_NO_KEYWORDS
#include <libsecret/secret.h>

#include "platform/SecretServiceKeychain.h"

namespace {

const SecretSchema *itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema made{};   // every reserved field zero
        made.name = "local.wendlow.private.Item";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Takes ownership of a GError; true when there was one.
bool consumeError(GError *error)
{
    if (!error)
        return false;
    // The keyring daemon went away or was replaced (unlocking by restarting it): the shared
    // connection still names the old one, so the next call connects afresh.
    if (error->domain == G_DBUS_ERROR)
        secret_service_disconnect();
    g_error_free(error);
    return true;
}

enum class Presence { present, absent, unknown };

// Whether an item exists, locked or not, without unlocking or loading its secret.
Presence presence(const QByteArray &service, const QByteArray &account)
{
    GError *error = nullptr;
    GList *items = secret_password_search_sync(itemSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               service.constData(), "account", account.constData(), nullptr);
    const bool failed = consumeError(error);
    const bool any = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (failed)
        return Presence::unknown;
    return any ? Presence::present : Presence::absent;
}

Keychain::Status store(const QByteArray &service, const QByteArray &account, const QByteArray &value)
{
    SecretValue *secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
    const QByteArray label = service + " (" + account + ")";
    GError *error = nullptr;
    // Replaces an item with the same attributes, so the keyring keeps one per account.
    const gboolean stored = secret_password_store_binary_sync(
        itemSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret, nullptr, &error, "service",
        service.constData(), "account", account.constData(), nullptr);
    secret_value_unref(secret);
    const bool failed = consumeError(error);
    return stored && !failed ? Keychain::Status::ok : Keychain::Status::failed;
}

}   // namespace

Keychain::ReadResult SecretServiceKeychain::read(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError *error = nullptr;
    SecretValue *secret = secret_password_lookup_binary_sync(itemSchema(), nullptr, &error, "service", s.constData(),
                                                             "account", a.constData(), nullptr);
    if (consumeError(error)) {
        if (secret)
            secret_value_unref(secret);
        return ReadResult::failed();
    }
    if (secret) {
        gsize length = 0;
        const gchar *bytes = secret_value_get(secret, &length);
        QByteArray value(bytes, qsizetype(length));
        secret_value_unref(secret);
        return ReadResult::found(std::move(value));
    }
    // No value without an error also happens when the item exists but its collection
    // stayed locked (an unlock prompt dismissed): only a search that sees no item at
    // all counts as "not found".
    switch (presence(s, a)) {
    case Presence::absent: return ReadResult::notFound();
    case Presence::present:
    case Presence::unknown: break;
    }
    return ReadResult::failed();
}

Keychain::ReadResult SecretServiceKeychain::readQuietly(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError *error = nullptr;
    SecretService *secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (consumeError(error) || !secrets) {
        if (secrets)
            g_object_unref(secrets);
        return ReadResult::failed();
    }
    GHashTable *attributes =
        secret_attributes_build(itemSchema(), "service", s.constData(), "account", a.constData(), nullptr);
    // Without SECRET_SEARCH_UNLOCK nothing is unlocked, so no prompt appears; secrets
    // come only with items that are already unlocked.
    GList *items = secret_service_search_sync(
        secrets, itemSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    const bool searchFailed = consumeError(error);

    ReadResult result = ReadResult::failed();
    bool anyItem = false;
    for (GList *entry = items; entry && !searchFailed; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        anyItem = true;
        if (secret_item_get_locked(item))
            continue;
        if (SecretValue *secret = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(secret, &length);
            result = ReadResult::found(QByteArray(bytes, qsizetype(length)));
            secret_value_unref(secret);
            break;
        }
    }
    g_list_free_full(items, g_object_unref);

    if (!searchFailed && !anyItem) {
        // No item. That is only certain, and a new one can only be stored without a
        // prompt, when the default collection is unlocked.
        SecretCollection *collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        const bool aliasFailed = consumeError(error);
        if (!aliasFailed && collection && !secret_collection_get_locked(collection))
            result = ReadResult::notFound();
        if (collection)
            g_object_unref(collection);
    }
    g_object_unref(secrets);
    return result;
}

Keychain::Status SecretServiceKeychain::update(const QString &service, const QString &account, const QByteArray &value)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    switch (presence(s, a)) {
    case Presence::absent: return Status::notFound;
    case Presence::unknown: return Status::failed;
    case Presence::present: break;
    }
    return store(s, a, value);
}

Keychain::Status SecretServiceKeychain::add(const QString &service, const QString &account, const QByteArray &value)
{
    return store(service.toUtf8(), account.toUtf8(), value);
}

Keychain::Status SecretServiceKeychain::remove(const QString &service, const QString &account)
{
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(itemSchema(), nullptr, &error, "service", s.constData(),
                                                        "account", a.constData(), nullptr);
    if (consumeError(error))
        return Status::failed;
    return removed ? Status::ok : Status::notFound;
}
