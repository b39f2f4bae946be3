/*
 * Builds an SQLite file of chats, handles and messages, and makes attributed-text blobs to store
 * in it. The constructor creates the tables and opens a transaction. The add methods then bind
 * values to cached statements and return row ids, which later calls take as keys. After
 * construction a failing statement clears m_ok without stopping the calls that follow, so ok()
 * should be read after the writes. The blob functions are static and touch no database.
 */
#include "support/MessagesDatabaseBuilder.h"

#include "support/BinaryPlistWriter.h"

#include <QFile>
#include <sqlite3.h>

MessagesDatabaseBuilder::MessagesDatabaseBuilder(const QString &path) : MessagesDatabaseBuilder(path, Schema{}) {}

MessagesDatabaseBuilder::MessagesDatabaseBuilder(const QString &path, Schema schema)
    : m_path(path), m_schema(std::move(schema))
{
    // Tables left in an old file would make the CREATE TABLE statements fail.
    QFile::remove(path);
    // On failure m_ok keeps its initial false and no table is made.
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return;
    QStringList columns{"ROWID INTEGER PRIMARY KEY AUTOINCREMENT", "guid TEXT NOT NULL", "text TEXT",
                        "handle_id INTEGER DEFAULT 0", "date INTEGER", "is_from_me INTEGER DEFAULT 0",
                        "is_read INTEGER DEFAULT 0", "service TEXT"};
    if (m_schema.attributedBody)
        columns << "attributedBody BLOB";
    if (m_schema.associatedMessageType)
        columns << "associated_message_type INTEGER DEFAULT 0";
    if (m_schema.dateRetracted)
        columns << "date_retracted INTEGER DEFAULT 0";
    QStringList kept;
    // The first word of a definition is the column's name: "handle_id INTEGER DEFAULT 0" is left
    // out if the list holds "handle_id".
    for (const QString &c : columns)
        if (!m_schema.omitMessageColumns.contains(c.section(' ', 0, 0)))
            kept << c;
    const QString message = "CREATE TABLE message (" + kept.join(", ") + ")";
    run(message.toUtf8().constData());
    run("CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, "
        "chat_identifier TEXT, display_name TEXT)");
    run("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, service TEXT)");
    run("CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, message_date INTEGER DEFAULT 0)");
    run("CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER)");
    run("CREATE TABLE chat_recoverable_message_join (chat_id INTEGER, message_id INTEGER, "
        "delete_date INTEGER, ck_sync_state INTEGER DEFAULT 0)");
    run("CREATE INDEX chat_message_join_idx_chat_id ON chat_message_join (chat_id, message_id)");
    run("CREATE INDEX chat_message_join_idx_message_id ON chat_message_join (message_id)");
    run("CREATE INDEX chat_handle_join_idx_chat_id ON chat_handle_join (chat_id)");
    m_ok = true;
    // Without an open transaction SQLite would commit each insert on its own, which is far slower.
    run("BEGIN");
}

MessagesDatabaseBuilder::~MessagesDatabaseBuilder() { close(); }

void MessagesDatabaseBuilder::run(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        qWarning("MessagesDatabaseBuilder: %s: %s", sql, error ? error : "?");
        m_ok = false;
    }
    // The message is null after success, which sqlite3_free accepts.
    sqlite3_free(error);
}

sqlite3_stmt *MessagesDatabaseBuilder::prepared(const char *sql)
{
    // A reference to the cache slot, so preparing the statement also stores it. Each SQL text is
    // compiled once and finalized in close().
    sqlite3_stmt *&s = m_statements[QByteArray(sql)];
    if (!s && sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) {
        qWarning("MessagesDatabaseBuilder: %s: %s", sql, sqlite3_errmsg(m_db));
        m_ok = false;
    }
    // A cached statement still holds its last run. It must be reset before new values can be
    // bound, and clearing the old ones makes unbound parameters NULL, which addChat() and
    // addMessage() rely on.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return s;
}

static void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone when this returns. An empty
    // text is stored as an empty string, not as NULL.
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

qint64 MessagesDatabaseBuilder::addHandle(const QString &id)
{
    sqlite3_stmt *s = prepared("INSERT INTO handle (id, service) VALUES (?, 'iMessage')");
    bindText(s, 1, id);
    if (sqlite3_step(s) != SQLITE_DONE)
        m_ok = false;
    const qint64 row = sqlite3_last_insert_rowid(m_db);
    // Replaces an earlier entry: if an id has rows 1 and 2, handle() answers 2 from then on.
    m_handles.insert(id, row);
    return row;
}

qint64 MessagesDatabaseBuilder::handle(const QString &id)
{
    const auto found = m_handles.constFind(id);
    return found != m_handles.constEnd() ? *found : addHandle(id);
}

