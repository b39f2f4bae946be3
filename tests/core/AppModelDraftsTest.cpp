/*
 * Checks how AppModel stores, serves and writes reply drafts, on a fake environment that keeps
 * files in memory and runs on a virtual clock. A test either saves drafts through the model or
 * puts a serialized map into the fake "drafts.enc" before the model is made, because that file is
 * read at construction. Setting a snapshot then sets assessment and background drafting going, so
 * batch tests make the language model available first. Results are read back through preparedDraft
 * and through the save counts and the history of written bytes. The last tests turn to on-demand
 * reads and the prayer target, which use the same fixture.
 */
#include "core/AppModel.h"
#include "core/InboxEngine.h"
#include "replying/BatchReplyDraft.h"
#include "replying/Drafts.h"
#include "support/FakeAppEnvironment.h"

#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Times are in seconds, so the offsets below read directly as ages: now - 8 * 86400.0 is eight
// days ago.
const TimePoint now = 788918400.0;   // the virtual clock's start

// One incoming message with the id "<id>-a". Several tests build draft keys from that suffix by
// hand, so the two must stay in step.
Conversation person(const QString &id, TimePoint date, const QString &text = "Can you call me back?")
{
    // The last four characters of the id, padded with zeros, end the number: "c1" gives
    // "+141555500c1". It need not be digits, just differ between the ids used here.
    return Conversation(id, "Person " + id, {"+1415555" + id.right(4).rightJustified(4, '0')},
                        {Message(id + "-a", text, date, false, false, "")});
}

// Runs the Qt event loop while polling, so queued results can arrive. The virtual clock does not
// move by itself here; a condition that depends on it has to advance it.
bool waitFor(const std::function<bool()> &condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

class AppModelDraftsTest : public ::testing::Test {
protected:
    // Settings outlive a model, so a tab or order stored by one test would otherwise be picked up
    // by the next.
    void SetUp() override { QSettings().clear(); }

    // The environment is a fixture member and the model belongs to the test body, so the model is
    // destroyed first. Files and language model availability have to be set before this call.
    std::unique_ptr<AppModel> model(QList<Conversation> conversations)
    {
        auto m = std::make_unique<AppModel>(env.make());
        m->setSnapshot(InboxSnapshot(std::move(conversations), {}, now));
        return m;
    }

    // The bytes must parse as a draft map, since the optional is dereferenced without a check.
    static int draftCount(const QByteArray &json) { return PreparedDraft::mapFromJsonBytes(json)->size(); }

    FakeAppEnvironment env;
};

} // namespace

// A key is the byte length of the conversation id, the conversation id and the message id, joined
// by colons. The length tells where the first id ends.
TEST(AppModelDraftKey, CountsUtf8BytesAndKeepsPairsDistinct)
{
    EXPECT_EQ(AppModel::draftKey("chat-7", "m1"), "6:chat-7:m1");
    // One UTF-16 unit but two bytes in UTF-8, so counting QString characters would give "1:".
    EXPECT_TRUE(AppModel::draftKey(QString::fromUtf8("é"), "m").startsWith("2:"));
    // Without the length both would read "a:b:c"; with it they are "3:a:b:c" and "1:a:b:c".
    EXPECT_NE(AppModel::draftKey("a:b", "c"), AppModel::draftKey("a", "b:c"));
}

