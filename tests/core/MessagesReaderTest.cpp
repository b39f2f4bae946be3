/*
 * Checks that MessagesReader turns a SQLite Messages database into conversations and chat
 * identities, with the filters, ordering and errors its callers rely on. Tests write chat.db
 * through a Builder confined to an inner block, so it is destroyed before the reader opens the
 * file. readConversations applies the six-month cutoff, the row filters and the message limit,
 * while storeIdentities ignores that cutoff and condenses a chat into counts and a SHA-256
 * fingerprint. The fixture supplies a private folder and a fixed present, so row ages can be
 * written as offsets from now.
 */
#include "core/MessagesReader.h"
#include "support/BinaryPlistWriter.h"
#include "support/MessagesDatabaseBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unicode/timezone.h>
#include <sqlite3.h>

using Builder = MessagesDatabaseBuilder;

namespace {

// GoogleTest builds a new fixture object for each TEST_F, so no test sees a database written by
// another. Within one test path() stays the same, and a second Builder there has to replace what
// the first one wrote.
class MessagesReaderTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("chat.db")); }
    // Reads against the fixed now instead of the clock, so a row written at now - 100 stays inside
    // the six-month window whenever the tests run.
    QList<Conversation> read() { return MessagesReader::readConversations(path(), now); }

    // Returns a pointer into the given list, valid only while that list lives unchanged. An absent
    // id gives null, and callers here dereference the result directly, so they compare the ids
    // beforehand.
    static const Conversation *find(const QList<Conversation> &list, const QString &id)
    {
        for (const Conversation &c : list)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // Keeps the order of the messages, so comparing the result with a list checks order as well as
    // content.
    static QStringList texts(const Conversation &c)
    {
        QStringList out;
        for (const Message &m : c.messages)
            out << m.text;
        return out;
    }
    // Runs the callable and turns a thrown MessagesReadError into its kind. A call that succeeds
    // gives nullopt, which equals no kind, so a missing error fails the comparison too. Other
    // exception types pass through and fail the test.
    template <typename F> static std::optional<MessagesReadError::Kind> errorOf(F &&f)
    {
        try {
            f();
        } catch (const MessagesReadError &e) {
            return e.kind();
        }
        return std::nullopt;
    }

    // The folder and whatever is in it are removed when the fixture is destroyed, so side files of
    // SQLite do not outlive a test.
    QTemporaryDir dir;
    const TimePoint now = ReferenceTime::fromDateTime(QDateTime(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC));
};

}   // namespace

// The limit is 5000 messages over all chats, handed out one position at a time: the newest message
// of each chat, then the second newest of each, and so on. With three chats, 1666 full positions
// use 4998 places, and the last two go to the newest rows at the next position, those of chats a
// and b. Hence 1667, 1667 and 1666.
TEST_F(MessagesReaderTest, SpreadsTheLimitPositionByPositionAcrossChats)
{
    {
        Builder db(path());
        const qint64 chats[] = {db.addChat("chat-a", "A", {"+15550000001"}),
                                db.addChat("chat-b", "B", {"+15550000002"}),
                                db.addChat("chat-c", "C", {"+15550000003"})};
        // Message i of every chat is i * 10 s old; within one position chat a is newest, c oldest.
        for (int i = 0; i < 4000; ++i)
            for (int c = 0; c < 3; ++c)
                db.addMessage(chats[c], QStringLiteral("m-%1-%2").arg(c).arg(i), QStringLiteral("text %1").arg(i),
                              now - 3600 - i * 10.0 - c, false, QStringLiteral("+1555000000%1").arg(c + 1));
        // The oldest row is about 12 hours old, far inside the six months, so only the limit can
        // drop messages here.
        ASSERT_TRUE(db.ok());
    }
    const auto list = read();
    ASSERT_EQ(list.size(), 3);
    // Conversations are ordered by their newest message: chat a's is 3600 s old, b's 3601 s and
    // c's 3602 s.
    EXPECT_EQ(list[0].id, "chat-a");
    EXPECT_EQ(list[1].id, "chat-b");
    EXPECT_EQ(list[2].id, "chat-c");
    EXPECT_EQ(list[0].messages.size(), 1667);
    EXPECT_EQ(list[1].messages.size(), 1667);
    EXPECT_EQ(list[2].messages.size(), 1666);
    for (const Conversation &c : list) {
        EXPECT_EQ(c.messages.last().text, "text 0") << "the newest message is last";
        // Message i has the text "text i" and a higher i is older, so a chat that kept 1667
        // messages must start with "text 1666". A gap or a wrongly chosen row would shift this
        // number.
        EXPECT_EQ(c.messages.first().text, QStringLiteral("text %1").arg(c.messages.size() - 1)) << "oldest first";
        for (qsizetype i = 1; i < c.messages.size(); ++i)
            ASSERT_LE(c.messages[i - 1].date, c.messages[i].date);
    }
}

