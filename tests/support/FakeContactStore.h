#pragma once

#include "platform/ContactStore.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <optional>

// In-memory contacts with a scripted authorization status, access answers and failures.
// Enumerations run wherever the service runs them; the test changes `contacts` and
// `enumerationError` only while none runs, or while one is held.
class FakeContactStore final : public ContactStore {
    Q_OBJECT
public:
    Authorization status = Authorization::NotDetermined;
    QList<Contact> contacts;
    std::optional<QString> enumerationError;   // set: every enumeration fails with it

    // The answer every access request gets; a granted one also makes the status authorized.
    AccessAnswer answer{AccessAnswer::Kind::Granted, {}};
    // Held requests wait for answerHeld() (the user still looking at the prompt).
    bool holdAnswers = false;

    QString advice;   // what accessAdvice() answers
    int accessRequests = 0;
    std::atomic<int> enumerations = 0;   // begun
    std::atomic<int> enumerationsDone = 0;   // returned
    std::atomic<int> visits = 0;
    std::atomic<QThread *> enumerationThread = nullptr;   // of the latest one

    // Held enumerations wait at their start for releaseEnumeration() (at most ten seconds).
    std::atomic<bool> holdEnumerations = false;
    bool waitForHeldEnumeration(int timeoutMs = 5000) { return m_heldStarted.tryAcquire(1, timeoutMs); }
    void releaseEnumeration() { m_release.release(); }
    bool waitForEnumerationDone(int count, int timeoutMs = 5000) const;

    Authorization authorizationStatus() const override { return status; }
    void requestAccess(AccessCallback callback) override;
    bool enumerateContacts(const Visitor &visit, QString *errorDescription) override;
    QString accessAdvice() const override { return advice; }

    // Answers every held request with `answer`, queued like a real store.
    void answerHeld();
    int heldRequests() const { return int(m_held.size()); }
    void notifyChanged() { emit changed(); }

private:
    void deliver(AccessCallback callback);
    QList<AccessCallback> m_held;
    QSemaphore m_heldStarted;
    QSemaphore m_release;
};
