/*
 * Exercises AppModel's main cycle on a fake environment: loading the caches, reading Messages,
 * assessing the conversations and listing them. Reads and assessments finish through the event
 * loop, so tests wait on conditions, while timers run on a virtual clock that moves when a test
 * advances it. Files, errors and arguments have to be set in the environment before the model is
 * made if they are to matter at start. Generation counters and the switch to the sample inbox
 * decide which late results are still accepted.
 */
#include "core/AppModel.h"
#include "support/FakeAppEnvironment.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The number is taken from the id's hash, cut to four padded digits, so it has the form of a real
// one and stays the same for the same id.
Conversation conversation(const QString &id, double date, const QString &text = "Can you call me back?",
                          bool fromMe = false)
{
    return Conversation(id, "Person " + id, {"+1415555" + QString("%1").arg(qHash(id) % 10000, 4, 10, QChar('0'))},
                        {Message(id + "-m", text, date, fromMe, false, "")});
}

// Keeps the event loop running while it polls, which is what lets reads and assessments arrive.
bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    return QTest::qWaitFor(condition, ms);
}

class AppModelTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }

    std::unique_ptr<AppModel> makeModel()
    {
        auto model = std::make_unique<AppModel>(env.make());
        return model;
    }

    // Waits until every queued pass has been applied.
    void settle(AppModel &model)
    {
        // The signal has to come after the spy is set, and the generation must still be the one
        // seen on entry. With nothing pending it gives up after two seconds without failing the
        // test.
        const qint64 pass = model.assessmentGeneration();
        QSignalSpy spy(&model, &AppModel::assessmentsChanged);
        waitFor([&] { return model.assessmentGeneration() == pass && !spy.isEmpty(); }, 2000);
    }

    // Appending makes the file longer as well as newer, and creates it when it is absent.
    void touch(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(bytes);
    }

    FakeAppEnvironment env;
};

} // namespace

TEST_F(AppModelTest, FirstRunStartsEmptyWithOnboarding)
{
    auto model = makeModel();
    EXPECT_TRUE(model->snapshot().conversations.isEmpty());
    // The earliest possible date marks an inbox that was never captured.
    EXPECT_EQ(model->snapshot().capturedAt, ReferenceTime::distantPast);
    EXPECT_EQ(model->snapshot().source, "Mac Messages");
    EXPECT_TRUE(model->showOnboarding());
    EXPECT_EQ(model->selectedTab(), "Today");
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->currentSnapshotForSync()) << "nothing read or loaded yet";
}

TEST_F(AppModelTest, StartUpLoadsTheCachesInOrder)
{
    // "dup" appears twice with different dates. Neither copy can be taken for the right one, so
    // just "a" remains.
    InboxSnapshot cached({conversation("a", 10), conversation("dup", 11), conversation("dup", 12)},
                         {Disposition("dup", "r", AttentionState::Handled, std::nullopt, 1)}, 500);
    env.files["inbox.enc"] = cached.toJsonBytes();
    OnboardingProfile profile;
    profile.focus = OnboardingProfile::Focus::Timely;
    profile.completed = true;
    env.files["profile.enc"] = profile.toJsonBytes();
    // The opposite of what the Timely focus sets, so the check at the end shows a real change.
    QSettings().setValue("inboxNewestFirst", false);

    auto model = makeModel();
    ASSERT_EQ(model->snapshot().conversations.size(), 1) << "both copies of a duplicated id are dropped";
    // The state for "dup" stays although its conversations were dropped.
    EXPECT_EQ(model->snapshot().dispositions.size(), 1);
    EXPECT_FALSE(model->showOnboarding());
    EXPECT_EQ(model->selectedTab(), "Replies");
    EXPECT_TRUE(model->newestFirst());
    EXPECT_TRUE(QSettings().value("inboxNewestFirst").toBool()) << "the focus rewrites the stored order";
}

TEST_F(AppModelTest, UnreadableCachesAndTheSampleInbox)
{
    env.loadErrors["inbox.enc"] = "The stored file could not be opened.";
    env.files["drafts.enc"] = R"({"k":{"revision":"r","text":"t"}})";   // no "personalized"
    {
        auto model = makeModel();
        EXPECT_EQ(model->error(), AppModel::savedInboxError);
        EXPECT_TRUE(model->preparedDrafts().isEmpty());
    }
    // The unreadable inbox is still in place, so the start meets the error first and the sample
    // inbox then clears it.
    env.arguments = {"tavrune", "--demo"};
    auto model = makeModel();
    EXPECT_TRUE(model->demo());
    EXPECT_EQ(model->dataGeneration(), 1);
    EXPECT_FALSE(model->error()) << "the sample inbox clears the cache error";
    EXPECT_EQ(model->snapshot().conversations.size(), 7);
}

