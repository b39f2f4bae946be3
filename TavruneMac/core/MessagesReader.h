#pragma once

#include "core/Conversation.h"
#include "core/ReferenceTime.h"
#include "deletion/DeletionStoreIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

struct sqlite3;

// Why a Messages database read failed; the description is the sentence shown to the user.
class MessagesReadError final : public std::exception {
public:
    enum Kind { permission, schema, query };

    MessagesReadError(Kind kind) : m_kind(kind) {}   // implicit: compares with a plain kind

    Kind kind() const noexcept { return m_kind; }
    QString description() const;
    const char *what() const noexcept override;

    friend bool operator==(const MessagesReadError &a, const MessagesReadError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

inline size_t qHash(const MessagesReadError &error, size_t seed = 0) noexcept
{
    return ::qHash(int(error.kind()), seed);
}

// The read-only Messages database reader. Every call opens its own read-only
// connection, runs inside one read transaction that is always rolled back, and closes
// the connection before it returns or throws; nothing is kept between calls.
namespace MessagesReader {

inline constexpr int maxMessages = 5000;
inline constexpr int busyTimeoutMs = 1500;
inline const char *const placeholderText = "[Attachment or message text unavailable]";

// "Library/Messages/chat.db" under the home directory, unless a test set another path.
QString databasePath();
// Points databasePath() at another file (tests and fixtures); an empty path restores the default.
void overrideDatabasePath(const QString &path);

// The inbox: at most 5,000 messages of the last six calendar months, taken position by
// position across the chats, newest conversation first. Blocks; call off the main thread.
// Throws MessagesReadError.
QList<Conversation> readConversations();
QList<Conversation> readConversations(const QString &path, TimePoint now);

// Six calendar months before now (device time zone), in nanoseconds since 2001-01-01.
qint64 cutoffNanoseconds(TimePoint now);

// One result row: each column's raw bytes (text as UTF-8, numbers in SQLite's text form,
// NULL as empty).
using Row = QList<QByteArray>;
// Prepares (failure: schema), binds the texts to parameters 1, 2, ..., steps every row
// and finalizes; a last step other than completion throws query.
QList<Row> query(const QString &statement, const QStringList &arguments, sqlite3 *connection);

// The deletion identity of each requested chat GUID that names exactly one chat.
// An empty list returns an empty map without opening the database. Throws MessagesReadError.
QHash<QString, DeletionStoreIdentity> storeIdentities(const QStringList &chatGUIDs, const QString &path);
std::optional<DeletionStoreIdentity> storeIdentity(const QString &chatGUID, const QString &path);

} // namespace MessagesReader
