#include "support/FakeContactStore.h"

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
    if (enumerationError) {
        if (errorDescription)
            *errorDescription = *enumerationError;
        return false;
    }
    for (const Contact &contact : std::as_const(contacts))
        visit(contact);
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