// The cutoff is inclusive: a row dated exactly at it is kept, one a second earlier is dropped.
// Taking the boundary from cutoffNanoseconds ties the rows to the same value the reader uses.
TEST_F(MessagesReaderTest, SixCalendarMonthCutoff)
{
    const qint64 cutoff = MessagesReader::cutoffNanoseconds(now);
    {
        Builder db(path());
        const qint64 chat = db.addChat("chat", "Chat", {"a@example.com"});
        Builder::MessageRow row;
        row.sender = "a@example.com";
        row.guid = "at-cutoff", row.text = "kept", row.date = cutoff;
        db.addMessage(chat, row);
        row.guid = "before", row.text = "dropped", row.date = cutoff - 1000000000;
        db.addMessage(chat, row);
        const qint64 old = db.addChat("old", "Old", {"b@example.com"});
        // The sender is changed to the old chat's own participant, because a one-to-one chat with
        // a foreign sender is left out for that reason alone. This way only the date can explain
        // its absence.
        row.guid = "ancient", row.text = "ancient", row.date = cutoff - 86400LL * 1000000000,
        row.sender = "b@example.com";
        db.addMessage(old, row);
    }
    const auto list = read();
    ASSERT_EQ(list.size(), 1) << "a chat with only old messages has no conversation";
    EXPECT_EQ(texts(list[0]), QStringList{"kept"});

    // Month arithmetic on the calendar, in local time: the end of August goes back to the end of February.
    const QDateTime august(QDate(2025, 8, 31), QTime(12, 0), Qt::LocalTime);
    // August 31 minus six months would be February 31, which does not exist, so the day is clamped
    // to the 28th, the last of February 2025.
    const QDateTime february(QDate(2025, 2, 28), QTime(12, 0), Qt::LocalTime);
    // Around 7.6e17 nanoseconds, neighbouring doubles lie 128 apart, so an exact comparison would
    // be too strict. The tolerance of 1000 ns is still far below a second.
    EXPECT_NEAR(double(MessagesReader::cutoffNanoseconds(ReferenceTime::fromDateTime(august))),
                ReferenceTime::fromDateTime(february) * 1e9, 1000.0);
}

// Going back by calendar months keeps the wall time, not the number of elapsed seconds. From July
// 1 to January 1 Mexico City gives exactly 181 days, 15638400 s. New York gives 15634800 s, an
// hour less, since 14:00 is 18:00 UTC in summer and 19:00 UTC in winter.
TEST(MessagesReaderCutoff, SixMonthsInTheUsersZoneWithTheSystemRules)
{
    // Mexico City keeps one offset all year now, so six months back is the same wall time
    // and the same UTC hour; New York crosses a daylight-saving change.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    // The ICU default zone belongs to the whole process. It is saved here and put back at the end,
    // or later tests would compute their cutoffs in New York time.
    const struct {
        const char *zone;
        qint64 now, cutoff;   // seconds since 1970
    } cases[] = {
        {"America/Mexico_City", 1751392800 /* 2025-07-01 18:00 UTC */, 1735754400 /* 2025-01-01 18:00 UTC */},
        {"America/New_York", 1751392800, 1735758000 /* 2025-01-01 19:00 UTC */},
    };
    for (const auto &c : cases) {
        // adoptDefault takes ownership of the zone it is given, so the new object is not deleted
        // here. For the same reason the saved zone is released from its unique_ptr when it is
        // handed back.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
        // A non-fatal EXPECT is needed in this loop: an ASSERT would return from the test before
        // the default zone is restored.
        EXPECT_EQ(MessagesReader::cutoffNanoseconds(ReferenceTime::fromUnix(double(c.now))),
                  qint64(ReferenceTime::fromUnix(double(c.cutoff)) * 1e9))
            << c.zone;
    }
    icu::TimeZone::adoptDefault(saved.release());
}

