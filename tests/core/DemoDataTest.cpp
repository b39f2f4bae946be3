/*
 * Checks the built-in sample inbox: its shape, the way its dates move with the time it is built
 * for, and the verdicts the engine reaches on it. The snapshots are built from fixed times, so no
 * result depends on the clock. Expected verdicts are matched to conversations by position, so
 * reordering the sample data means reordering the table as well.
 */
#include "core/DemoData.h"
#include "core/InboxEngine.h"

#include <gtest/gtest.h>

namespace {
// Counted from 2001-01-01 00:00 UTC: 9131 days of 86400 seconds.
constexpr TimePoint kNow = 788918400.0;   // 2026-01-01 00:00 UTC
}

TEST(DemoData, ShapeOfTheSampleInbox)
{
    const InboxSnapshot s = DemoData::snapshot(kNow);
    EXPECT_EQ(s.source, QString::fromUtf8("Sample conversations \xC2\xB7 no real messages"));
    // In UTF-8 there are 21 bytes before the dot, 2 for the dot itself and 17 after it.
    EXPECT_EQ(s.source.toUtf8().size(), 40);
    EXPECT_EQ(s.capturedAt, kNow);
    EXPECT_TRUE(s.dispositions.isEmpty());
    ASSERT_EQ(s.conversations.size(), 7);

    int total = 0;
    int mine = 0;
    for (const Conversation &c : s.conversations) {
        // ASSERT leaves the test before first() could be called on an empty list.
        ASSERT_EQ(c.participants.size(), 1) << c.id.toStdString();
        EXPECT_TRUE(c.participants.first().startsWith(QStringLiteral("demo-"))) << c.id.toStdString();
        EXPECT_FALSE(c.name.isEmpty());
        for (const Message &m : c.messages) {
            ++total;
            mine += m.isFromMe ? 1 : 0;
            EXPECT_TRUE(m.isRead) << m.id.toStdString();
            EXPECT_TRUE(m.sender.isEmpty()) << m.id.toStdString();
        }
    }
    EXPECT_EQ(total, 11);
    EXPECT_EQ(mine, 4);
    // All seven survive validation, which an id used twice would prevent, since both copies would
    // be removed.
    EXPECT_EQ(s.validated().conversations.size(), 7);

    const Conversation &prayer = s.conversations.first();
    EXPECT_EQ(prayer.id, QStringLiteral("prayer-demo"));
    ASSERT_EQ(prayer.messages.size(), 2);
    EXPECT_EQ(prayer.messages[0].id, QStringLiteral("prayer-offer"));
    // 36000 seconds is ten hours before the build time, and the reply follows 1000 seconds later,
    // so the pair is in date order.
    EXPECT_EQ(prayer.messages[0].date, kNow - 36000);
    EXPECT_EQ(prayer.messages[1].id, QStringLiteral("prayer-reply"));
    EXPECT_EQ(prayer.messages[1].date, kNow - 35000);
}

TEST(DemoData, DatesFollowTheMomentItIsBuilt)
{
    const InboxSnapshot a = DemoData::snapshot(kNow);
    const InboxSnapshot b = DemoData::snapshot(kNow + 3600);
    // The bounds come from a but index b as well, so both snapshots must have the same shape.
    for (qsizetype i = 0; i < a.conversations.size(); ++i)
        for (qsizetype j = 0; j < a.conversations[i].messages.size(); ++j)
            EXPECT_EQ(b.conversations[i].messages[j].date - a.conversations[i].messages[j].date, 3600.0);
}

TEST(DemoData, AssessedAtAFixedTime)
{
    struct Expected {
        AttentionState state;
        QStringList topics;
    };
    const Expected expected[] = {
        {AttentionState::Informational, {"Family", "Prayer requests"}},
        {AttentionState::Scheduling, {"Getting together"}},
        {AttentionState::Reply, {"Work"}},
        {AttentionState::Scheduling, {"Getting together", "Plans"}},
        {AttentionState::Promised, {"Family", "Travel", "Plans"}},
        {AttentionState::Informational, {"Everyday"}},
        {AttentionState::Waiting, {"Work"}},
    };
    const InboxSnapshot s = DemoData::snapshot(kNow);
    // The loop below indexes both this list and the seven-row table, so a different count has to
    // end the test here.
    ASSERT_EQ(s.conversations.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const Conversation &c = s.conversations[i];
        const Assessment a = InboxEngine::assess(c, std::nullopt, kNow + 60);
        EXPECT_EQ(a.state, expected[i].state) << c.id.toStdString() << ": " << a.reason.toStdString();
        EXPECT_EQ(a.topics, expected[i].topics) << c.id.toStdString();
        EXPECT_FALSE(InboxEngine::automatedReason(c)) << c.id.toStdString();
        EXPECT_EQ(a.hasOpenPrayerRequest, i == 0) << c.id.toStdString();
        // The request is found in the reply, not in the offer that comes before it.
        EXPECT_EQ(a.prayerRequestID, i == 0 ? std::optional<QString>("prayer-reply") : std::nullopt)
            << c.id.toStdString();
    }
    // The invitation the user only acknowledged rests on the incoming question.
    const Assessment acknowledged = InboxEngine::assess(s.conversations[3], std::nullopt, kNow);
    EXPECT_EQ(acknowledged.reason, QStringLiteral("Your acknowledgement may not have resolved this request."));
    EXPECT_EQ(acknowledged.evidenceID, s.conversations[3].messages.first().id);
}