TEST_F(AppModelDraftsTest, AStoredDraftServesOnlyItsOwnTarget)
{
    Conversation c("chat-7", "Ana", {"+14155550101"},
                   {Message("a", "First question?", now - 100, false, false, ""),
                    Message("b", "Second question?", now - 50, false, false, "")});
    auto m = model({c});
    // The ASSERT inside leaves the lambda, not the test; a draft that could not be built shows up
    // in the checks that follow.
    auto save = [&](const QString &target, bool edited, const QString &text) {
        auto draft = BatchReplyDraft::from(c, text, target);
        ASSERT_TRUE(draft);
        m->saveDraft(*draft, edited, std::nullopt);
    };
    save("a", true, "Edited reply to A");
    ASSERT_TRUE(m->preparedDraft(c, QString("a")));
    EXPECT_EQ(m->preparedDraft(c, QString("a"))->text, "Edited reply to A");
    EXPECT_FALSE(m->preparedDraft(c, QString("b"))) << "a draft for A never serves B";

    // An unedited save never replaces the user's edit; an edited one does.
    const int saves = env.saves.value("drafts.enc");
    save("a", false, "Written text");
    EXPECT_EQ(m->preparedDraft(c, QString("a"))->text, "Edited reply to A");
    EXPECT_EQ(env.saves.value("drafts.enc"), saves) << "nothing is written";
    save("a", true, "Second edit");
    EXPECT_EQ(m->preparedDraft(c, QString("a"))->text, "Second edit");

    // The target's text changed: the draft no longer serves.
    Conversation edited = c;
    // The message keeps its id, so the lookup key is unchanged and the entry is turned down for
    // its content.
    edited.messages[0].text = "First question, edited?";
    EXPECT_FALSE(m->preparedDraft(edited, QString("a")));
}

TEST_F(AppModelDraftsTest, ServingRulesOfStoredEntries)
{
    const Conversation c = person("chat-1", now - 8 * 86400.0);   // eight days old
    const QString key = AppModel::draftKey(c.id, "chat-1-a");
    // An entry that meets every serving rule, so each case below can break one rule and show its
    // effect alone. Version 7 stands as the current context version and 6 as an older one.
    auto entry = [&] {
        PreparedDraft d;
        d.revision = c.revision();
        d.text = "Stored reply";
        d.personalized = true;
        d.contextVersion = 7;
        d.conversationID = c.id;
        d.messageID = "chat-1-a";
        d.targetText = c.messages[0].text;
        d.recipients = c.participants;
        return d;
    };
    struct Case {
        const char *name;
        std::function<void(PreparedDraft &)> change;
        bool served;
        bool apology;
    };
    const Case cases[] = {
        {"current background draft of an old message", [](PreparedDraft &) {}, true, true},
        {"older context version", [](PreparedDraft &d) { d.contextVersion = 6; }, false, false},
        {"older context version but edited", [](PreparedDraft &d) { d.contextVersion = 6; d.manuallyEdited = true; }, true, false},
        {"empty proposed slots only", [](PreparedDraft &d) { d.contextVersion.reset(); d.proposedSlots = QList<TimeSlot>{}; }, false, false},
        {"other recipients", [](PreparedDraft &d) { d.recipients = QStringList{"+19995550000"}; }, false, false},
        {"other revision", [](PreparedDraft &d) { d.revision = "old"; }, false, false},
    };
    // Each case needs a new model, because replacing the file's bytes does not reach a model that
    // has already loaded them.
    for (const Case &tc : cases) {
        PreparedDraft d = entry();
        tc.change(d);
        env.files["drafts.enc"] = PreparedDraft::mapToJsonBytes({{key, d}});
        auto m = model({c});
        const auto served = m->preparedDraft(c, std::nullopt);
        ASSERT_EQ(served.has_value(), tc.served) << tc.name;
        if (served) {
            // The apology is added when the draft is served: the stored text is just "Stored
            // reply", and the served one starts with the apology and ends with it. The user's own
            // edited text gets none, old message or not.
            EXPECT_EQ(served->text.startsWith(Drafts::delayApology()), tc.apology) << tc.name;
            EXPECT_TRUE(served->text.endsWith("Stored reply")) << tc.name;
        }
    }

    // An edited entry under the bare id serves only the latest incoming message.
    PreparedDraft bare = entry();
    // Without a conversation id and stored under c.id instead of a draftKey, the entry is found by
    // the fallback for the bare id.
    bare.conversationID.reset();
    bare.manuallyEdited = true;
    env.files["drafts.enc"] = PreparedDraft::mapToJsonBytes({{c.id, bare}});
    auto m = model({c});
    EXPECT_TRUE(m->preparedDraft(c, std::nullopt));
    EXPECT_FALSE(m->preparedDraft(c, QString("unknown")));
}

