/*
 * Reads recent conversations, and identities of single chats, out of the Messages SQLite database.
 * readConversations and storeIdentities each open a read-only connection and keep one transaction
 * around all their statements, so counts, participants and messages belong to the same state of
 * the store. The first groups the rows of one ranked query by chat, drops ambiguous chats, adds
 * participants and sorts; the second looks up each chat and condenses it into counts and a hash.
 * Failures are thrown as MessagesReadError. The path override is the only state shared between
 * calls, and a mutex guards it.
 */
#include "core/MessagesReader.h"

#include "core/ContactHandle.h"
#include "core/MessageBody.h"
#include "core/UnicodeText.h"
#include "platform/TimeZones.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <unicode/gregocal.h>
#include <sqlite3.h>

QString MessagesReadError::description() const
{
    switch (m_kind) {
    case permission:
        return QStringLiteral("Messages could not be opened. Tavrune expects the Messages database at "
                              "~/Library/Messages/chat.db: put it there and make sure your account can read it and "
                              "its folder. Tavrune tries again on its own.");
    case schema:
        return QStringLiteral("This Messages database has an unsupported structure. No message data was changed.");
    case query: break;
    }
    return QStringLiteral("Messages could not be read consistently. Try again after Messages finishes syncing.");
}

// Returns string literals, so nothing is allocated and the pointer outlives the exception.
const char *MessagesReadError::what() const noexcept
{
    switch (m_kind) {
    case permission: return "MessagesReadError.permission";
    case schema: return "MessagesReadError.schema";
    case query: break;
    }
    return "MessagesReadError.query";
}