// The unit of a date is decided per row by its size, and the limit itself still counts as seconds.
// So 10000000000 is read as 1e10 seconds, while 10000000001, one higher, is read as nanoseconds
// and becomes 10.000000001 seconds.
TEST_F(MessagesReaderTest, DatesAboveTenBillionAreNanoseconds)
{
    {
        Builder db(path());
        const qint64 chat = db.addChat("chat", "Chat");
        Builder::MessageRow row;
        // An outgoing message needs no sender, which lets the chat do without participants.
        row.fromMe = true;
        row.guid = "seconds", row.text = "s", row.date = 10000000000LL;
        db.addMessage(chat, row);
        row.guid = "nanoseconds", row.text = "ns", row.date = 10000000001LL;
        db.addMessage(chat, row);
    }
    // Early enough that the cutoff lies before 2001, so rows dated in seconds are selected.
    const TimePoint early = ReferenceTime::fromDateTime(QDateTime(QDate(2001, 3, 1), QTime(12, 0), Qt::UTC));
    const auto list = MessagesReader::readConversations(path(), early);
    ASSERT_EQ(list.size(), 1);
    ASSERT_EQ(list[0].messages.size(), 2);
    // Rows come in the order of the raw column value, whatever its unit.
    EXPECT_EQ(list[0].messages[0].id, "seconds");
    EXPECT_DOUBLE_EQ(list[0].messages[0].date, 1e10);
    // The second row's converted date is far earlier than the first one's, yet it comes later.
    // Sorting by the converted date would swap the two.
    EXPECT_EQ(list[0].messages[1].id, "nanoseconds");
    EXPECT_DOUBLE_EQ(list[0].messages[1].date, 10.000000001);
}

// Yesterday in seconds is about 7.7e8, while the cutoff is about 7.6e17. The comparison runs on
// the raw column, before the per-row unit is decided, so the row is dropped although its date is
// recent.
TEST_F(MessagesReaderTest, ADatabaseDatedInSecondsReadsEmptyToday)
{
    {
        Builder db(path());
        const qint64 chat = db.addChat("chat", "Chat", {"a@example.com"});
        Builder::MessageRow row;
        row.guid = "m", row.text = "yesterday, in seconds", row.sender = "a@example.com";
        row.date = qint64(now - 86400);
        db.addMessage(chat, row);
    }
    EXPECT_TRUE(read().isEmpty()) << "the cutoff is bound in nanoseconds, so every seconds value lies before it";
}

// A filter applies only if its column exists, since older or partial schemas lack it and naming it
// in the query would fail. Without the column the rows are returned as ordinary messages. The four
// cases cover each combination of the two columns.
TEST_F(MessagesReaderTest, ReactionAndRetractionFiltersFollowTheColumns)
{
    struct Case {
        bool reactions;
        bool retractions;
        QStringList expected;
    };
    const Case cases[] = {
        {true, true, {"plain"}},
        {false, true, {"plain", "reaction"}},
        {true, false, {"plain", "retracted"}},
        {false, false, {"plain", "reaction", "retracted"}},
    };
    for (const Case &c : cases) {
        {
            Builder::Schema schema;
            schema.associatedMessageType = c.reactions;
            schema.dateRetracted = c.retractions;
            // The same path and the same GUIDs are used in each round, so the file has to start
            // over here; leftover rows would make the chat ambiguous.
            Builder db(path(), schema);
            const qint64 chat = db.addChat("chat", "Chat");
            Builder::MessageRow row;
            row.fromMe = true;
            row.guid = "1", row.text = "plain", row.date = Builder::nanoseconds(now - 300);
            db.addMessage(chat, row);
            row.guid = "2", row.text = "reaction", row.date = Builder::nanoseconds(now - 200);
            row.associatedMessageType = 2000;
            db.addMessage(chat, row);
            row.guid = "3", row.text = "retracted", row.date = Builder::nanoseconds(now - 100);
            // The reaction type is reset so that this row can be caught by the retraction filter
            // alone. With it left at 2000, the case without date_retracted would drop the row as a
            // reaction.
            row.associatedMessageType = 0, row.dateRetracted = Builder::nanoseconds(now - 50);
            db.addMessage(chat, row);
            ASSERT_TRUE(db.ok());
        }
        const auto list = read();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(texts(list[0]), c.expected) << c.reactions << c.retractions;
    }
}

