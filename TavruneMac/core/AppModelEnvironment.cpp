/*
 * Fills in the callbacks and platform objects through which the model reaches the desktop.
 * system() builds the environment and calls useSecureStore() for the sealed-file callbacks, which
 * can also be installed on their own. Those callbacks capture nothing and all act on the static
 * SecureStore, so every environment using them shares one store and one keychain.
 */
#include "core/AppModelEnvironment.h"

#include "core/MessagesReader.h"
#include "core/SecureStore.h"
#include "platform/ICalendarEventStore.h"
#include "platform/LocalChatCompletionsModel.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/SmsUrlMessageComposer.h"
#include "platform/VCardContactStore.h"

#include <QCoreApplication>

AppModelEnvironment AppModelEnvironment::system()
{
    AppModelEnvironment env;
    env.arguments = QCoreApplication::arguments();
    env.readConversations = []() -> ReadResult {
        try {
            // A MessagesReadError comes back as the QString alternative of ReadResult; an
            // exception of another type would pass through to the caller.
            return MessagesReader::readConversations();
        } catch (const MessagesReadError &error) {
            return error.description();
        }
    };
    useSecureStore(env);
    // Every secret and sealed file goes through the desktop keyring.
    env.keychain = std::make_shared<SecretServiceKeychain>();
    // The store gets a bare pointer while env shares ownership, so some copy of env.keychain has
    // to live as long as the store may use it.
    SecureStore::setKeychain(env.keychain.get());
    env.contactStore = std::make_shared<VCardContactStore>();
    env.eventStore = std::make_shared<ICalendarEventStore>();
    env.languageModel = std::make_shared<LocalChatCompletionsModel>();
    env.messageComposer = std::make_shared<SmsUrlMessageComposer>();
    return env;
}

void AppModelEnvironment::useSecureStore(AppModelEnvironment &env)
{
    env.loadSealed = [](const QString &name) {
        Loaded loaded;
        auto result = SecureStore::loadBytes(name);
        if (!result) {
            loaded.error = result.error().description;
            // Asked only after a failed load, to tell a key that cannot be read yet from other
            // failures.
            loaded.awaitingKey = SecureStore::awaitsKey(name);
        } else {
            loaded.bytes = result.value();
        }
        return loaded;
    };
    env.saveSealed = [](const QString &name, const QByteArray &plaintext) -> std::optional<QString> {
        if (auto failure = SecureStore::saveBytes(plaintext, name))
            return failure->description;
        return std::nullopt;
    };
    env.clearCache = []() -> std::optional<QString> {
        if (auto failure = SecureStore::clearCache())
            return failure->description;
        return std::nullopt;
    };
    env.markDamaged = [](const QString &name) { SecureStore::markDamaged(name); };
    env.unlockStore = [] { return SecureStore::requestStorageKey().ok(); };
    env.checkStore = [] { return SecureStore::checkStorageKey().ok(); };
}
