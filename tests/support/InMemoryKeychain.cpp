/*
 * Stores items in a hash keyed by service and account, reached only under one mutex because worker
 * threads and the test share it. Each keychain operation first asks shouldFail(), which counts the
 * call and decides its fate, and touches the items only afterwards, so a failed call changes
 * nothing. The test's direct accessors skip that step.
 */
#include "support/InMemoryKeychain.h"

#include "core/SecureStore.h"

#include <QThread>

QString InMemoryKeychain::defaultService() { return SecureStore::service; }

// The caller must already hold m_mutex. The lock and the lasting switch are checked before the
// one-off count, so failures they cause do not use it up: after failNext(op, 2) and one call while
// locked, the next two unlocked calls still fail and the one after succeeds.
bool InMemoryKeychain::shouldFail(Op op)
{
    ++m_calls[op];
    if (m_locked || m_failing.value(op))
        return true;
    int &pending = m_failNext[op];
    if (pending > 0) {
        --pending;
        return true;
    }
    return false;
}

Keychain::ReadResult InMemoryKeychain::read(const QString &service, const QString &account)
{
    // Waits before taking the mutex, so a held read blocks neither the other operations nor the
    // test's accessors, and it is counted only once the hold ends.
    while (m_holdReads)
        QThread::msleep(1);
    QMutexLocker lock(&m_mutex);
    if (shouldFail(Op::read))
        return ReadResult::failed();
    const auto it = m_items.constFind({service, account});
    return it == m_items.constEnd() ? ReadResult::notFound() : ReadResult::found(*it);
}

Keychain::ReadResult InMemoryKeychain::readQuietly(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    if (shouldFail(Op::quietRead))
        return ReadResult::failed();
    const auto it = m_items.constFind({service, account});
    return it == m_items.constEnd() ? ReadResult::notFound() : ReadResult::found(*it);
}

Keychain::Status InMemoryKeychain::update(const QString &service, const QString &account, const QByteArray &value)
{
    QMutexLocker lock(&m_mutex);
    if (shouldFail(Op::update))
        return Status::failed;
    const auto it = m_items.find({service, account});
    // A missing item is reported, not created; inserting is left to add().
    if (it == m_items.end())
        return Status::notFound;
    *it = value;
    return Status::ok;
}

Keychain::Status InMemoryKeychain::add(const QString &service, const QString &account, const QByteArray &value)
{
    QMutexLocker lock(&m_mutex);
    if (shouldFail(Op::add))
        return Status::failed;
    // Replaces the value if the item exists, so adding a duplicate also returns ok.
    m_items.insert({service, account}, value);
    return Status::ok;
}

Keychain::Status InMemoryKeychain::remove(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    if (shouldFail(Op::remove))
        return Status::failed;
    return m_items.remove({service, account}) ? Status::ok : Status::notFound;
}

void InMemoryKeychain::failNext(Op op, int times)
{
    QMutexLocker lock(&m_mutex);
    m_failNext[op] = times;
}

void InMemoryKeychain::setFailing(Op op, bool failing)
{
    QMutexLocker lock(&m_mutex);
    m_failing[op] = failing;
}

void InMemoryKeychain::setLocked(bool locked)
{
    QMutexLocker lock(&m_mutex);
    m_locked = locked;
}

int InMemoryKeychain::calls(Op op) const
{
    QMutexLocker lock(&m_mutex);
    return m_calls.value(op);
}

void InMemoryKeychain::put(const QString &account, const QByteArray &value, const QString &service)
{
    QMutexLocker lock(&m_mutex);
    m_items.insert({service, account}, value);
}

std::optional<QByteArray> InMemoryKeychain::item(const QString &account, const QString &service) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryKeychain::erase(const QString &account, const QString &service)
{
    QMutexLocker lock(&m_mutex);
    m_items.remove({service, account});
}

qsizetype InMemoryKeychain::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_items.size();
}
