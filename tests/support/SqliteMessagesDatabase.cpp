/*
 * Finds the chats that belong to one handle alone, then shifts their message links into the
 * recoverable table in a single transaction, so a failing statement undoes the changes to every
 * chat.
 */
#include "support/SqliteMessagesDatabase.h"

#include <QList>
#include <sqlite3.h>

bool SqliteMessagesDatabase::moveToRecentlyDeleted(const QString &handle)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 1000);
    QList<qint64> chats;
    sqlite3_stmt *find = nullptr;
    // Counts distinct ids, not handle rows: a chat joined to two rows with the same id still
    // matches, while a group with ids A and B counts 2 and is left out.
    sqlite3_prepare_v2(db,
                       "SELECT j.chat_id FROM chat_handle_join j JOIN handle h ON h.ROWID = j.handle_id "
                       "GROUP BY j.chat_id HAVING COUNT(DISTINCT h.id) = 1 AND MIN(h.id) = ?",
                       -1, &find, nullptr);
    const QByteArray id = handle.toUtf8();
    sqlite3_bind_text(find, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(find) == SQLITE_ROW)
        chats.append(sqlite3_column_int64(find, 0));
    sqlite3_finalize(find);

    // Takes the write lock up front, waiting up to the busy timeout set above.
    bool ok = !chats.isEmpty() && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const qint64 chat : chats) {
        // The copy must come first, since it reads the rows that the second statement deletes.
        const QByteArray sql = QStringLiteral(
            "INSERT INTO chat_recoverable_message_join (chat_id, message_id, delete_date) "
            "SELECT chat_id, message_id, 0 FROM chat_message_join WHERE chat_id = %1; "
            "DELETE FROM chat_message_join WHERE chat_id = %1;").arg(chat).toUtf8();
        ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!chats.isEmpty())
        sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (ok)
        ++m_moves;
    return ok;
}