TEST_F(AppModelTest, OnlyTheNewestPassIsApplied)
{
    auto model = makeModel();
    // Lets the pass started at construction finish, so it does not mix with the two below.
    settle(*model);
    InboxSnapshot first({conversation("a", 10)}, {}, 1);
    InboxSnapshot second({conversation("b", 10)}, {}, 2);
    model->setSnapshot(first);
    // Set before the event loop runs again, so the first pass is outdated before its result can be
    // applied.
    model->setSnapshot(second);
    // Until its pass arrives, a conversation gets a placeholder marked as uncertain, which keeps
    // it out of the count.
    EXPECT_EQ(model->assessment(second.conversations[0]).reason, "Organizing this conversation…");
    EXPECT_TRUE(model->assessment(second.conversations[0]).uncertain);
    EXPECT_EQ(model->attentionCount(), 0) << "placeholders are not counted";

    ASSERT_TRUE(waitFor([&] { return model->assessments().contains("b"); }));
    // The result for "a" may come later than the one for "b"; the pause gives it the chance to be
    // applied wrongly.
    QTest::qWait(50);
    EXPECT_FALSE(model->assessments().contains("a")) << "the first pass's result is dropped";
}

TEST_F(AppModelTest, DispositionsIndexedByLaterUpdateTime)
{
    auto model = makeModel();
    const Conversation c = conversation("a", 10);
    // The latest state, at time 9, stands in the middle, so taking either the first or the last
    // entry would fail.
    model->setSnapshot(InboxSnapshot(
        {c},
        {Disposition("a", c.revision(), AttentionState::Handled, std::nullopt, 5),
         Disposition("a", c.revision(), AttentionState::Waiting, std::nullopt, 9),
         Disposition("a", c.revision(), AttentionState::Snoozed, std::nullopt, 1)},
        1));
    ASSERT_TRUE(waitFor([&] { return model->assessments().contains("a"); }));
    EXPECT_EQ(model->assessment(c).state, AttentionState::Waiting);
}

TEST_F(AppModelTest, StartLeavesOneTimerAndWatchesTheDatabase)
{
    // The watched path lies under the environment's home folder, so the test makes its own
    // database file there.
    QDir(env.home.path()).mkpath("Library/Messages");
    const QString db = env.home.path() + "/Library/Messages/chat.db";
    touch(db, "x");
    env.setConversations({conversation("a", 10)});
    auto model = makeModel();

    model->start();
    // A second start must not add a second timer or a second read.
    model->start();
    EXPECT_EQ(env.clock.pendingTimers(), 1);
    ASSERT_TRUE(waitFor([&] { return !model->loading() && env.reads() == 1; }));

    // First tick: the stored signature is empty, so it reads again.
    env.clock.advance(2000);
    ASSERT_TRUE(waitFor([&] { return !model->loading() && env.reads() == 2; }));
    EXPECT_TRUE(model->databaseSignature().endsWith(":-")) << "no -wal file";

    // Unchanged files: no read until 30 seconds after the last successful one.
    for (int i = 0; i < 13; ++i) {
        env.clock.advance(2000);
        // Lets a read that was wrongly started be counted before the next tick.
        QTest::qWait(5);
    }
    EXPECT_EQ(env.reads(), 2);
    // Brings the time since the last read to 26 + 4 = 30 seconds, and the files are read again
    // though unchanged.
    env.clock.advance(4000);
    ASSERT_TRUE(waitFor([&] { return !model->loading() && env.reads() == 3; }));

    // A touched -wal file is seen within one tick.
    touch(db + "-wal", "log");
    env.clock.advance(2000);
    ASSERT_TRUE(waitFor([&] { return !model->loading() && env.reads() == 4; }));
    EXPECT_EQ(env.clock.pendingTimers(), 1);
}