// Where a GUID does not identify one row, the reader drops the whole chat instead of guessing
// which rows belong to it. A duplicate join of one row is harmless, because it still names the
// same message.
TEST_F(MessagesReaderTest, AmbiguousChatsAreLeftOutEntirely)
{
    {
        Builder db(path());
        const qint64 good = db.addChat("good", "Good");
        db.addMessage(good, "g1", "fine", now - 100, true);

        // One GUID on two chat rows: its first rows are accepted, then the whole chat goes.
        const qint64 twinA = db.addChat("twin", "Twin");
        const qint64 twinB = db.addChat("twin", "Twin");
        db.addMessage(twinA, "t1", "first", now - 90, true);
        db.addMessage(twinB, "t2", "second", now - 80, true);

        // One message GUID on two message rows of one chat.
        const qint64 dup = db.addChat("dup-guid", "Dup");
        db.addMessage(dup, "d1", "one", now - 70, true);
        db.addMessage(dup, "d1", "other row", now - 60, true);

        // The same message row joined twice to one chat counts once.
        const qint64 joined = db.addChat("joined-twice", "Joined");
        const qint64 m = db.addMessage(joined, "j1", "once", now - 50, true);
        db.joinMessage(joined, m);

        // Rows without a chat GUID or a message GUID are ignored.
        const qint64 blank = db.addChat("", "Blank");
        db.addMessage(blank, "b1", "no chat guid", now - 40, true);
        // This row is newer than the one in "joined-twice". As that chat is still expected first,
        // an ignored row must not affect the order of conversations either.
        db.addMessage(good, "", "no message guid", now - 30, true);
    }
    const auto list = read();
    QStringList ids;
    for (const Conversation &c : list)
        ids << c.id;
    EXPECT_EQ(ids, (QStringList{"joined-twice", "good"}));
    EXPECT_EQ(texts(*find(list, "joined-twice")), QStringList{"once"});
    EXPECT_EQ(texts(*find(list, "good")), QStringList{"fine"});
}

