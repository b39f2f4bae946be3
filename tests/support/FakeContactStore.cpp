/*
 * Plays a contact store whose access answers arrive through the event loop and whose enumerations
 * run on the calling thread. Semaphores and atomic counters let a test on another thread hold an
 * enumeration and follow its progress.
 */
#include "support/FakeContactStore.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

void FakeContactStore::requestAccess(AccessCallback callback)
{
    ++accessRequests;
    if (holdAnswers)
        m_held.append(std::move(callback));
    else
        deliver(std::move(callback));
}

bool FakeContactStore::enumerateContacts(const Visitor &visit, QString *errorDescription)
{
    ++enumerations;
    enumerationThread = QThread::currentThread();
    if (holdEnumerations) {
        m_heldStarted.release();
        // Never for ever: a failed test must not hang in the service's destructor.
        m_release.tryAcquire(1, 10000);
    }
    // Placed after the hold and before the first return, so failed and cut-short enumerations
    // count as done too.
    const auto done = qScopeGuard([this] { ++enumerationsDone; });
    if (enumerationError) {
        if (errorDescription)
            *errorDescription = *enumerationError;
        return false;
    }
    for (const Contact &contact : std::as_const(contacts)) {
        // Counts the refusing visit as well: a visitor that stops at the second of five contacts
        // leaves 2 visits, and the result is still true.
        ++visits;
        if (!visit(contact))
            break;
    }
    return true;
}

bool FakeContactStore::waitForEnumerationDone(int count, int timeoutMs) const
{
    // Without running the event loop: what the read brings back stays undelivered.
    const QDeadlineTimer deadline(timeoutMs);
    // The count is a total since construction, not a number of further enumerations.
    while (enumerationsDone < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

void FakeContactStore::answerHeld()
{
    const QList<AccessCallback> held = std::exchange(m_held, {});
    for (const AccessCallback &callback : held)
        deliver(callback);
}

void FakeContactStore::deliver(AccessCallback callback)
{
    // Copied now, so changing the answer later does not affect a delivery already queued. The
    // status changes only on delivery, just before the callback, which therefore sees it updated.
    const AccessAnswer given = answer;
    QMetaObject::invokeMethod(
        this,
        [this, callback = std::move(callback), given] {
            if (given.kind == AccessAnswer::Kind::Granted)
                status = Authorization::Authorized;
            callback(given);
        },
        Qt::QueuedConnection);
}
