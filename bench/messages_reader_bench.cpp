// The inbox read of a generated Messages database (300 chats, 20,000 messages, all
// recent) against the same ranked statement stepped through the bare SQLite C API
// with the same connection frame. The ratio of the two is the reader's own overhead.
#include "core/MessagesReader.h"
#include "support/MessagesDatabaseBuilder.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// A fixed present: the generated dates and the cutoff both count from it, so the same rows qualify
// whatever day the benchmark runs.
const TimePoint benchNow = ReferenceTime::fromDateTime(QDateTime(QDate(2025, 6, 15), QTime(12, 0), Qt::UTC));

// Generated once, on the first call. Both benchmarks call it ahead of their loops, so building the
// database stays out of the timings. dir is declared before path so that the folder exists when
// the builder needs it.
const QString &databasePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("chat.db"));
        MessagesDatabaseBuilder db(p);
        QList<qint64> chats;
        for (int c = 0; c < 300; ++c) {
            const QString handle = QStringLiteral("+1555%1").arg(2000000 + c);
            chats << db.addChat(QStringLiteral("chat-%1").arg(c), c % 3 ? QString() : QStringLiteral("Chat %1").arg(c),
                                {handle});
        }
        for (int i = 0; i < 20000; ++i) {
            // 7919 and 300 share no factor, so 300 messages in a row reach 300 different chats: 0,
            // 119, 238, 57 and so on. 200 chats end with 67 messages and 100 with 66. Since 300 is
            // divisible by 3 and 5, c % 3 is 0 just when i % 3 is, and likewise for 5: titled
            // chats hold only sent messages, and a chat's bodies are all of one kind.
            const int c = (i * 7919) % 300;   // uneven spread over the chats
            MessagesDatabaseBuilder::MessageRow row;
            row.guid = QStringLiteral("message-%1").arg(i);
            // Dates rise with i in steps of 60 seconds, from 1,200,000 seconds (nearly 14 days)
            // before benchNow to 60 seconds before it, so no two tie.
            row.date = MessagesDatabaseBuilder::nanoseconds(benchNow - 60.0 * (20000 - i));
            row.fromMe = i % 3 == 0;
            row.sender = row.fromMe ? QString() : QStringLiteral("+1555%1").arg(2000000 + c);
            if (i % 5 == 0)
                row.attributedBody = MessagesDatabaseBuilder::typedstreamBody(QStringLiteral("Body of message %1").arg(i));
            else
                row.text = QStringLiteral("Message number %1 with a few words of text").arg(i);
            db.addMessage(chats[c], row);
        }
        return p;
    }();
    return path;
}

// Sorting by position takes the newest message of each chat before the second newest of any, so a
// busy chat cannot crowd out the rest: 5,000 rows over 300 chats are 16 full rounds and 200 rows
// of the 17th. BM_BareStatement reads the columns by number, so their order must match its calls.
const char *const statement =
    "WITH ranked AS (\n"
    "    SELECT j.chat_id, m.ROWID AS message_rowid, m.date,\n"
    "           ROW_NUMBER() OVER (PARTITION BY j.chat_id ORDER BY m.date DESC, m.ROWID DESC) AS position\n"
    "    FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID\n"
    "    WHERE m.date >= ? AND COALESCE(associated_message_type, 0) = 0 AND COALESCE(date_retracted, 0) = 0\n"
    "), selected AS (\n"
    "    SELECT chat_id, message_rowid FROM ranked\n"
    "    ORDER BY position, date DESC, message_rowid DESC, chat_id LIMIT 5000\n"
    ")\n"
    "SELECT c.guid, COALESCE(c.display_name, ''), m.guid, m.text, m.date,\n"
    "  m.is_from_me, m.is_read, COALESCE(h.id, ''), m.attributedBody, c.ROWID, m.ROWID\n"
    "FROM selected s JOIN message m ON m.ROWID = s.message_rowid\n"
    "JOIN chat c ON c.ROWID = s.chat_id\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id ORDER BY m.date ASC, m.ROWID ASC";

void BM_ReadConversations(benchmark::State &state)
{
    const QString path = databasePath();
    qsizetype messages = 0;
    for (auto _ : state) {
        const auto list = MessagesReader::readConversations(path, benchNow);
        messages = 0;
        for (const Conversation &c : list)
            messages += c.messages.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["messages"] = double(messages);
}
BENCHMARK(BM_ReadConversations)->Unit(benchmark::kMillisecond);

void BM_BareStatement(benchmark::State &state)
{
    const QByteArray path = databasePath().toUtf8();
    const qint64 cutoff = MessagesReader::cutoffNanoseconds(benchNow);
    qint64 rows = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_busy_timeout(db, 1500);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, statement, -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, cutoff);
        rows = 0;
        qint64 touched = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            // Asking for the contents as well as the lengths makes SQLite produce the text; with
            // the blob and the integers below, all 11 columns are read. A NULL adds 0.
            for (int c : {0, 1, 2, 3, 7})
                touched += sqlite3_column_bytes(s, c) + (sqlite3_column_text(s, c) != nullptr);
            touched += sqlite3_column_bytes(s, 8) + (sqlite3_column_blob(s, 8) != nullptr);
            touched += sqlite3_column_int64(s, 4) + sqlite3_column_int64(s, 5) + sqlite3_column_int64(s, 6)
                       + sqlite3_column_int64(s, 9) + sqlite3_column_int64(s, 10);
        }
        // The statement has to go first: sqlite3_close refuses with SQLITE_BUSY while one is
        // unfinalized, and the connection would stay open.
        sqlite3_finalize(s);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        benchmark::DoNotOptimize(touched);
    }
    state.counters["messages"] = double(rows);
}
BENCHMARK(BM_BareStatement)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