TEST_F(AppModelTest, RefreshPublishesSavesOrKeepsThePreviousInbox)
{
    env.setConversations({conversation("a", 10), conversation("b", 20)});
    auto model = makeModel();
    // A state for a conversation the read will not return; it has to be carried over all the same.
    model->mergeDispositions({Disposition("gone", "r", AttentionState::Handled, std::nullopt, 1)});
    bool done = false;
    model->refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(model->snapshot().conversations.size(), 2);
    EXPECT_EQ(model->snapshot().source, AppModel::readSource);
    EXPECT_EQ(model->snapshot().dispositions.size(), 1) << "dispositions survive a read";
    ASSERT_TRUE(env.files.contains("inbox.enc"));
    EXPECT_EQ(InboxSnapshot::fromJsonBytes(env.files["inbox.enc"])->conversations.size(), 2);
    EXPECT_TRUE(model->currentSnapshotForSync());

    env.setReadError("Tavrune can’t read Messages yet.");
    done = false;
    model->refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(model->error(), "Tavrune can’t read Messages yet.");
    // The two conversations from the first read stay, as a failed read replaces nothing.
    EXPECT_EQ(model->snapshot().conversations.size(), 2);
    EXPECT_FALSE(model->loading());
}

TEST_F(AppModelTest, ContactNamesThatComeAfterTheInboxRenameIt)
{
    // One message serves both conversations, since only the names matter here.
    const Message hello("m", "Hi", 10, false, false, "");
    env.setConversations({Conversation("ann", "+14155550101", {"+14155550101"}, {hello}),
                          Conversation("club", "Book club", {"+14155550101", "+14155550202"}, {hello})});
    env.contacts->status = ContactStore::Authorization::Authorized;
    // Written differently from the inbox's number, so the match has to work on normalized numbers.
    env.contacts->contacts = {{"ann", "Ann Archer", {"(415) 555-0101"}, {}, {}}};
    // Holds the contacts back, which fixes the order: the inbox arrives first and shows the bare
    // number.
    env.contacts->holdEnumerations = true;
    auto model = makeModel();
    model->start();
    ASSERT_TRUE(env.contacts->waitForHeldEnumeration());
    ASSERT_TRUE(waitFor([&] { return !model->loading() && env.reads() == 1; }));
    // An unknown id gives an empty name, which fails the comparisons below.
    auto nameOf = [&](const QString &id) {
        for (const Conversation &c : model->snapshot().conversations)
            if (c.id == id)
                return c.name;
        return QString();
    };
    EXPECT_EQ(nameOf("ann"), "+14155550101") << "the inbox came first";

    env.contacts->holdEnumerations = false;
    env.contacts->releaseEnumeration();
    ASSERT_TRUE(waitFor([&] { return nameOf("ann") == "Ann Archer"; }));
    EXPECT_EQ(nameOf("club"), "Book club");
    // The renamed inbox is saved as well, so the next start shows the name without waiting for the
    // contacts.
    const auto saved = InboxSnapshot::fromJsonBytes(env.files["inbox.enc"]);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::any_of(saved->conversations.cbegin(), saved->conversations.cend(),
                            [](const Conversation &c) { return c.name == "Ann Archer"; }));
}

TEST_F(AppModelTest, AReadThatOutlivesTheSampleSwitchIsDropped)
{
    env.setConversations({conversation("real", 10)});
    auto model = makeModel();
    // Keeps the read running across the switch to the sample inbox.
    env.holdReads(true);
    bool done = false;
    model->refresh([&] { done = true; });
    EXPECT_TRUE(model->loading());
    bool second = false;
    model->refresh([&] { second = true; });
    // Its callback runs without a new read; the first caller's waits for the real end.
    EXPECT_TRUE(second) << "a refresh while one reads returns at once";
    model->enterDemo();
    env.holdReads(false);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(model->loading());
    // The late result would have replaced the sample conversations with "real" and saved them.
    EXPECT_EQ(model->snapshot().conversations.size(), 7);
    EXPECT_FALSE(env.files.contains("inbox.enc"));
}

