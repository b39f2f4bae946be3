#pragma once

#include "platform/ContactStore.h"

#include <optional>

// In-memory contacts with a scripted authorization status, access answers and failures.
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
    int enumerations = 0;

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
};