// A message's text is looked for in order: a non-empty text column, then the attributed body as
// typedstream or keyed archive, then the placeholder. An undecodable body must cost only its own
// message, never the whole read.
TEST_F(MessagesReaderTest, BodyFallbacks)
{
    BinaryPlistWriter selfRef;
    const int root = selfRef.addDict({});
    // The dictionary has itself as key and as value. A decoder that follows references without a
    // bound would never return from it.
    selfRef.setDict(root, {{root, root}});
    const QByteArray selfReferencing = selfRef.write(root);
    const QByteArray archive = Builder::keyedArchiveBody(QStringLiteral("archived"));
    const QString unicode =
        QString::fromUtf8("\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF \xF0\x9F\x8C\xB8");

    struct Case {
        const char *name;
        std::optional<QString> text;
        std::optional<QByteArray> body;
        QString expected;
    };
    const QString placeholder = QString::fromLatin1(MessagesReader::placeholderText);
    const Case cases[] = {
        {"text column wins", QStringLiteral("column"), Builder::typedstreamBody("body"), "column"},
        {"spaces are kept", QStringLiteral("   "), std::nullopt, "   "},
        {"typedstream, NULL text", std::nullopt, Builder::typedstreamBody("typed little"), "typed little"},
        {"typedstream, empty text", QString(""), Builder::typedstreamBody("typed big", Builder::ByteOrder::Big),
         "typed big"},
        {"keyed archive, ASCII", std::nullopt, archive, "archived"},
        {"keyed archive, UTF-16", std::nullopt, Builder::keyedArchiveBody(unicode), unicode},
        {"keyed archive, truncated", std::nullopt, archive.left(archive.size() - 9), placeholder},
        {"keyed archive, self-referencing", std::nullopt, selfReferencing, placeholder},
        {"unreadable blob", std::nullopt,
         QByteArray("\x04\x0B"
                    "not a typed stream at all"),
         placeholder},
        {"no text, no body", std::nullopt, std::nullopt, placeholder},
    };
    {
        Builder db(path());
        const qint64 chat = db.addChat("chat", "Chat");
        int i = 0;
        for (const Case &c : cases) {
            Builder::MessageRow row;
            row.guid = QString::number(i);
            row.text = c.text;
            row.attributedBody = c.body;
            row.fromMe = true;
            // Each row is one second newer than the one before, so the messages come back in the
            // order of the cases and index i can be used for both lists below.
            row.date = Builder::nanoseconds(now - 1000 + i++);
            db.addMessage(chat, row);
        }
    }
    const auto list = read();
    ASSERT_EQ(list.size(), 1);
    ASSERT_EQ(list[0].messages.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(list[0].messages[qsizetype(i)].text, cases[i].expected) << cases[i].name;

    // Without the attributedBody column every empty text is the placeholder.
    {
        Builder::Schema schema;
        schema.attributedBody = false;
        Builder db(path(), schema);
        Builder::MessageRow row;
        row.guid = "x", row.fromMe = true, row.date = Builder::nanoseconds(now - 10);
        db.addMessage(db.addChat("chat", "Chat"), row);
    }
    // value(0) gives a default conversation if the list is empty, so a failed read shows up as a
    // mismatch instead of an out-of-range access.
    EXPECT_EQ(texts(read().value(0)), QStringList{placeholder});
}

// Covers how names, participants and senders are derived. A chat's own name wins; without one the
// sorted participants are joined with commas, and a chat with neither gets a fixed text.
TEST_F(MessagesReaderTest, ConversationFields)
{
    {
        Builder db(path());
        const qint64 named = db.addChat("named", "Book club", {"z@example.com", "a@example.com"});
        const qint64 pair = db.addChat("pair", "", {"z@example.com", "a@example.com"});
        const qint64 nobody = db.addChat("nobody");
        const qint64 single = db.addChat("single", "", {"+15552345678"});
        const qint64 stranger = db.addChat("stranger", "", {"+15552345678"});
        // The participants were added as z, a and are expected as a, z, so the order of insertion
        // must not show.
        db.addMessage(named, "n1", "hi all", now - 500, false, "a@example.com", false);
        db.addMessage(pair, "p1", "hey", now - 400, true);
        db.addMessage(nobody, "x1", "?", now - 300, true);
        // The same person under another spelling of the number is still consistent.
        db.addMessage(single, "s1", "hello", now - 200, false, "(555) 234-5678");
        // The sender's number is not that of the only participant. The chat is dropped even though
        // it holds the newest message of all.
        db.addMessage(stranger, "o1", "who is this", now - 100, false, "+15559999999");
    }
    const auto list = read();
    QStringList ids;
    for (const Conversation &c : list)
        ids << c.id;
    EXPECT_EQ(ids, (QStringList{"single", "nobody", "pair", "named"}))
        << "latest first; a one-participant chat with another sender is left out";
    EXPECT_EQ(find(list, "named")->name, "Book club");
    EXPECT_EQ(find(list, "named")->participants, (QStringList{"a@example.com", "z@example.com"}));
    EXPECT_EQ(find(list, "pair")->name, "a@example.com, z@example.com");
    EXPECT_EQ(find(list, "nobody")->name, "Unknown conversation");
    const Message m = find(list, "named")->messages.first();
    // m.date is compared with itself here, which leaves the date out of this check. The next line
    // tests it with a tolerance, as it has been through integer nanoseconds and back.
    EXPECT_EQ(m, Message("n1", "hi all", m.date, false, false, "a@example.com"));
    EXPECT_NEAR(m.date, now - 500, 1e-6);
    const Message own = find(list, "pair")->messages.first();
    EXPECT_TRUE(own.isFromMe);
    EXPECT_TRUE(own.isRead);
    EXPECT_EQ(own.sender, "");
}

// Each kind of failure maps to its own message for the user. The missing-file check has to come
// first, because the Builder blocks further down create chat.db at the same path.
TEST_F(MessagesReaderTest, BadDatabasesGiveTheirErrors)
{
    using Kind = MessagesReadError::Kind;
    EXPECT_EQ(errorOf([&] { read(); }), Kind::permission) << "missing file";
    EXPECT_EQ(MessagesReadError(MessagesReadError::permission).description(),
              "Messages could not be opened. Tavrune expects the Messages database at ~/Library/Messages/chat.db: "
              "put it there and make sure your account can read it and its folder. Tavrune tries again on its own.");

    // One required column is left out at a time, so a check that covers only some of them is
    // noticed. The tables are empty, so the error must come from the structure and not from
    // reading a row.
    for (const char *column : {"guid", "text", "date", "is_from_me", "is_read", "handle_id"}) {
        Builder::Schema schema;
        schema.omitMessageColumns = {QString::fromLatin1(column)};
        {
            Builder db(path(), schema);
            ASSERT_TRUE(db.ok());
        }
        EXPECT_EQ(errorOf([&] { read(); }), Kind::schema) << column;
    }
    EXPECT_EQ(MessagesReadError(MessagesReadError::schema).description(),
              "This Messages database has an unsupported structure. No message data was changed.");

    {
        // Truncating replaces the database of the last round by 4096 bytes without a SQLite
        // header. SQLite notices this only on first access, not on opening, and the result must
        // still be a schema error, not a query error.
        QFile garbage(path());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(4096, 'x'));
    }
    EXPECT_EQ(errorOf([&] { read(); }), Kind::schema) << "not a database";

    {
        Builder db(path());
    }
    EXPECT_TRUE(read().isEmpty()) << "an empty database is an empty inbox";
    EXPECT_EQ(errorOf([&] { MessagesReader::storeIdentities({"x"}, path() + ".absent"); }), Kind::permission);
}

