#pragma once

#include "core/Clock.h"
#include "deletion/DeletionStoreReader.h"
#include "support/SimulatedMessagesDatabase.h"

#include <QList>
#include <functional>
#include <map>

// A Messages database held in memory: chats with their handles, active messages and
// Recently Deleted, read the way the deletion engine reads the real one. Used on the
// test's thread only.
class InMemoryMessagesStore final : public DeletionStoreReader, public SimulatedMessagesDatabase {
public:
    struct Chat {
        QString name;
        QStringList handles;
        QList<Message> active;   // oldest first
        int recoverable = 0;
    };

    explicit InMemoryMessagesStore(const Clock *clock = nullptr) : m_clock(clock) {}

    // A chat with `messages` incoming messages; the name defaults to the only handle.
    void addChat(const QString &id, const QStringList &handles, int messages = 3, const QString &name = {});
    void addMessage(const QString &chatID, const QString &text);
    void removeChat(const QString &chatID) { m_chats.erase(chatID); }
    Chat &chat(const QString &chatID) { return m_chats.at(chatID); }
    Conversation conversation(const QString &chatID) const;

    QList<Conversation> readConversations() override;
    QHash<QString, DeletionStoreIdentity> storeIdentities(const QStringList &chatIDs) override;
    bool moveToRecentlyDeleted(const QString &handle) override;

    // Fault switches and records.
    std::optional<QString> readFailure;                   // every read throws this text
    std::function<void(const QString &chatID)> beforeIdentityRead;
    std::function<void()> beforeConversationsRead;
    QStringList identityReads;          // chat ids, one per storeIdentity call
    QList<qint64> identityReadTimes;    // monotonic ms of each
    int conversationReads = 0;
    int identityListReads = 0;

private:
    void failIfAsked() const;
    DeletionStoreIdentity identityOf(const QString &chatID, const Chat &chat) const;

    const Clock *m_clock;
    std::map<QString, Chat> m_chats;
    int m_nextMessage = 1;
    double m_nextDate = 1000;
};