qint64 MessagesDatabaseBuilder::addChat(const QString &guid, const QString &displayName, const QStringList &handles)
{
    sqlite3_stmt *s = prepared("INSERT INTO chat (guid, chat_identifier, display_name) VALUES (?, ?, ?)");
    bindText(s, 1, guid);
    bindText(s, 2, guid);
    // An empty name stays unbound and is stored as NULL.
    if (!displayName.isEmpty())
        bindText(s, 3, displayName);
    if (sqlite3_step(s) != SQLITE_DONE)
        m_ok = false;
    // Must be read before the loop, whose inserts change the last row id.
    const qint64 chat = sqlite3_last_insert_rowid(m_db);
    for (const QString &h : handles) {
        const qint64 handleRow = handle(h);
        sqlite3_stmt *j = prepared("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?, ?)");
        sqlite3_bind_int64(j, 1, chat);
        sqlite3_bind_int64(j, 2, handleRow);
        if (sqlite3_step(j) != SQLITE_DONE)
            m_ok = false;
    }
    return chat;
}

qint64 MessagesDatabaseBuilder::addMessage(qint64 chat, const MessageRow &row)
{
    // These names must follow the same schema switches as the constructor's column list, or the
    // INSERT names a column that the table lacks. The service column is not filled.
    QStringList names{"guid", "text", "handle_id", "date", "is_from_me", "is_read"};
    if (m_schema.attributedBody)
        names << "attributedBody";
    if (m_schema.associatedMessageType)
        names << "associated_message_type";
    if (m_schema.dateRetracted)
        names << "date_retracted";
    QStringList kept;
    for (const QString &n : names)
        if (!m_schema.omitMessageColumns.contains(n))
            kept << n;
    // One placeholder per kept column: three columns give "?, " twice and a final "?".
    const QByteArray sql = "INSERT INTO message (" + kept.join(", ").toUtf8() + ") VALUES ("
                           + QByteArray("?, ").repeated(kept.size() - 1) + "?)";
    sqlite3_stmt *s = prepared(sql.constData());
    for (int i = 0; i < kept.size(); ++i) {
        const QString &n = kept[i];
        // SQLite numbers parameters from 1.
        const int p = i + 1;
        if (n == "guid")
            bindText(s, p, row.guid);
        else if (n == "text") {
            // No text leaves the parameter unbound, so NULL is stored, while an empty text is
            // stored as an empty string.
            if (row.text)
                bindText(s, p, *row.text);
        } else if (n == "handle_id")
            sqlite3_bind_int64(s, p, row.sender.isEmpty() ? 0 : handle(row.sender));
        else if (n == "date")
            sqlite3_bind_int64(s, p, row.date);
        else if (n == "is_from_me")
            sqlite3_bind_int(s, p, row.fromMe ? 1 : 0);
        else if (n == "is_read")
            sqlite3_bind_int(s, p, row.read ? 1 : 0);
        else if (n == "attributedBody") {
            if (row.attributedBody)
                sqlite3_bind_blob(s, p, row.attributedBody->constData(), int(row.attributedBody->size()),
                                  SQLITE_TRANSIENT);
        } else if (n == "associated_message_type")
            sqlite3_bind_int64(s, p, row.associatedMessageType);
        else if (n == "date_retracted")
            sqlite3_bind_int64(s, p, row.dateRetracted);
    }
    if (sqlite3_step(s) != SQLITE_DONE)
        m_ok = false;
    // Read right after the step: handle() may have inserted a row during binding, and
    // joinMessage() inserts another next.
    const qint64 message = sqlite3_last_insert_rowid(m_db);
    joinMessage(chat, message);
    return message;
}

qint64 MessagesDatabaseBuilder::addMessage(qint64 chat, const QString &guid, const QString &text, TimePoint date,
                                           bool fromMe, const QString &sender, bool read)
{
    MessageRow row;
    row.guid = guid;
    row.text = text;
    row.date = nanoseconds(date);
    row.fromMe = fromMe;
    row.read = read;
    // A sender given for an own message is ignored, so handle_id becomes 0 and no handle row is
    // added.
    row.sender = fromMe ? QString() : sender;
    return addMessage(chat, row);
}

// Neither id is checked and repeats are allowed, so a message can be put in a second chat or twice
// in one. message_date keeps its default of 0.
void MessagesDatabaseBuilder::joinMessage(qint64 chat, qint64 message)
{
    sqlite3_stmt *s = prepared("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?, ?)");
    sqlite3_bind_int64(s, 1, chat);
    sqlite3_bind_int64(s, 2, message);
    if (sqlite3_step(s) != SQLITE_DONE)
        m_ok = false;
}

// Adds only this row; the message's chat_message_join row stays, so it is then in both tables.
void MessagesDatabaseBuilder::addRecoverable(qint64 chat, qint64 message)
{
    sqlite3_stmt *s = prepared("INSERT INTO chat_recoverable_message_join (chat_id, message_id, delete_date) "
                               "VALUES (?, ?, 0)");
    sqlite3_bind_int64(s, 1, chat);
    sqlite3_bind_int64(s, 2, message);
    if (sqlite3_step(s) != SQLITE_DONE)
        m_ok = false;
}

// Runs inside the open transaction, so other connections see the effect only after commit() or
// close(). Result rows are discarded.
void MessagesDatabaseBuilder::exec(const QString &sql) { run(sql.toUtf8().constData()); }