// A lock held by another connection is a passing state, so it gives the query error, whose text
// suggests trying again, and not the permission or schema error.
TEST_F(MessagesReaderTest, LockedDatabaseWaitsThenFails)
{
    {
        Builder db(path());
        db.addMessage(db.addChat("chat", "Chat"), "m", "hi", now - 10, true);
    }
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &holder), SQLITE_OK);
    // With a rollback journal an exclusive transaction shuts out readers as well as writers, so
    // the reader meets a busy database until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(errorOf([&] { read(); }), MessagesReadError::query);
    // A reader without a busy timeout would fail within a few milliseconds. Only a lower bound is
    // checked, as a loaded machine can make the wait longer.
    EXPECT_GE(timer.elapsed(), 1400) << "the busy timeout is waited out first";
    EXPECT_EQ(errorOf([&] { MessagesReader::storeIdentities({"chat"}, path()); }), MessagesReadError::query);
    EXPECT_EQ(MessagesReadError(MessagesReadError::query).description(),
              "Messages could not be read consistently. Try again after Messages finishes syncing.");

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(read().size(), 1) << "readable again once the lock is gone";
}

// Reading must leave no trace in the user's data. The file list is part of the snapshot because
// SQLite can leave the database bytes alone and still create journal, WAL or shared-memory files
// beside it.
TEST_F(MessagesReaderTest, NeverModifiesTheDatabase)
{
    {
        Builder db(path());
        const qint64 chat = db.addChat("chat", "Chat", {"a@example.com"});
        db.addMessage(chat, "m", "hi", now - 10, false, "a@example.com");
    }
    auto snapshot = [&] {
        QFile f(path());
        f.open(QIODevice::ReadOnly);
        return std::make_tuple(f.readAll(), QFileInfo(path()).lastModified(), QDir(dir.path()).entryList(QDir::Files));
    };
    const auto before = snapshot();
    EXPECT_EQ(read().size(), 1);
    // Requiring a found chat proves that the identity read really ran. An early return would leave
    // the files unchanged too.
    EXPECT_TRUE(MessagesReader::storeIdentity("chat", path()));
    EXPECT_EQ(snapshot(), before) << "bytes, modification time and the folder's files stay as they were";
}

// --- the chat identity read -----------------------------------------------------------

namespace {

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}   // namespace

