/*
 * Checks the JSON forms from which snapshots, messages, attention titles, scheduling preferences
 * and time slots are read and to which most of them are written. Fault cases parse one valid
 * snapshot text, change one part and hand the compact bytes back to the decoder, which must refuse
 * the whole. Round trips go from objects to bytes or JSON and back and compare with exact
 * equality. The helpers build their JSON anew on every call, so tests share no state.
 */
#include "core/Assessment.h"
#include "core/InboxEngine.h"
#include "core/InboxSnapshot.h"
#include "core/SchedulingPreferences.h"
#include "core/StrictJson.h"
#include "core/TimeSlot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QByteArray validSnapshotJson()
{
    return R"({"conversations":[{"id":"c1","name":"Ana","participants":["+15551234567"],
        "messages":[{"id":"m2","text":"later","date":20,"isFromMe":false,"isRead":true,"sender":""},
                    {"id":"m1","text":"earlier","date":10.5,"isFromMe":true,"isRead":true,"sender":""}]}],
        "dispositions":[{"conversationID":"c1","revision":"r","state":"Waiting on them","updatedAt":3,"until":null}],
        "capturedAt":100.25,"source":"Mac Messages"})";
}

QJsonObject parsed(const QByteArray &json)
{
    auto object = StrictJson::parseObject(json);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
    // with its text and the caller goes on with an empty object.
    EXPECT_TRUE(object) << json.constData();
    return object.value_or(QJsonObject{});
}

// Returns the snapshot JSON with one change applied at a path of keys/indices.
QByteArray mutated(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject o = parsed(validSnapshotJson());
    change(o);
    return StrictJson::compact(o);
}

// Gives a copy; editing it leaves the snapshot alone until setFirstMessage puts it back.
QJsonObject firstMessage(const QJsonObject &snapshot)
{
    return snapshot["conversations"].toArray()[0].toObject()["messages"].toArray()[0].toObject();
}

void setFirstMessage(QJsonObject &snapshot, const QJsonObject &message)
{
    // Each toArray and toObject yields a separate value, so the new message has to be written back
    // outwards, from the message list up to the snapshot. Leave out one of these assignments and
    // the old message stays, and a fault case would then test valid input.
    QJsonArray conversations = snapshot["conversations"].toArray();
    QJsonObject conversation = conversations[0].toObject();
    QJsonArray messages = conversation["messages"].toArray();
    messages[0] = message;
    conversation["messages"] = messages;
    conversations[0] = conversation;
    snapshot["conversations"] = conversations;
}

void setDispositionState(QJsonObject &snapshot, const QString &state)
{
    QJsonArray list = snapshot["dispositions"].toArray();
    QJsonObject d = list[0].toObject();
    d["state"] = state;
    list[0] = d;
    snapshot["dispositions"] = list;
}

} // namespace

TEST(InboxSnapshotJson, ReadsAValidSnapshotKeepingStoredOrder)
{
    QString error;
    const auto snapshot = InboxSnapshot::fromJsonBytes(validSnapshotJson(), &error);
    ASSERT_TRUE(snapshot) << error.toStdString();
    ASSERT_EQ(snapshot->conversations.size(), 1);
    const Conversation &c = snapshot->conversations[0];
    // Decoding never sorts: the later message stays first as stored.
    EXPECT_EQ(c.messages[0].id, "m2");
    // 10.5, like 100.25 below, has an exact binary form, so plain equality works.
    EXPECT_EQ(c.messages[1].date, 10.5);
    ASSERT_EQ(snapshot->dispositions.size(), 1);
    EXPECT_FALSE(snapshot->dispositions[0].until) << "null reads as absent";
    EXPECT_EQ(snapshot->dispositions[0].state, AttentionState::Waiting);
    EXPECT_EQ(snapshot->capturedAt, 100.25);
}