void MessagesDatabaseBuilder::commit()
{
    if (!m_db)
        return;
    run("COMMIT");
    // Later writes again need an open transaction, and the next commit() needs one to end.
    run("BEGIN");
}

void MessagesDatabaseBuilder::close()
{
    if (!m_db)
        return;
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (sqlite3_stmt *s : std::as_const(m_statements))
        sqlite3_finalize(s);
    m_statements.clear();
    // Zero means a transaction is open. COMMIT without one is an error, for instance after exec()
    // has already ended it.
    if (sqlite3_get_autocommit(m_db) == 0)
        run("COMMIT");
    sqlite3_close(m_db);
    // Makes a second close(), such as the destructor's, return at once.
    m_db = nullptr;
}

namespace {

// Writes a length in the shortest of three forms: one byte, 0x81 with two bytes, or 0x82 with
// four. 300 is 0x012C, so it becomes 81 2C 01 in little order and 81 01 2C in big order.
void appendLength(QByteArray &out, quint32 length, MessagesDatabaseBuilder::ByteOrder order)
{
    auto put = [&](quint32 value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            // For two bytes the shifts are 0 then 8 in little order, and 8 then 0 in big order.
            const int shift = order == MessagesDatabaseBuilder::ByteOrder::Little ? 8 * k : 8 * (bytes - 1 - k);
            out.append(char((value >> shift) & 0xFF));
        }
    };
    // From 0x80 on a single byte could be taken for a marker such as 0x81.
    if (length < 0x80) {
        out.append(char(length));
    } else if (length <= 0x7FFF) {
        out.append(char(0x81));
        put(length, 2);
    } else {
        out.append(char(0x82));
        put(length, 4);
    }
}

QByteArray classEntry(const char *name)
{
    // new class: 0x84 0x84 0x84 (new object, new class), name as counted C string, version
    const QByteArray n(name);
    // The count is one byte: "NSString" gives 84 84 84 08 and the name. The version is not added
    // here, so callers append it themselves.
    return QByteArray("\x84\x84\x84", 3) + char(n.size()) + n;
}

} // namespace

QByteArray MessagesDatabaseBuilder::typedstreamBody(const QString &text, ByteOrder order)
{
    QByteArray out;
    out.append('\x04');
    // Counts the 11 letters of the name that follows; both spellings have the same length.
    out.append('\x0B');
    out.append(order == ByteOrder::Little ? "streamtyped" : "typedstream");
    // System version 1000 as a two-byte integer.
    out.append('\x81');
    // 1000 is 0x03E8, so E8 comes first in little order.
    out.append(order == ByteOrder::Little ? QByteArray("\xE8\x03", 2) : QByteArray("\x03\xE8", 2));
    // The root object: an NSMutableAttributedString descending from NSAttributedString and NSObject.
    out.append("\x84\x01\x40", 3);   // type "@"
    out.append(classEntry("NSMutableAttributedString"));
    out.append('\x00');
    // Counts written by hand must match their names: 0x12 is the 18 letters of NSAttributedString,
    // and 0x08 below is for NSObject.
    out.append(QByteArray("\x84", 1) + char(0x12) + "NSAttributedString");
    out.append('\x00');
    out.append(QByteArray("\x84\x84", 2) + char(0x08) + "NSObject");
    out.append('\x00');
    out.append('\x85');
    // Its string: an NSString whose bytes follow type "+".
    out.append('\x92');
    out.append(classEntry("NSString"));
    out.append("\x01\x94", 2);
    out.append("\x84\x01\x2B", 3);
    const QByteArray utf8 = text.toUtf8();
    // This length counts UTF-8 bytes, while the run length below counts UTF-16 units. For "é" they
    // are 2 and 1.
    appendLength(out, quint32(utf8.size()), order);
    out.append(utf8);
    out.append('\x86');
    // One attribute run over the whole text.
    out.append("\x84\x02iI", 4);
    out.append('\x01');
    appendLength(out, quint32(text.size()), order);
    out.append('\x92');
    out.append(classEntry("NSDictionary"));
    // The explicit size is needed: the piece starts with a zero byte, where a plain C string would
    // end.
    out.append("\x00\x94\x84\x01i\x01\x92\x84\x96\x96", 10);
    // The attribute name has 29 letters, which is 0x1D.
    out.append(char(0x1D));
    out.append("__kIMMessagePartAttributeName");
    out.append("\x86\x92", 2);
    out.append(classEntry("NSNumber"));
    out.append(QByteArray("\x00\x84\x84", 3) + char(0x07) + "NSValue");
    out.append("\x00\x94\x84\x01*\x84\x99\x99\x00\x86\x86\x86", 13);
    return out;
}

QByteArray MessagesDatabaseBuilder::keyedArchiveBody(const QString &text, bool utf16)
{
    return KeyedArchiveBlob::attributedString(text, utf16 ? KeyedArchiveBlob::StringForm::Utf16
                                                          : KeyedArchiveBlob::StringForm::Plain);
}