TEST_F(MessagesReaderTest, StoreIdentitiesOfRequestedChats)
{
    // An empty request is answered without opening the database. The path does not exist, so an
    // attempt to open it would throw the permission error.
    EXPECT_TRUE(MessagesReader::storeIdentities({}, dir.filePath("does-not-exist.db")).isEmpty());
    {
        Builder db(path());
        const qint64 group = db.addChat("group", "Group", {"z@example.com", "a@example.com", "a@example.com"});
        const qint64 m1 = db.addMessage(group, "g1", "one", now - 30, true);
        Builder::MessageRow reaction;
        // Both as a reaction and by its date of 1 this row would be missing from
        // readConversations. The identity must still count it, since it describes what the chat
        // stores and not what is shown.
        reaction.guid = "g2", reaction.fromMe = true, reaction.associatedMessageType = 2000, reaction.date = 1;
        db.addMessage(group, reaction);
        // The message stays joined to the chat as well, so it appears in both counts: 2 active and
        // 1 recoverable.
        db.addRecoverable(group, m1);
        db.addChat("twice");
        db.addChat("twice");
        db.addChat("empty", "", {"+15550001111"});
    }
    const auto map = MessagesReader::storeIdentities({"group", "missing", "twice", "empty", "group"}, path());
    EXPECT_EQ(map.keys().size(), 2) << "unknown and doubled GUIDs are skipped; a repeated one counts once";
    const DeletionStoreIdentity group = map.value("group");
    EXPECT_EQ(group.chatID, "group");
    EXPECT_EQ(group.participants, (QStringList{"a@example.com", "z@example.com"}));
    EXPECT_EQ(group.activeCount, 2) << "reactions and old messages count";
    EXPECT_EQ(group.recoverableCount, 1);
    EXPECT_EQ(group.matchingActiveChats, 0);
    EXPECT_EQ(map.value("empty").fingerprint, sha256Hex({})) << "no messages: the digest of nothing";
    EXPECT_EQ(map.value("empty").activeCount, 0);
    EXPECT_EQ(MessagesReader::storeIdentity("group", path()), group);
    EXPECT_FALSE(MessagesReader::storeIdentity("twice", path()));
}

// Counts the one-to-one chats that have messages and whose handle is the same number once spelling
// is ignored. For "target" these are itself, same-1 and same-2, which makes 3. The group holds the
// number too, but has two participants and so neither counts nor gets a count.
TEST_F(MessagesReaderTest, MatchingActiveChatsCountsOneToOneChatsWithTheSameHandle)
{
    {
        Builder db(path());
        const qint64 target = db.addChat("target", "", {"+1 (555) 234-5678"});
        const qint64 same1 = db.addChat("same-1", "", {"5552345678"});
        const qint64 same2 = db.addChat("same-2", "", {"15552345678"});
        db.addChat("same-silent", "", {"555-234-5678"});   // no messages: not counted
        const qint64 group = db.addChat("group", "", {"5552345678", "x@example.com"});
        const qint64 other = db.addChat("other", "", {"5559876543"});
        for (qint64 chat : {target, same1, same2, group, other})
            db.addMessage(chat, QStringLiteral("m%1").arg(chat), "hi", now - 10, true);
    }
    const auto map = MessagesReader::storeIdentities({"target", "same-silent", "group", "other"}, path());
    EXPECT_EQ(map.value("target").matchingActiveChats, 3);
    EXPECT_EQ(map.value("same-silent").matchingActiveChats, 3) << "it does not count itself";
    EXPECT_EQ(map.value("group").matchingActiveChats, 0);
    EXPECT_EQ(map.value("other").matchingActiveChats, 1);
}

