#pragma once

#include "platform/Keychain.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <atomic>
#include <optional>

// Keychain double: items in a map, with scripted failures per operation.
class InMemoryKeychain final : public Keychain {
public:
    enum class Op { read, quietRead, update, add, remove };

    ReadResult read(const QString &service, const QString &account) override;
    ReadResult readQuietly(const QString &service, const QString &account) override;
    Status update(const QString &service, const QString &account, const QByteArray &value) override;
    Status add(const QString &service, const QString &account, const QByteArray &value) override;
    Status remove(const QString &service, const QString &account) override;

    // The next `times` calls of op fail (after those, it works again).
    void failNext(Op op, int times = 1);
    // Every call of op fails until set back.
    void setFailing(Op op, bool failing = true);
    // A locked keyring: every operation fails until unlocked (reads still count).
    void setLocked(bool locked);
    // While held, a prompting read waits, as it does while an unlock prompt is open.
    void holdReads(bool held) { m_holdReads = held; }
    int calls(Op op) const;

    // Direct access to the items, bypassing failures and counters.
    void put(const QString &account, const QByteArray &value, const QString &service = defaultService());
    std::optional<QByteArray> item(const QString &account, const QString &service = defaultService()) const;
    void erase(const QString &account, const QString &service = defaultService());
    qsizetype size() const;

    static QString defaultService();

private:
    bool shouldFail(Op op);

    // The store's worker threads call in while a test reads the counters.
    mutable QMutex m_mutex;
    bool m_locked = false;
    std::atomic<bool> m_holdReads{false};

    QHash<QPair<QString, QString>, QByteArray> m_items;
    QHash<Op, int> m_calls;
    QHash<Op, int> m_failNext;
    QHash<Op, bool> m_failing;
};