TEST_F(AppModelDraftsTest, ThirtyCandidatesRunAsTwentyFiveThenFive)
{
    env.model->setAvailable(true);
    QList<Conversation> list;
    // Zero-padded ids and dates one second apart make the order plain: c00 is the oldest and c29
    // the newest.
    for (int i = 0; i < 30; ++i)
        list << person(QString("c%1").arg(i, 2, 10, QChar('0')), now - 1000 + i);
    auto m = model(list);
    // Both conditions are needed: the second write may land before the model has left its
    // preparing state.
    ASSERT_TRUE(waitFor([&] { return env.history.value("drafts.enc").size() == 2 && !m->preparingDrafts(); }));
    const auto &saved = env.history.value("drafts.enc");
    EXPECT_EQ(draftCount(saved[0]), 25) << "the oldest 25 first, written once";
    EXPECT_EQ(draftCount(saved[1]), 30);
    // One request for each candidate; the second batch does not ask again for the first 25.
    EXPECT_EQ(env.model->requests().size(), 30);
    // The first batch took the oldest conversations.
    EXPECT_TRUE(PreparedDraft::mapFromJsonBytes(saved[0])->contains(AppModel::draftKey("c00", "c00-a")));
    EXPECT_FALSE(PreparedDraft::mapFromJsonBytes(saved[0])->contains(AppModel::draftKey("c29", "c29-a")));
    for (const Conversation &c : list)
        EXPECT_TRUE(m->preparedDraft(c, std::nullopt)) << "every candidate is served now";
    // Gives a third batch the time to show itself before the write count is checked again.
    QTest::qWait(50);
    EXPECT_EQ(env.history.value("drafts.enc").size(), 2) << "the cycle stops";
}

TEST_F(AppModelDraftsTest, TheSampleInboxMidBatchStoresPrunesAndSavesNothing)
{
    env.model->setAvailable(true);
    // Keeps the first answer pending, so the switch to the sample inbox falls in the middle of a
    // batch.
    env.model->hold(true);
    auto m = model({person("c1", now - 100), person("c2", now - 50)});
    ASSERT_TRUE(waitFor([&] { return env.model->requests().size() == 1; }));
    m->enterDemo();
    // The answer for c1 arrives after the switch and has to be thrown away; c2 must not be asked
    // for at all.
    env.model->hold(false);
    ASSERT_TRUE(waitFor([&] { return !m->preparingDrafts(); }));
    QTest::qWait(50);
    EXPECT_TRUE(m->preparedDrafts().isEmpty());
    EXPECT_FALSE(env.files.contains("drafts.enc"));
    EXPECT_EQ(env.model->requests().size(), 1) << "no further batch in the sample inbox";
}

TEST_F(AppModelDraftsTest, RefreshOnDemandWaitsForTheRunningReadThenReadsAgain)
{
    env.setConversations({person("c1", now - 10)});
    auto m = std::make_unique<AppModel>(env.make());
    EXPECT_FALSE(m->currentSnapshotForSync()) << "nothing read or loaded yet";
    // The first refresh stays in its read, so the on-demand one has something to wait for.
    env.holdReads(true);
    m->refresh();
    bool done = false;
    m->refreshOnDemand([&] { done = true; });
    env.clock.advance(300);
    EXPECT_FALSE(done);
    env.holdReads(false);
    // The wait for the running read is timed on the virtual clock, so each poll moves it on by 100
    // ms.
    ASSERT_TRUE(waitFor([&] {
        env.clock.advance(100);
        return done;
    }));
    EXPECT_EQ(env.reads(), 2) << "a second read after the running one";
    EXPECT_TRUE(m->currentSnapshotForSync());
    m->enterDemo();
    EXPECT_FALSE(m->currentSnapshotForSync()) << "never the sample inbox";
}

TEST_F(AppModelDraftsTest, PrayerTargetOnlyInThePrayerView)
{
    auto m = model({person("c1", now - 10)});
    const Conversation c = m->snapshot().conversations[0];
    // Both checks expect no target: first outside Topics, then in Topics with a topic other than
    // the prayer one.
    m->setSelectedTab("Today");
    EXPECT_FALSE(m->prayerRequestID(c));
    m->setSelectedTab("Topics");
    m->setSelectedTopic(QString("Family"));
    EXPECT_FALSE(m->prayerRequestID(c));
}