// The fingerprint covers the newest 20 messages of a chat. Of m0 to m24 these are m5 to m24, so
// the cases change m5 just inside the edge and m4 just outside it.
TEST_F(MessagesReaderTest, FingerprintFollowsTheNewestTwentyMessages)
{
    {
        Builder db(path());
        const qint64 chat = db.addChat("chat", "", {"a@example.com"});
        for (int i = 0; i < 25; ++i)
            db.addMessage(chat, QStringLiteral("m%1").arg(i), QStringLiteral("text %1").arg(i), now - 1000 + i, i % 2,
                          "a@example.com");
        const qint64 tiny = db.addChat("tiny");
        Builder::MessageRow row;
        row.guid = "g", row.text = "abc", row.date = 5;
        db.addMessage(tiny, row);
    }
    // Reads as 1:g, 1:5, 3:abc, 0: for the missing body, 1:0 for from-me and 1:0 for the
    // retraction date. The lengths keep neighbouring columns apart: without them "ab" and "c"
    // would hash like "a" and "bc".
    EXPECT_EQ(MessagesReader::storeIdentity("tiny", path())->fingerprint, sha256Hex("1:g1:53:abc0:1:01:0"))
        << "length-prefixed columns: guid, date, text, body, from-me, retraction";

    auto fingerprint = [&] { return MessagesReader::storeIdentity("chat", path())->fingerprint; };
    const QString base = fingerprint();
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, base.toLower());

    struct Case {
        const char *name;
        const char *change;
        const char *undo;
        bool changes;
    };
    const Case cases[] = {
        {"edited text among the newest", "UPDATE message SET text = 'edited' WHERE guid = 'm10'",
         "UPDATE message SET text = 'text 10' WHERE guid = 'm10'", true},
        {"retracted among the newest", "UPDATE message SET date_retracted = 7 WHERE guid = 'm24'",
         "UPDATE message SET date_retracted = 0 WHERE guid = 'm24'", true},
        {"from-me flag flipped", "UPDATE message SET is_from_me = 1 - is_from_me WHERE guid = 'm5'",
         "UPDATE message SET is_from_me = 1 - is_from_me WHERE guid = 'm5'", true},
        {"body added among the newest", "UPDATE message SET attributedBody = x'00' WHERE guid = 'm5'",
         "UPDATE message SET attributedBody = NULL WHERE guid = 'm5'", true},
        {"older than the newest 20", "UPDATE message SET text = 'edited' WHERE guid = 'm4'",
         "UPDATE message SET text = 'text 4' WHERE guid = 'm4'", false},
        {"read flag is not part of it", "UPDATE message SET is_read = 0", "UPDATE message SET is_read = 1", false},
    };
    // An ASSERT inside the lambda returns only from the lambda, so the test goes on after a failed
    // statement and the fingerprint checks then fail as well.
    auto apply = [&](const char *sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    };
    for (const Case &c : cases) {
        apply(c.change);
        EXPECT_EQ(fingerprint() != base, c.changes) << c.name;
        apply(c.undo);
        // Coming back to the same value shows that the digest depends on content alone, and it
        // gives the next case a clean start.
        EXPECT_EQ(fingerprint(), base) << c.name << " undone";
    }
    // 9e18 is later than the other dates and still fits a signed 64-bit integer, whose limit is
    // about 9.22e18.
    apply("INSERT INTO message (guid, text, date, is_from_me) VALUES ('new', 'new', 9e18, 0)");
    // A message belongs to a chat only through this join row. Chat 1 is "chat", the first one
    // added, and the highest ROWID is the message just inserted. It enters the newest 20 and
    // pushes m5 out.
    apply("INSERT INTO chat_message_join (chat_id, message_id) SELECT 1, MAX(ROWID) FROM message");
    EXPECT_NE(fingerprint(), base) << "a new incoming message";
}

// A missing body column hashes like a NULL body, as 0:. A missing retraction column also gives 0:,
// which differs from the 1:0 of a column that holds 0.
TEST_F(MessagesReaderTest, IdentityWithoutOptionalColumns)
{
    {
        Builder::Schema schema;
        schema.attributedBody = false;
        schema.dateRetracted = false;
        Builder db(path(), schema);
        Builder::MessageRow row;
        row.guid = "g", row.text = "abc", row.date = 5;
        db.addMessage(db.addChat("tiny"), row);
    }
    EXPECT_EQ(MessagesReader::storeIdentity("tiny", path())->fingerprint, sha256Hex("1:g1:53:abc0:1:00:"));
}

// In a SQLite URI a question mark starts the parameters, a hash sign starts the fragment and %25
// stands for a percent sign. Unless the path is escaped, SQLite would look for another file and
// the read would fail.
TEST_F(MessagesReaderTest, ReadsPathsThatLookLikeUriSyntax)
{
    QDir(dir.path()).mkpath(QString::fromUtf8("odd ?#%25 f\xC3\xB6lder"));
    const QString odd = dir.filePath(QString::fromUtf8("odd ?#%25 f\xC3\xB6lder/chat.db"));
    {
        Builder db(odd);
        db.addMessage(db.addChat("chat", "Chat"), "m", "hi", now - 10, true);
    }
    EXPECT_EQ(MessagesReader::readConversations(odd, now).size(), 1);
    EXPECT_TRUE(MessagesReader::storeIdentity("chat", odd));
}
