#pragma once

#include "platform/EventStore.h"

#include <QHash>

// In-memory calendars: occurrences are stored as they are returned, access answers
// are scripted and can be held back to show a request that is still running.
class FakeEventStore final : public EventStore {
    Q_OBJECT
public:
    Authorization status = Authorization::NotDetermined;
    QList<Calendar> calendars;
    QString defaultCalendarID;           // empty: no default calendar
    QList<Event> stored;
    AccessAnswer nextAnswer{AccessAnswer::Kind::Granted, {}};
    bool holdAnswers = false;            // answers wait for releaseAnswers()
    QString saveError;                   // non-empty: every save fails with it
    int accessRequests = 0;
    QList<NewEvent> saved;

    Calendar &addCalendar(const QString &id, bool writable = true);
    Event &addEvent(const QString &calendar, TimePoint start, TimePoint end);
    void releaseAnswers();

    Authorization authorizationStatus() const override { return status; }
    void requestFullAccess(AccessCallback answer) override;
    QList<Calendar> eventCalendars() const override { return calendars; }
    EventsRead events(const QStringList &calendarIdentifiers, TimePoint start, TimePoint end) const override;
    std::optional<Calendar> defaultCalendarForNewEvents() const override;
    bool save(const NewEvent &event, QString *errorDescription) override;

private:
    void answer(const AccessCallback &callback);
    QList<AccessCallback> m_held;
};