namespace MessagesReader {

namespace {

// Guards pathOverride; both functions that touch it take this lock.
QMutex pathMutex;
QString pathOverride;

// A statement finalized on every path.
class Statement {
public:
    Statement() = default;
    // A copy would own the same statement, and it would then be finalized twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt *get() const { return m_stmt; }
    sqlite3_stmt **out() { return &m_stmt; }
    // Clearing the pointer lets the destructor run afterwards without harm, since finalizing null
    // does nothing.
    void finalize()
    {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// A lock held by another connection is a passing state, not a structural fault: it
// reads as "not read consistently" wherever a statement could not be prepared.
[[noreturn]] void throwPrepareFailure(sqlite3 *db)
{
    // The low byte is the primary result code, so extended codes count too: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw MessagesReadError(MessagesReadError::query);
    throw MessagesReadError(MessagesReadError::schema);
}

void prepare(sqlite3 *db, const QByteArray &sql, Statement &statement)
{
    // SQL with nothing to run prepares successfully but yields no statement, hence the second
    // test.
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), statement.out(), nullptr) != SQLITE_OK
        || !statement.get())
        throwPrepareFailure(db);
}

// One read: a read-only connection inside a transaction that is rolled back and
// closed on every path. Statements are declared after it, so they finalize first.
class ReadConnection {
public:
    explicit ReadConnection(const QString &path)
    {
        // A URI with mode=ro on top of the read-only flag: the file is never opened for writing.
        const QByteArray encoded = QUrl::toPercentEncoding(path, "/");
        const QByteArray uri = (path.startsWith(QLatin1Char('/')) ? "file://" : "file:") + encoded + "?mode=ro";
        const int rc = sqlite3_open_v2(uri.constData(), &m_db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);
        // SQLite can return a handle even when opening fails, and it must still be closed. The
        // destructor does not run when a constructor throws, so each failing branch closes by
        // hand.
        if (rc != SQLITE_OK || !m_db) {
            if (m_db)
                sqlite3_close(m_db);
            throw MessagesReadError(MessagesReadError::permission);
        }
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
        // A plain BEGIN takes no lock yet; the first statement that reads fixes the state that the
        // later ones see.
        if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            throw MessagesReadError(MessagesReadError::query);
        }
    }
    ReadConnection(const ReadConnection &) = delete;
    ReadConnection &operator=(const ReadConnection &) = delete;
    ~ReadConnection()
    {
        // Nothing was written, so this just ends the read transaction. The result is ignored
        // because a destructor has nobody to report it to.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

QString columnText(sqlite3_stmt *s, int column)
{
    // The text must be fetched before its size, because fetching may convert the value to UTF-8
    // and change the byte count. NULL becomes an empty string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    return text ? UnicodeText::fromUtf8(QByteArrayView(text, sqlite3_column_bytes(s, column))) : QString();
}

// The message table's column names; empty when the list cannot be read.
QSet<QString> messageColumns(sqlite3 *db)
{
    QSet<QString> names;
    Statement s;
    if (sqlite3_prepare_v2(db, "PRAGMA table_info(message)", -1, s.out(), nullptr) != SQLITE_OK || !s.get()) {
        // A lock is reported as passing, as in throwPrepareFailure; any other error gives an empty
        // set, which readConversations then rejects as an unsupported structure.
        const int code = sqlite3_errcode(db) & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw MessagesReadError(MessagesReadError::query);
        return names;
    }
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        names.insert(columnText(s.get(), 1));
    return names;
}

// Builds the query around the columns this database has. A missing body column becomes NULL, so
// the result positions read by number stay the same, and a missing filter column drops its filter.
QByteArray inboxStatement(const QSet<QString> &columns)
{
    const QByteArray body = columns.contains(QStringLiteral("attributedBody")) ? "m.attributedBody" : "NULL";
    const QByteArray reactions = columns.contains(QStringLiteral("associated_message_type"))
        ? "AND COALESCE(associated_message_type, 0) = 0"
        : "";
    const QByteArray retractions =
        columns.contains(QStringLiteral("date_retracted")) ? "AND COALESCE(date_retracted, 0) = 0" : "";
    // Positions count back from each chat's newest message, and the limit is applied by position,
    // so busy chats cannot crowd out quiet ones. With one chat of 10,000 messages and one of 3,
    // all 3 are kept and the busy chat gets the other 4,997 places. The final order is oldest
    // first, the order in which messages are appended.
    return QByteArray(
               "WITH ranked AS (\n"
               "    SELECT j.chat_id, m.ROWID AS message_rowid, m.date,\n"
               "           ROW_NUMBER() OVER (PARTITION BY j.chat_id ORDER BY m.date DESC, m.ROWID DESC) AS position\n"
               "    FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID\n"
               "    WHERE m.date >= ? ")
        + reactions + " " + retractions
        + "\n), selected AS (\n"
          "    SELECT chat_id, message_rowid FROM ranked\n"
          "    ORDER BY position, date DESC, message_rowid DESC, chat_id LIMIT 5000\n"
          ")\n"
          "SELECT c.guid, COALESCE(c.display_name, ''), m.guid, m.text, m.date,\n"
          "  m.is_from_me, m.is_read, COALESCE(h.id, ''), "
        + body
        + ", c.ROWID, m.ROWID\n"
          "FROM selected s JOIN message m ON m.ROWID = s.message_rowid\n"
          "JOIN chat c ON c.ROWID = s.chat_id\n"
          "LEFT JOIN handle h ON h.ROWID = m.handle_id ORDER BY m.date ASC, m.ROWID ASC";
}

QString bodyText(sqlite3_stmt *s)
{
    // The plain column wins; the archived body is decoded only when that is empty or NULL.
    QString text = columnText(s, 3);
    if (!text.isEmpty())
        return text;
    const auto *blob = static_cast<const char *>(sqlite3_column_blob(s, 8));
    const int size = sqlite3_column_bytes(s, 8);
    if (blob && size > 0) {
        // Wraps SQLite's memory without copying it. The memory is valid until the statement steps
        // again, so decoding has to finish within the current row.
        const QByteArray bytes = QByteArray::fromRawData(blob, size);
        if (auto typed = MessageBody::text(bytes))
            text = *typed;
        else if (bytes.startsWith("bplist"))
            text = MessageBody::keyedArchiveText(bytes).value_or(QString());
    }
    // A body that cannot be decoded still yields a message, shown with the placeholder.
    if (text.isEmpty())
        text = QString::fromLatin1(placeholderText);
    return text;
}

// Values above ten billion are taken as nanoseconds, smaller ones as seconds: 700000000000000000
// and 700000000 both give 700000000.0.
TimePoint messageTime(qint64 v) { return v > 10000000000LL ? double(v) / 1000000000.0 : double(v); }

QStringList participantsOf(sqlite3 *db, qint64 chatRowID)
{
    Statement s;
    prepare(db,
            "SELECT DISTINCT h.id FROM chat_handle_join j JOIN handle h ON h.ROWID = j.handle_id "
            "WHERE j.chat_id = ? ORDER BY h.id",
            s);
    sqlite3_bind_int64(s.get(), 1, chatRowID);
    QStringList handles;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        if (sqlite3_column_type(s.get(), 0) != SQLITE_NULL)
            handles.append(columnText(s.get(), 0));
    // The loop also stops on an error, so only SQLITE_DONE shows that the list is complete.
    if (rc != SQLITE_DONE)
        throw MessagesReadError(MessagesReadError::query);
    return handles;
}

// Decimal integer text: optional sign, then digits only; anything else or an overflow fails.
std::optional<qint64> parseInteger(const QByteArray &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // A negative number may be one larger in magnitude, since qint64 runs from -2^63 to 2^63 - 1.
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        // Tests before multiplying, so magnitude never exceeds the limit. After 922337203685477580
        // a positive number may take the digit 7 but not 8.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negating while still unsigned makes -2^63 work, whose magnitude does not fit a qint64.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

QString utf8Text(const QByteArray &bytes) { return UnicodeText::fromUtf8(bytes); }

}   // namespace

QString databasePath()
{
    {
        // The lock covers the copy of the string as well, so a concurrent override cannot change
        // it halfway.
        QMutexLocker lock(&pathMutex);
        if (!pathOverride.isEmpty())
            return pathOverride;
    }
    return QDir(QDir::homePath()).filePath(QStringLiteral("Library/Messages/chat.db"));
}

// An empty path brings back the default location. Reads already under way keep the path they were
// given.
void overrideDatabasePath(const QString &path)
{
    QMutexLocker lock(&pathMutex);
    pathOverride = path;
}

qint64 cutoffNanoseconds(TimePoint now)
{
    // Calendar months in the device's zone (with the system's rules), applied to the
    // millisecond the calendar holds; the difference is added back to now so its
    // fraction of a millisecond is kept.
    const UDate base = UDate(std::floor(ReferenceTime::toUnix(now) * 1000.0));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence release().
    icu::GregorianCalendar calendar(TimeZones::currentIcuZone().release(), status);
    calendar.setTime(base, status);
    // Going back by months keeps the day where it can and otherwise uses the month's last: 31
    // August becomes 28 or 29 February.
    calendar.add(UCAL_MONTH, -6, status);
    const UDate shifted = calendar.getTime(status);
    if (U_FAILURE(status))   // not for any date a clock gives; the cutoff then admits nothing older
        return qint64(now * 1000000000.0);
    const double cutoff = now + (shifted - base) / 1000.0;
    return qint64(cutoff * 1000000000.0);
}

QList<Conversation> readConversations() { return readConversations(databasePath(), ReferenceTime::now()); }

QList<Conversation> readConversations(const QString &path, TimePoint now)
{
    ReadConnection connection(path);
    sqlite3 *db = connection.get();

    const QSet<QString> columns = messageColumns(db);
    // The body, reaction and retraction columns are not demanded here, because inboxStatement can
    // do without them.
    for (const char *required : {"guid", "text", "date", "is_from_me", "is_read", "handle_id"})
        if (!columns.contains(QLatin1String(required)))
            throw MessagesReadError(MessagesReadError::schema);

    Statement inbox;
    prepare(db, inboxStatement(columns), inbox);
    sqlite3_stmt *s = inbox.get();
    sqlite3_bind_int64(s, 1, cutoffNanoseconds(now));

    QList<Conversation> conversations;
    // Holds positions, not pointers, because appending to the list may move its elements.
    QHash<QString, qsizetype> conversationIndex;
    QHash<QString, qint64> chatRowIDs;
    QList<QString> chatOrder;
    // Keyed by chat and message together, since one message may be joined to several chats.
    QHash<QPair<QString, QString>, qint64> messageRowIDs;
    QSet<QString> ambiguous;

    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const QString chatGUID = columnText(s, 0);
        const QString displayName = columnText(s, 1);
        const QString messageGUID = columnText(s, 2);
        const QString sender = columnText(s, 7);
        const qint64 chatRowID = sqlite3_column_int64(s, 9);
        const qint64 messageRowID = sqlite3_column_int64(s, 10);
        const QPair<QString, QString> messageKey(chatGUID, messageGUID);

        // One GUID on two chat rows leaves it unclear which row is meant, so the whole chat is
        // marked and dropped after the loop.
        const auto knownChat = chatRowIDs.constFind(chatGUID);
        if (knownChat != chatRowIDs.constEnd() && *knownChat != chatRowID)
            ambiguous.insert(chatGUID);
        // The same GUID on a different message row makes the chat ambiguous; the same row joined
        // twice is a plain repeat that is skipped below.
        const auto knownMessage = messageRowIDs.constFind(messageKey);
        if (knownMessage != messageRowIDs.constEnd() && *knownMessage != messageRowID)
            ambiguous.insert(chatGUID);
        if (chatGUID.isEmpty() || messageGUID.isEmpty() || ambiguous.contains(chatGUID)
            || knownMessage != messageRowIDs.constEnd())
            continue;
        // Comes after the last use of knownMessage, because inserting may invalidate that
        // iterator.
        messageRowIDs.insert(messageKey, messageRowID);

        Message message(messageGUID, bodyText(s), messageTime(sqlite3_column_int64(s, 4)),
                        sqlite3_column_int64(s, 5) != 0, sqlite3_column_int64(s, 6) != 0, sender);

        // A conversation is created together with its first message, so none in the list is empty;
        // the sort below depends on that.
        auto index = conversationIndex.constFind(chatGUID);
        if (index == conversationIndex.constEnd()) {
            Conversation created;
            created.id = chatGUID;
            created.name = displayName;
            conversations.append(std::move(created));
            index = conversationIndex.insert(chatGUID, conversations.size() - 1);
            chatOrder.append(chatGUID);
        }
        conversations[*index].messages.append(std::move(message));
        if (knownChat == chatRowIDs.constEnd())
            chatRowIDs.insert(chatGUID, chatRowID);
    }
    // Without this check, an error halfway through would pass for a shorter inbox.
    if (rc != SQLITE_DONE)
        throw MessagesReadError(MessagesReadError::query);

    QList<Conversation> result;
    result.reserve(conversations.size());
    for (const QString &chatGUID : chatOrder) {
        // A chat can turn out ambiguous after some of its messages were collected, so the filter
        // has to wait until all rows are read.
        if (ambiguous.contains(chatGUID))
            continue;
        Conversation &conversation = conversations[conversationIndex.value(chatGUID)];
        // Participants are loaded before the name is settled, because an unnamed chat is called by
        // its handles joined with commas.
        conversation.participants = participantsOf(db, chatRowIDs.value(chatGUID));
        if (conversation.name.isEmpty())
            conversation.name = conversation.participants.isEmpty()
                ? QStringLiteral("Unknown conversation")
                : conversation.participants.join(QStringLiteral(", "));
        if (conversation.hasConsistentSenders())
            result.append(std::move(conversation));
    }

    // Sorts small pairs of date and position, so each conversation is moved just once afterwards.
    QList<QPair<TimePoint, qsizetype>> order;
    order.reserve(result.size());
    for (qsizetype i = 0; i < result.size(); ++i)
        order.append({result[i].latestMessage()->date, i});
    // Newest first; stable sorting keeps chats with equal dates in the order they were first met.
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<Conversation> sorted;
    sorted.reserve(result.size());
    for (const auto &entry : order)
        sorted.append(std::move(result[entry.second]));
    return sorted;
}

// Runs one statement on the caller's connection, with arguments bound as text, and returns all
// rows as raw bytes. Numbers arrive as decimal text, which is why counts go through parseInteger.
QList<Row> query(const QString &statement, const QStringList &arguments, sqlite3 *connection)
{
    Statement s;
    prepare(connection, statement.toUtf8(), s);
    for (int i = 0; i < arguments.size(); ++i) {
        const QByteArray text = arguments[i].toUtf8();
        // SQLite must copy the argument, because text is gone at the end of this turn while the
        // statement runs later. Parameters count from 1.
        sqlite3_bind_text(s.get(), i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    QList<Row> rows;
    const int columns = sqlite3_column_count(s.get());
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        Row row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(s.get(), c));
            const int size = sqlite3_column_bytes(s.get(), c);
            // The bytes are copied because SQLite may reuse them on the next step. NULL and an
            // empty value both become an empty array, so callers cannot tell them apart.
            row.append(bytes && size > 0 ? QByteArray(bytes, size) : QByteArray());
        }
        rows.append(std::move(row));
    }
    s.finalize();
    if (rc != SQLITE_DONE)
        throw MessagesReadError(MessagesReadError::query);
    return rows;
}

