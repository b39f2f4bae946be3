// The engine with its real reader and sealed journal, over a Messages database file
// that the simulated Messages application changes.
#include "DeletionEngineFixture.h"

#include "core/MessagesReader.h"
#include "core/SecureStore.h"
#include "deletion/DeletionJournal.h"
#include "support/MessagesDatabaseBuilder.h"
#include "support/SecureStoreSandbox.h"
#include "support/SqliteMessagesDatabase.h"

#include <QFile>
#include <QTemporaryDir>

using State = DeletionItemState;

namespace {
const QString moved = QStringLiteral("Moved to Recently Deleted in Apple Messages");
}

class MacDeletionEngineDatabaseTest : public DeletionEngineFixture {
protected:
    SecureStoreSandbox sandbox;
    QTemporaryDir dir;
    // Initialised from dir, so it has to be declared after it.
    QString path = dir.filePath("chat.db");
    std::unique_ptr<MessagesDatabaseBuilder> db;
    std::unique_ptr<SqliteMessagesDatabase> messages;
    // Maps a chat's guid to its database row, which addMessage needs to attach a message.
    QHash<QString, qint64> rows;
    // Shared by all chats, so message ids stay unique across the whole database.
    int nextMessage = 1;

    // The path is overridden before anything reads through MessagesReader. The chats are committed
    // before the second access to the file is set up, because other connections do not see
    // uncommitted rows.
    void SetUp() override
    {
        MessagesReader::overrideDatabasePath(path);
        db = std::make_unique<MessagesDatabaseBuilder>(path);
        ASSERT_TRUE(db->ok());
        addChat("chat-a", {"+15552000001"});
        addChat("chat-b", {"bea@example.com"});
        addChat("chat-g", {"+15552000002", "+15552000003"});
        db->commit();
        messages = std::make_unique<SqliteMessagesDatabase>(path);
    }

    // The override is static and would outlast this test, so it is cleared for those that follow.
    void TearDown() override { MessagesReader::overrideDatabasePath({}); }

    // Gives the chat three messages, the count the tests later expect. The row is stored first
    // because addMessage looks it up by guid.
    void addChat(const QString &guid, const QStringList &handles)
    {
        rows.insert(guid, db->addChat(guid, {}, handles));
        for (int i = 0; i < 3; ++i)
            addMessage(guid, QStringLiteral("hello %1").arg(i));
    }

    void addMessage(const QString &guid, const QString &text)
    {
        // Recent by the real clock, which the inbox read measures its six months by.
        const int n = nextMessage++;
        // Adding n makes every later message newer than the one before. Only the group names a
        // sender. The caller still has to commit before other readers can see the row.
        db->addMessage(rows.value(guid), QStringLiteral("msg-%1").arg(n), text, ReferenceTime::now() - 3600 + n,
                       false, guid == "chat-g" ? QStringLiteral("+15552000002") : QString());
    }

    // The application's own reader and journal; only the driver and the clock are doubles.
    void startOnDatabase()
    {
        auto owned = std::make_unique<SimulatedMessagesDriver>(*messages, clock);
        // The raw pointer is taken before ownership moves into the engine. It is valid only as
        // long as that engine lives, and each new start replaces it.
        driver = owned.get();
        engine = std::make_unique<MacDeletionEngine>(
            MacDeletionEngine::Dependencies{nullptr, nullptr, std::move(owned), &clock, executor.poster()});
    }

    // Follows the order of ids, not that of the inbox, so item positions in the plan are known. An
    // id the inbox does not contain is left out without an error.
    QList<DeletionCandidate> inboxCandidates(const QStringList &ids)
    {
        QList<DeletionCandidate> out;
        const QList<Conversation> inbox = MessagesReader::readConversations();
        for (const QString &id : ids)
            for (const Conversation &c : inbox)
                if (c.id == id)
                    out.append(DeletionCandidate(c));
        return out;
    }

    // An error fails the test but still gives back an empty plan, so the caller never reads a
    // missing optional.
    DeletionPlan prepareFromInbox(const QStringList &ids)
    {
        const DeletionResponse r = send(DeletionCommand::prepare(inboxCandidates(ids)));
        EXPECT_FALSE(r.error) << r.error.value_or(QString()).toStdString();
        return r.plan.value_or(DeletionPlan{});
    }

