#pragma once

#include "core/ReferenceTime.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// Writes Messages databases for tests and benchmarks: the tables and columns the
// reader relies on, declared like the real ones (INTEGER join columns, no UNIQUE on
// any guid, no primary key on the joins, so hostile shapes can be written too).
// All writes go into one transaction that close() (or the destructor) commits.
class MessagesDatabaseBuilder {
public:
    struct Schema {
        bool attributedBody = true;
        bool associatedMessageType = true;
        bool dateRetracted = true;
        QStringList omitMessageColumns;   // required columns left out, for schema errors
    };

    struct MessageRow {
        QString guid;
        std::optional<QString> text;          // none: NULL in the text column
        qint64 date = 0;                      // raw column value (nanoseconds or seconds)
        bool fromMe = false;
        bool read = true;
        QString sender;                       // handle id text; empty: handle_id 0
        std::optional<QByteArray> attributedBody;
        qint64 associatedMessageType = 0;
        qint64 dateRetracted = 0;
    };

    // Creates the file at path, replacing any file there. ok() tells whether it worked.
    explicit MessagesDatabaseBuilder(const QString &path);
    MessagesDatabaseBuilder(const QString &path, Schema schema);
    ~MessagesDatabaseBuilder();
    MessagesDatabaseBuilder(const MessagesDatabaseBuilder &) = delete;
    MessagesDatabaseBuilder &operator=(const MessagesDatabaseBuilder &) = delete;

    bool ok() const { return m_ok; }
    const QString &path() const { return m_path; }

    // The handle row for an id text, added on first use.
    qint64 handle(const QString &id);
    // Always a new handle row, also for an id that exists (duplicate handles).
    qint64 addHandle(const QString &id);
    // A chat row (a new one even for a GUID that exists) joined to its handles.
    qint64 addChat(const QString &guid, const QString &displayName = {}, const QStringList &handles = {});
    // A message row joined to the chat; returns its ROWID.
    qint64 addMessage(qint64 chat, const MessageRow &row);
    // Shorthand: a message with a text, nanosecond date, and the sender as handle (incoming)
    // or none (from me).
    qint64 addMessage(qint64 chat, const QString &guid, const QString &text, TimePoint date, bool fromMe = false,
                      const QString &sender = {}, bool read = true);
    // One more chat_message_join row.
    void joinMessage(qint64 chat, qint64 message);
    // A row of chat_recoverable_message_join.
    void addRecoverable(qint64 chat, qint64 message);
    // Any other statement (updates for changed messages, extra tables).
    void exec(const QString &sql);

    // Commits what was written and starts a new transaction (the file is readable after).
    void commit();
    // Commits and closes; later calls do nothing.
    void close();

    // The date column value for a point in time, in nanoseconds since 2001-01-01.
    static qint64 nanoseconds(TimePoint t) { return qint64(t * 1e9); }

    // attributedBody blobs as the platform writes them.
    enum class ByteOrder { Little /* "streamtyped" */, Big /* "typedstream" */ };
    static QByteArray typedstreamBody(const QString &text, ByteOrder order = ByteOrder::Little);
    // A keyed archive of an attributed string; ASCII text is written as an ASCII list
    // string, other text (or utf16 set) as UTF-16.
    static QByteArray keyedArchiveBody(const QString &text, bool utf16 = false);

private:
    void run(const char *sql);
    sqlite3_stmt *prepared(const char *sql);

    QString m_path;
    Schema m_schema;
    sqlite3 *m_db = nullptr;
    bool m_ok = false;
    QHash<QString, qint64> m_handles;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
};
