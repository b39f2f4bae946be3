#pragma once

#include "core/Clock.h"
#include "core/Conversation.h"
#include "platform/NearbyLink.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ContactStore;
class MacDeletionEngine;
class EventStore;
class Keychain;
class LanguageModel;
class MessageComposer;

// Everything the application model reaches outside the process, so that the model
// runs against the desktop in the application and against doubles in tests.
struct AppModelEnvironment {
    // Result of a sealed-file load: the plaintext, none when the file does not exist,
    // or the error's user-facing text.
    struct Loaded {
        std::optional<QByteArray> bytes;
        std::optional<QString> error;
        // The file is there but its key could not be read (a locked keyring): it is
        // intact, and must not be written before it has been loaded.
        bool awaitingKey = false;
    };
    using ReadResult = std::variant<QList<Conversation>, QString>;

    Clock *clock = &Clock::system();
    QStringList arguments;
    QString homePath;   // for Library/Messages/chat.db
    // Runs on a background thread.
    std::function<ReadResult()> readConversations;
    std::function<Loaded(const QString &name)> loadSealed;
    std::function<std::optional<QString>(const QString &name, const QByteArray &plaintext)> saveSealed;
    std::function<std::optional<QString>()> clearCache;   // the error text on failure
    // A file that opened but whose record could not be decoded: set aside before the
    // next save replaces it.
    std::function<void(const QString &name)> markDamaged;
    // The key of the sealed files. Both wait on the keychain and run on a worker thread;
    // true once the key is there. unlockStore may ask the user to unlock the keyring,
    // checkStore never asks. None: the files need no key.
    std::function<bool()> unlockStore;
    std::function<bool()> checkStore;

    // Platform layers handed to the services the model creates.
    std::shared_ptr<ContactStore> contactStore;
    std::shared_ptr<EventStore> eventStore;
    std::shared_ptr<LanguageModel> languageModel;
    std::shared_ptr<Keychain> keychain;
    // Hands replies to the user's messaging app; none: the desktop's (an "sms:" address).
    std::shared_ptr<MessageComposer> messageComposer;
    // The nearby link of the sync endpoint; none: the desktop's (TCP with DNS-SD).
    NearbyLink::Factory makeNearbyLink;
    // The deletion engine; none: the application's own.
    std::function<std::unique_ptr<MacDeletionEngine>()> makeDeletionEngine;

    // The desktop: the real database reader, secure store and platform layers.
    static AppModelEnvironment system();
    // The sealed-file operations of the secure store, with the keychain it has.
    static void useSecureStore(AppModelEnvironment &env);
};
