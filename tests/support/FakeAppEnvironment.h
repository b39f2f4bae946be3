#pragma once

#include "core/AppModelEnvironment.h"
#include "support/FakeContactStore.h"
#include "support/FakeEventStore.h"
#include "support/FakeLanguageModel.h"
#include "support/FakeMessageComposer.h"
#include "support/InMemoryJournalStore.h"
#include "support/InMemoryKeychain.h"
#include "support/InMemoryMessagesStore.h"
#include "support/SecureStoreSandbox.h"
#include "support/LoopbackNearbyHub.h"
#include "support/VirtualClock.h"

#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <atomic>

// An application-model environment of doubles: sealed files in memory, a scripted
// database read, a virtual clock and a temporary home folder.
class FakeAppEnvironment {
public:
    FakeAppEnvironment();

    AppModelEnvironment make();

    // Keys the services keep in the keychain (the pairing key) stay in memory.
    SecureStoreSandbox sandbox;
    VirtualClock clock;
    QTemporaryDir home;
    QStringList arguments;
    // The platform layers; the model is unavailable until a test says otherwise.
    std::shared_ptr<FakeContactStore> contacts = std::make_shared<FakeContactStore>();
    std::shared_ptr<FakeEventStore> events = std::make_shared<FakeEventStore>();
    std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>();
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<FakeMessageComposer> composer = std::make_shared<FakeMessageComposer>();
    LoopbackNearbyHub nearby;

    // Sealed files through the real secure store in the sandbox (its keychain double
    // holds the key) instead of the map below.
    bool sealedFiles = false;
    // Sealed files by name (plaintext); a name in loadErrors fails to load.
    QHash<QString, QByteArray> files;
    QHash<QString, QString> loadErrors;
    std::optional<QString> saveError;
    std::optional<QString> clearError;
    QHash<QString, int> saves;
    QHash<QString, QList<QByteArray>> history;   // every saved plaintext, in order

    // The next database reads answer this; each read counts.
    void setConversations(QList<Conversation> conversations);
    void setReadError(const QString &error);
    // Holds reads until released (to test reads that overlap other work).
    void holdReads(bool hold) { m_hold = hold; }
    int reads() const { return m_reads; }

private:
    mutable QMutex m_mutex;
    AppModelEnvironment::ReadResult m_result = QList<Conversation>{};
    std::atomic<int> m_reads{0};
    std::atomic<bool> m_hold{false};
};
