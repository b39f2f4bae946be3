/*
 * Keeps chats in a map ordered by id and builds conversations and store identities from them on
 * demand. A read records itself, runs the test's hook if one applies, throws if a failure is set,
 * and only then looks at the chats, so a hook can still change what that same read returns.
 */
#include "support/InMemoryMessagesStore.h"

#include "core/ContactHandle.h"
#include "deletion/DeletionError.h"

#include <QCryptographicHash>
#include <algorithm>

void InMemoryMessagesStore::addChat(const QString &id, const QStringList &handles, int messages, const QString &name)
{
    Chat chat;
    chat.handles = handles;
    chat.name = name.isEmpty() ? handles.join(QStringLiteral(", ")) : name;
    m_chats[id] = chat;
    for (int i = 0; i < messages; ++i)
        addMessage(id, QStringLiteral("message %1").arg(i + 1));
}

void InMemoryMessagesStore::addMessage(const QString &chatID, const QString &text)
{
    Chat &chat = m_chats.at(chatID);
    const QString sender = chat.handles.value(0);
    // Ids and dates run on across all chats: M1 at 1000, M2 at 1060, and so on. A chat without
    // handles gives an empty sender.
    chat.active.append(Message(QStringLiteral("M%1").arg(m_nextMessage++), text, m_nextDate, false, false, sender));
    m_nextDate += 60;
}

Conversation InMemoryMessagesStore::conversation(const QString &chatID) const
{
    const Chat &chat = m_chats.at(chatID);
    return Conversation(chatID, chat.name, chat.handles, chat.active);
}

void InMemoryMessagesStore::failIfAsked() const
{
    if (readFailure)
        throw DeletionError(*readFailure);
}

QList<Conversation> InMemoryMessagesStore::readConversations()
{
    ++conversationReads;
    if (auto hook = beforeConversationsRead)   // a copy: the hook may clear itself
        hook();
    failIfAsked();
    QList<Conversation> out;
    // A chat emptied by moveToRecentlyDeleted() drops out here, while storeIdentities() still
    // returns it.
    for (const auto &[id, chat] : m_chats)
        if (!chat.active.isEmpty())
            out.append(conversation(id));
    return out;
}

DeletionStoreIdentity InMemoryMessagesStore::identityOf(const QString &chatID, const Chat &chat) const
{
    // Sorted and without repeats, so the order in which handles were added does not alter the
    // identity.
    QStringList participants = chat.handles;
    participants.removeDuplicates();
    std::sort(participants.begin(), participants.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Only the newest 20 messages are hashed, newest first: with 25 active, indexes 24 down to 5.
    // A changed text at index 4 leaves the digest as it was.
    for (qsizetype i = chat.active.size() - 1, n = 0; i >= 0 && n < 20; --i, ++n) {
        const Message &m = chat.active[i];
        hash.addData((m.id + QLatin1Char('|') + m.text + (m.isFromMe ? QLatin1String("|1") : QLatin1String("|0"))).toUtf8());
    }
    // Counts one-to-one chats with active messages whose handle normalizes to the same key, this
    // chat included. A group keeps 0.
    qint64 matching = 0;
    if (participants.size() == 1) {
        const QString key = ContactHandle::normalize(participants.first());
        for (const auto &[otherID, other] : m_chats) {
            QStringList handles = other.handles;
            handles.removeDuplicates();
            if (handles.size() == 1 && !other.active.isEmpty() && ContactHandle::normalize(handles.first()) == key)
                ++matching;
        }
    }
    return DeletionStoreIdentity(chatID, participants, chat.active.size(), chat.recoverable,
                                 QString::fromLatin1(hash.result().toHex()), matching);
}

QHash<QString, DeletionStoreIdentity> InMemoryMessagesStore::storeIdentities(const QStringList &chatIDs)
{
    // A single id counts as a targeted read, with its time and hook; any other number, even none,
    // counts as a list read.
    if (chatIDs.size() == 1) {
        identityReads.append(chatIDs.first());
        identityReadTimes.append(m_clock ? m_clock->monotonicMs() : 0);
        if (auto hook = beforeIdentityRead)
            hook(chatIDs.first());
    } else {
        ++identityListReads;
    }
    failIfAsked();
    QHash<QString, DeletionStoreIdentity> out;
    // Unknown ids are left out of the result, not reported as errors.
    for (const QString &id : chatIDs)
        if (const auto it = m_chats.find(id); it != m_chats.end())
            out.insert(id, identityOf(id, it->second));
    return out;
}

bool InMemoryMessagesStore::moveToRecentlyDeleted(const QString &handle)
{
    for (auto &[id, chat] : m_chats) {
        // The handle must match exactly, without normalizing, and be the chat's only one; the
        // first match in id order is moved.
        if (chat.handles == QStringList{handle}) {
            chat.recoverable += int(chat.active.size());
            chat.active.clear();
            return true;
        }
    }
    return false;
}
