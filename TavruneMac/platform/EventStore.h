#pragma once

#include "core/ReferenceTime.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The user's calendars as the calendar service sees them: an authorization status, an
// access request, the event calendars, the event occurrences of chosen calendars in a
// range, the default calendar for new events, and saving one new event.
class EventStore : public QObject {
    Q_OBJECT
public:
    enum class Authorization { NotDetermined, Denied, FullAccess };

    struct Calendar {
        QString identifier;                  // stable and distinct within the store
        QString title;                       // as shown to the user
        bool allowsContentModifications = false;
        // Why its events cannot be read: the sentence a read of them fails with, so the
        // calendar can be marked where it is chosen. Empty when they can be read (or are
        // still being read).
        QString readError;

        bool operator==(const Calendar &other) const = default;
    };

    // One occurrence of an event (a recurring event gives one per occurrence).
    struct Event {
        QString calendarIdentifier;
        QString title;
        TimePoint start = 0;
        TimePoint end = 0;
        bool availabilityFree = false;       // shown as free time
        bool cancelled = false;
        std::optional<QString> notes;        // absent when the event has none

        bool operator==(const Event &other) const = default;
    };

    struct NewEvent {
        QString calendarIdentifier;
        QString title;
        TimePoint start = 0;
        TimePoint end = 0;
        QString notes;
    };

    // The answer to an access request: yes, no, or an error with its description.
    struct AccessAnswer {
        enum class Kind { Granted, Refused, Failed };
        Kind kind = Kind::Refused;
        QString errorDescription;
    };
    using AccessCallback = std::function<void(const AccessAnswer &)>;

    // The occurrences found, or the sentence for the user saying why they cannot be
    // known (a chosen calendar that cannot be read fails the whole read).
    struct EventsRead {
        QList<Event> events;
        QString error;   // empty on success
        bool ok() const { return error.isEmpty(); }
    };

    explicit EventStore(QObject *parent = nullptr) : QObject(parent) {}
    ~EventStore() override = default;

    virtual Authorization authorizationStatus() const = 0;
    // May ask the user. The answer runs exactly once, later, on this object's thread.
    virtual void requestFullAccess(AccessCallback answer) = 0;
    // Every calendar that holds events, in the store's order, each saying whether it
    // can be read.
    virtual QList<Calendar> eventCalendars() const = 0;
    // The occurrences of the given calendars that overlap [start, end), ordered by start.
    virtual EventsRead events(const QStringList &calendarIdentifiers, TimePoint start, TimePoint end) const = 0;
    virtual std::optional<Calendar> defaultCalendarForNewEvents() const = 0;
    // Saves one new, non-recurring event. On failure returns false, sets *errorDescription
    // to a sentence for the user, and leaves the store as it was.
    virtual bool save(const NewEvent &event, QString *errorDescription) = 0;

signals:
    // The calendars or their events changed by other hands than save() (a file was
    // edited, or finished reading); on this object's thread.
    void changed();
};