TEST(InboxSnapshotJson, AnyFaultFailsTheWholeSnapshot)
{
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
    };
    // The cases show how strict reading is: a number is not taken from the text "10", nor a flag
    // from the number 1, a null source is as bad as a missing one, and a state title must match in
    // case and blanks.
    const Case cases[] = {
        {"message without sender", [](QJsonObject &o) { auto m = firstMessage(o); m.remove("sender"); setFirstMessage(o, m); }},
        {"message date as text", [](QJsonObject &o) { auto m = firstMessage(o); m["date"] = "10"; setFirstMessage(o, m); }},
        {"flag as number", [](QJsonObject &o) { auto m = firstMessage(o); m["isRead"] = 1; setFirstMessage(o, m); }},
        {"no dispositions", [](QJsonObject &o) { o.remove("dispositions"); }},
        {"no source", [](QJsonObject &o) { o.remove("source"); }},
        {"null source", [](QJsonObject &o) { o["source"] = QJsonValue::Null; }},
        {"state in lower case", [](QJsonObject &o) { setDispositionState(o, "waiting on them"); }},
        {"state with a trailing blank", [](QJsonObject &o) { setDispositionState(o, "Waiting on them "); }},
        {"participant not text", [](QJsonObject &o) {
             QJsonArray cs = o["conversations"].toArray();
             QJsonObject c = cs[0].toObject();
             c["participants"] = QJsonArray{1};
             cs[0] = c;
             o["conversations"] = cs;
         }},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(InboxSnapshot::fromJsonBytes(mutated(c.change), &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // An empty sender and unknown keys are fine.
    EXPECT_TRUE(InboxSnapshot::fromJsonBytes(mutated([](QJsonObject &o) { o["extra"] = 1; })));
}

TEST(InboxSnapshotJson, WritesAndReadsBackBitForBit)
{
    // Doubles near this value lie about 0.00000012 apart, so the literal is stored rounded. What
    // counts is that the writer gives enough digits, at most 17 significant ones, for the reader
    // to reach the same double.
    const double fractional = 788918400.123456789;
    // Both dispositions name the same conversation and revision and both must survive, so the list
    // is not reduced to one entry per conversation.
    InboxSnapshot snapshot(
        {Conversation("c1", "Ana", {"a@b.c"},
                      {Message("m1", "Hi | there\nsecond line", fractional, false, false, "A@B.C"),
                       Message("m2", "Yo 👋🏽", 1.0 / 3.0, true, true, "")})},
        {Disposition("c1", "rev", AttentionState::Snoozed, fractional + 0.1, 0.2),
         Disposition("c1", "rev", AttentionState::Handled, std::nullopt, 7)},
        -63114076800.0);
    const QByteArray json = snapshot.toJsonBytes();
    // Message m1 has a line break in its text, which JSON must escape, so no raw line break may
    // come from the text either.
    EXPECT_FALSE(json.contains('\n')) << "written compactly";
    EXPECT_FALSE(json.contains("\"until\":null"));

    const auto back = InboxSnapshot::fromJsonBytes(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->conversations, snapshot.conversations);
    EXPECT_EQ(back->dispositions, snapshot.dispositions);
    EXPECT_EQ(back->capturedAt, snapshot.capturedAt);
    EXPECT_EQ(back->source, "Mac Messages");
    // The second disposition has no until, so its object has no such key.
    const auto list = parsed(json)["dispositions"].toArray();
    EXPECT_FALSE(list[1].toObject().contains("until"));
}

TEST(InboxSnapshotJson, ATextBeginningWithUFEFFKeepsItsRevisionAndManualState)
{
    const QString bom = QString(QChar(0xFEFF));
    // Qt's UTF-8 decoding can drop a byte order mark at the start of its input. The mark is
    // therefore tried leading, alone (a drop would leave empty text), doubled (one would be lost)
    // and after a blank.
    for (const QString &text : {bom + "See you soon", bom, bom + bom + "x", " " + bom + "x"}) {
        const Conversation c("c1", "Ana", {"a@b.c"}, {Message("m1", text, 10, false, true, "")});
        // The disposition carries the revision taken before saving. If loading altered the text,
        // the reloaded conversation could yield another revision and the disposition would no
        // longer belong to it.
        const Disposition handled("c1", c.revision(), AttentionState::Handled, std::nullopt, 20);
        const InboxSnapshot snapshot({c}, {handled}, 30);

        const QByteArray json = snapshot.toJsonBytes();
        const auto back = InboxSnapshot::fromJsonBytes(json);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->conversations.size(), 1);
        EXPECT_EQ(back->conversations[0].messages[0].text, text);
        EXPECT_EQ(back->conversations[0].revision(), c.revision());
        EXPECT_EQ(back->toJsonBytes(), json) << "save, load and save again write the same bytes";
        const Assessment a = InboxEngine::assess(back->conversations[0], back->dispositions[0], 40);
        EXPECT_EQ(a.state, AttentionState::Handled) << "the manual state still applies";
    }
}

TEST(MessageJson, IntegerDateReadsAsSeconds)
{
    const auto m = Message::fromJson(parsed(R"({"id":"m","text":"","date":0,"isFromMe":false,"isRead":false,"sender":""})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->date, 0.0);
}

TEST(AttentionStateTitles, ExactTitlesOnly)
{
    for (AttentionState s : AttentionStates::allCases)
        EXPECT_EQ(AttentionStates::fromTitle(AttentionStates::title(s)), s);
    EXPECT_FALSE(AttentionStates::fromTitle("handled"));
    EXPECT_FALSE(AttentionStates::fromTitle(" Handled"));
    EXPECT_FALSE(AttentionStates::fromTitle("reply"));

    // This table is written by hand, not drawn from allCases, so a new state is not checked here
    // until it gets a row.
    const std::pair<AttentionState, bool> needs[] = {
        {AttentionState::Reply, true},          {AttentionState::Scheduling, true},
        {AttentionState::Promised, true},       {AttentionState::Waiting, false},
        {AttentionState::Informational, false}, {AttentionState::Handled, false},
        {AttentionState::Snoozed, false},
    };
    for (auto [state, expected] : needs) {
        Assessment a;
        a.state = state;
        EXPECT_EQ(a.needsAttention(), expected) << AttentionStates::title(state).toStdString();
    }
}

TEST(SchedulingPreferencesJson, WeekdaysAreASetAndEveryKeyIsRequired)
{
    // The repeated 2 is accepted and collapses, and a buffer of 0 is a legal value.
    const auto prefs = SchedulingPreferences::fromJson(parsed(
        R"({"startHour":8,"endHour":17,"durationMinutes":45,"bufferMinutes":0,"weekdays":[2,2,3]})"));
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->weekdays, (QSet<qint64>{2, 3}));

    const SchedulingPreferences defaults;
    const auto written = defaults.toJson();
    // The written array is counted first, because reading it back into a set would hide a weekday
    // written twice.
    EXPECT_EQ(written["weekdays"].toArray().size(), 5);
    auto back = SchedulingPreferences::fromJson(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->weekdays, (QSet<qint64>{2, 3, 4, 5, 6}));

    for (const char *key : {"startHour", "endHour", "durationMinutes", "bufferMinutes", "weekdays"}) {
        // A fresh copy per round leaves out exactly one key.
        QJsonObject o = written;
        o.remove(key);
        EXPECT_FALSE(SchedulingPreferences::fromJson(o)) << key << " has a default but is still required";
    }
    QJsonObject fractional = written;
    fractional["startHour"] = 9.5;
    EXPECT_FALSE(SchedulingPreferences::fromJson(fractional));
}

TEST(TimeSlotIdentity, SameStartSameIdentityButUnequal)
{
    // Both start at 100 and differ in their end, so identity follows the start while equality also
    // compares the end. The list round trip must keep both, in order, and not merge them by
    // identity.
    const TimeSlot a(100, 200), b(100, 300);
    EXPECT_EQ(a.identity(), b.identity());
    EXPECT_NE(a, b);
    const auto back = TimeSlot::listFromJson(TimeSlot::listToJson({a, b}));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (QList<TimeSlot>{a, b}));
}