QHash<QString, DeletionStoreIdentity> storeIdentities(const QStringList &chatGUIDs, const QString &path)
{
    QHash<QString, DeletionStoreIdentity> identities;
    // With nothing to look up, the database is not even opened.
    if (chatGUIDs.isEmpty())
        return identities;

    ReadConnection connection(path);
    sqlite3 *db = connection.get();

    QSet<QString> columns;
    for (const Row &row : query(QStringLiteral("PRAGMA table_info(message)"), {}, db))
        if (row.size() > 1)
            columns.insert(utf8Text(row[1]));
    const QString body = columns.contains(QStringLiteral("attributedBody")) ? QStringLiteral("m.attributedBody")
                                                                            : QStringLiteral("NULL");
    const QString retraction = columns.contains(QStringLiteral("date_retracted")) ? QStringLiteral("m.date_retracted")
                                                                                  : QStringLiteral("NULL");

    // Counts chats that have messages and exactly one distinct handle, grouped by normalized
    // handle. MIN(h.id) simply picks that single handle.
    QHash<QString, qint64> oneToOneChats;
    const QList<Row> singles =
        query(QStringLiteral("SELECT c.guid, MIN(h.id) FROM chat c JOIN chat_handle_join j ON j.chat_id = c.ROWID "
                             "JOIN handle h ON h.ROWID = j.handle_id WHERE EXISTS (SELECT 1 FROM chat_message_join m "
                             "WHERE m.chat_id = c.ROWID) GROUP BY c.ROWID HAVING COUNT(DISTINCT h.id) = 1"),
              {}, db);
    for (const Row &row : singles)
        ++oneToOneChats[ContactHandle::normalize(utf8Text(row.value(1)))];

    const QString newest = QStringLiteral("SELECT m.guid, m.date, m.text, ") + body + QStringLiteral(", m.is_from_me, ")
        + retraction
        + QStringLiteral(" FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID "
                         "WHERE j.chat_id = ? ORDER BY m.date DESC, m.ROWID DESC LIMIT 20");

    QHash<QString, DeletionStoreIdentity> read;
    for (const QString &chatGUID : chatGUIDs) {
        const QList<Row> chatRows = query(QStringLiteral("SELECT ROWID FROM chat WHERE guid = ?"), {chatGUID}, db);
        // A GUID that is missing or found on several rows gets no entry, so callers must expect
        // gaps in the result.
        if (chatRows.size() != 1)
            continue;
        const QString rowID = utf8Text(chatRows[0].value(0));

        QStringList participants;
        for (const Row &row : query(QStringLiteral("SELECT DISTINCT h.id FROM chat_handle_join j JOIN handle h ON "
                                                   "h.ROWID = j.handle_id WHERE j.chat_id = ? ORDER BY h.id"),
                                    {rowID}, db))
            participants.append(utf8Text(row.value(0)));

        // Both tables must exist: without the recoverable one the statement cannot be prepared,
        // and the whole call fails with a schema error.
        const QList<Row> counts =
            query(QStringLiteral("SELECT (SELECT COUNT(*) FROM chat_message_join WHERE chat_id = ?), "
                                 "(SELECT COUNT(*) FROM chat_recoverable_message_join WHERE chat_id = ?)"),
                  {rowID, rowID}, db);
        if (counts.isEmpty())
            throw MessagesReadError(MessagesReadError::query);
        const auto active = parseInteger(counts[0].value(0));
        const auto recoverable = parseInteger(counts[0].value(1));
        if (!active || !recoverable)
            throw MessagesReadError(MessagesReadError::query);

        // Fingerprints up to 20 newest messages, so a change to a hashed field among them changes
        // the result.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const Row &row : query(newest, {rowID}, db)) {
            for (const QByteArray &column : row) {
                // The length prefix keeps column borders distinct: "ab", "c" feeds 2:ab1:c, while
                // "a", "bc" feeds 1:a2:bc. Without it both would hash as abc.
                hash.addData(QByteArray::number(column.size()));
                hash.addData(QByteArrayView(":", 1));
                hash.addData(column);
            }
        }

        // Chats with no participant or with several get 0. A one-to-one chat that has messages
        // counts itself, so 2 means one other chat shares its normalized handle.
        const qint64 matching =
            participants.size() == 1 ? oneToOneChats.value(ContactHandle::normalize(participants.first()), 0) : 0;
        read.insert(chatGUID,
                    DeletionStoreIdentity(chatGUID, participants, *active, *recoverable,
                                          QString::fromLatin1(hash.result().toHex()), matching));
    }
    identities = std::move(read);
    return identities;
}

std::optional<DeletionStoreIdentity> storeIdentity(const QString &chatGUID, const QString &path)
{
    // Opens its own connection on each call; for several chats, one call to storeIdentities reads
    // them all from the same state. Database errors are still thrown, and nullopt means just that
    // the GUID has no single chat row.
    const auto identities = storeIdentities({chatGUID}, path);
    const auto found = identities.constFind(chatGUID);
    if (found == identities.constEnd())
        return std::nullopt;
    return *found;
}

}   // namespace MessagesReader