    // Returns the raw sealed bytes. An empty result also stands for a file that could not be
    // opened.
    QByteArray journalFile() const
    {
        QFile f(sandbox.filePath("deletion-journal.enc"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(MacDeletionEngineDatabaseTest, DeletesIntoRecentlyDeletedAndTheSealedJournalSurvivesARestart)
{
    startOnDatabase();
    const DeletionPlan plan = prepareFromInbox({"chat-a", "chat-b", "chat-g"});
    ASSERT_EQ(plan.items.size(), 3);
    // All three chats are in the plan, but the group is not eligible, so two remain to be deleted.
    ASSERT_EQ(plan.eligibleCount(), 2);
    ASSERT_TRUE(send(DeletionCommand::commit(plan.id)).receipt);
    finishBatch();

    const DeletionReceipt receipt = receiptOf(plan.id);
    EXPECT_EQ(receipt.items[0].state, State::deleted);
    EXPECT_EQ(receipt.items[1].state, State::deleted);
    EXPECT_EQ(receipt.items[2].state, State::skipped);
    const auto a = MessagesReader::storeIdentity("chat-a", path);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->activeCount, 0);
    EXPECT_EQ(a->recoverableCount, 3);
    EXPECT_EQ(MessagesReader::storeIdentity("chat-g", path)->activeCount, 3);

    // The file is sealed, not plain JSON, and a new engine reads the same final receipt.
    EXPECT_FALSE(journalFile().contains("chat-a"));
    const QByteArray sealed = journalFile();
    // The old engine is destroyed first. Assigning the new one directly would build it while the
    // old one was still alive, and the two would share the journal file.
    engine.reset();
    startOnDatabase();
    // The new engine has run no batch itself, so it can know this receipt only from the file.
    EXPECT_EQ(receiptOf(plan.id), receipt);
    EXPECT_EQ(journalFile(), sealed) << "a journal without active batches is not rewritten";
}

TEST_F(MacDeletionEngineDatabaseTest, NewMessageInTheDatabaseAfterReviewSkipsThatConversation)
{
    startOnDatabase();
    const DeletionPlan plan = prepareFromInbox({"chat-a", "chat-b"});
    // Written between review and commit, which takes chat-a from 3 messages to 4. chat-b is
    // unchanged and is still deleted: one outdated item is skipped and does not stop the batch.
    addMessage("chat-a", "still there?");
    db->commit();
    send(DeletionCommand::commit(plan.id));
    finishBatch();
    EXPECT_EQ(outcome(receiptOf(plan.id)),
              (Outcome{{State::skipped, "Conversation changed after review. Skipped before deletion."},
                       {State::deleted, moved}}));
    EXPECT_EQ(MessagesReader::storeIdentity("chat-a", path)->activeCount, 4);
}

TEST_F(MacDeletionEngineDatabaseTest, InterruptedBatchInTheSealedJournalIsClosedOnStart)
{
    const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");
    // The state a process would leave behind if it ended during the first item: one being deleted
    // and two still waiting.
    const DeletionReceipt running(id, 1,
                                  {{"chat-a", "+15552000001", State::deleting, "Checking the exact conversation in Messages"},
                                   {"chat-b", "bea@example.com", State::queued, "Waiting"},
                                   {"chat-c", "cy@example.com", State::queued, "Waiting"}});
    // saveBytes returns an error if there is one, hence ASSERT_FALSE. The journal has to be in
    // place before the engine starts.
    ASSERT_FALSE(SecureStore::saveBytes(DeletionJournal::encode({running}), "deletion-journal.enc"));
    startOnDatabase();
    // Gives the work that follows the start time to finish before the file is read back.
    advance(5000);
    const auto reopened = SecureStore::loadBytes("deletion-journal.enc");
    ASSERT_TRUE(reopened && reopened.value());
    const auto saved = DeletionJournal::decode(*reopened.value());
    ASSERT_TRUE(saved && saved->size() == 1);
    EXPECT_FALSE(saved->first().isActive());
    // The file and the running engine must tell the same story about the closed batch.
    EXPECT_EQ(saved->first(), receiptOf(id));
    // Closing the batch must not pick it up again: the driver gets no call and chat-a keeps its 3
    // messages.
    EXPECT_TRUE(driver->deletions.isEmpty());
    EXPECT_EQ(MessagesReader::storeIdentity("chat-a", path)->activeCount, 3);
}

TEST_F(MacDeletionEngineDatabaseTest, DamagedSealedJournalIsLeftByteForByte)
{
    startOnDatabase();   // makes the private folder and the storage key
    engine.reset();
    QFile file(sandbox.filePath("deletion-journal.enc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray damaged(64, '\x5a');
    file.write(damaged);
    file.close();

    startOnDatabase();
    const QString text =
        QStringLiteral("The deletion journal could not be read. Deletion is disabled to prevent accidental retries.");
    const QString id = QStringLiteral("0F0E0D0C-0B0A-4908-8706-050403020100");
    // All four commands are refused with the same text, including status, which only asks.
    for (const DeletionCommand &command : {DeletionCommand::prepare(inboxCandidates({"chat-a"})),
                                           DeletionCommand::commit(id), DeletionCommand::status(id),
                                           DeletionCommand::cancel(id)})
        EXPECT_EQ(send(command).error, text);
    // Refusing must not replace the file with a new empty journal, since that would lose the
    // record of earlier attempts.
    EXPECT_EQ(journalFile(), damaged);
}