TEST_F(AppModelTest, TodayListsAtMostSixUnlessSearchingOrSelecting)
{
    auto model = makeModel();
    QList<Conversation> list;
    for (int i = 0; i < 9; ++i)
        list << conversation(QString("c%1").arg(i), 100);   // equal dates
    model->setSnapshot(InboxSnapshot(list, {}, 1));
    ASSERT_TRUE(waitFor([&] { return model->assessments().size() == 9; }));
    ASSERT_EQ(model->attentionCount(), 9);

    auto ids = [&] {
        QStringList out;
        for (const Conversation &c : model->visibleConversations())
            out << c.id;
        return out;
    };
    EXPECT_EQ(ids(), QStringList({"c0", "c1", "c2", "c3", "c4", "c5"})) << "equal ranks order by id";
    // The word stands in each message's text, so all nine match and the limit of six is lifted.
    model->setSearch("call");
    EXPECT_EQ(ids().size(), 9);
    model->setSearch("");
    model->setBatchSelectionMode(true);
    EXPECT_EQ(ids().size(), 9);
    model->setBatchSelectionMode(false);
    // This filter narrows the list but, unlike a search or a selection, leaves the limit in force.
    model->setUnreadOnly(true);
    EXPECT_EQ(ids().size(), 6);
}

TEST_F(AppModelTest, ListsPutWhatNeedsYouFirstThenOrderByTheLatestMessage)
{
    auto model = makeModel();
    model->setSelectedTab("All");
    // "h" is handled, so it follows the rest whatever its date; "b" and "c" share a date.
    const Conversation h = conversation("h", 400);
    model->setSnapshot(InboxSnapshot(
        {conversation("a", 300), conversation("c", 200), h, conversation("b", 200), conversation("d", 100)},
        {Disposition("h", h.revision(), AttentionState::Handled, std::nullopt, 1)}, 1));
    ASSERT_TRUE(waitFor([&] { return model->assessments().size() == 5; }));
    auto ids = [&] {
        QStringList out;
        for (const Conversation &c : model->visibleConversations())
            out << c.id;
        return out;
    };
    const struct {
        bool newestFirst;
        QStringList order;
    } cases[] = {{true, {"a", "b", "c", "d", "h"}}, {false, {"d", "b", "c", "a", "h"}}};
    // "b" and "c" share the date 200 and keep their id order both ways: turning the direction
    // reverses the dates, not the tie.
    for (const auto &c : cases) {
        model->setNewestFirst(c.newestFirst);
        EXPECT_EQ(ids(), c.order) << "newest first: " << c.newestFirst;
    }
}

TEST_F(AppModelTest, MergingKeepsTheLaterAndEqualTimesKeepTheExisting)
{
    auto model = makeModel();
    model->mergeDispositions({Disposition("a", "r1", AttentionState::Handled, std::nullopt, 5)});
    // Time 5 equals the stored one, so "r1" stays; "b" is new and is added after it.
    model->mergeDispositions({Disposition("a", "r2", AttentionState::Waiting, std::nullopt, 5),
                              Disposition("b", "r", AttentionState::Snoozed, 99.0, 1)});
    ASSERT_EQ(model->snapshot().dispositions.size(), 2);
    EXPECT_EQ(model->snapshot().dispositions[0].revision, "r1");
    model->mergeDispositions({Disposition("a", "r3", AttentionState::Reply, std::nullopt, 6)});
    // Time 6 is later than 5, so the entry is replaced where it stands and the order of the list
    // is kept.
    EXPECT_EQ(model->snapshot().dispositions[0].revision, "r3");
    // One save for each of the three merges, the second included, because it added "b".
    EXPECT_EQ(env.saves["inbox.enc"], 3);

    // In the sample inbox a manual state is assessed but neither saved nor synced.
    model->enterDemo();
    const Conversation sample = model->snapshot().conversations.first();
    // The state takes effect on screen, but the save count must stay at three.
    model->setDisposition(AttentionState::Handled, sample, std::nullopt);
    EXPECT_EQ(env.saves["inbox.enc"], 3);
    EXPECT_EQ(model->snapshot().dispositions.last().conversationID, sample.id);
}

TEST_F(AppModelTest, ClearingTheCacheAndItsFailure)
{
    env.setConversations({conversation("a", 10)});
    auto model = makeModel();
    bool done = false;
    model->refresh([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The first attempt fails in the environment, before the model lets go of anything.
    env.clearError = "The cache could not be removed.";
    model->clearCache();
    EXPECT_EQ(model->error(), "The cache could not be removed.");
    EXPECT_EQ(model->snapshot().conversations.size(), 1) << "a failed removal changes nothing in memory";

    env.clearError.reset();
    // With the failure gone, the same call empties the memory, removes the file, clears the
    // earlier error and leaves the timer stopped.
    model->clearCache();
    EXPECT_TRUE(model->snapshot().conversations.isEmpty());
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(env.files.contains("inbox.enc"));
    EXPECT_FALSE(model->timerRunning());
}
