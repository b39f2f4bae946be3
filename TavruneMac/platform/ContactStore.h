#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// The address book as the contacts service sees it: an authorization status, an access
// request, an enumeration of every contact and a notice when the contacts change.
class ContactStore : public QObject {
    Q_OBJECT
public:
    enum class Authorization { NotDetermined, Restricted, Denied, Authorized, Limited };

    struct Contact {
        QString identifier;   // stable and distinct for every contact of the store
        QString fullName;   // formatted full name; empty when the contact has none
        QStringList phoneNumbers;   // as written
        QStringList emailAddresses;   // as written
        QByteArray thumbnailData;   // encoded image bytes; empty when there is no photo
    };

    // The answer to an access request: yes, no, or an error with its description.
    struct AccessAnswer {
        enum class Kind { Granted, Refused, Failed };
        Kind kind = Kind::Refused;
        QString errorDescription;
    };

    using AccessCallback = std::function<void(const AccessAnswer &)>;
    // Answers false to stop the enumeration after this contact.
    using Visitor = std::function<bool(const Contact &)>;

    explicit ContactStore(QObject *parent = nullptr) : QObject(parent) {}
    ~ContactStore() override = default;

    virtual Authorization authorizationStatus() const = 0;
    // May ask the user. The answer runs exactly once, later, on this object's thread.
    virtual void requestAccess(AccessCallback answer) = 0;
    // Visits every contact, or those up to the one whose visit answers false. On failure
    // returns false and sets *errorDescription; the contacts visited so far are then
    // incomplete and must be thrown away. Runs on a worker thread, one call at a time, so it
    // touches nothing that belongs to this object's thread.
    virtual bool enumerateContacts(const Visitor &visit, QString *errorDescription) = 0;
    // What the user can do on this system to give access (where the contacts are read
    // from, what to change), shown after the line saying access is off; may be empty.
    virtual QString accessAdvice() const { return {}; }

signals:
    // The contacts may have changed.
    void changed();
};
