/*
 * Keeps calendars and events in lists and answers queries, saves and access requests from them.
 * Saved events join the stored ones, so later queries return them. Access answers are either
 * queued or held until releaseAnswers(), and both ways end in answer().
 */
#include "support/FakeEventStore.h"

#include <algorithm>

EventStore::Calendar &FakeEventStore::addCalendar(const QString &id, bool writable)
{
    // The id fills the first two fields. The returned reference holds only until the list next
    // changes, as with addEvent().
    calendars.append(Calendar{id, id, writable});
    return calendars.last();
}

EventStore::Event &FakeEventStore::addEvent(const QString &calendar, TimePoint start, TimePoint end)
{
    Event e;
    e.calendarIdentifier = calendar;
    e.title = QStringLiteral("Busy");
    e.start = start;
    e.end = end;
    stored.append(e);
    return stored.last();
}

void FakeEventStore::requestFullAccess(AccessCallback callback)
{
    ++accessRequests;
    if (holdAnswers) {
        m_held.append(std::move(callback));
        return;
    }
    // Queued so that the callback never runs inside the request; nextAnswer is read at delivery,
    // not here.
    QMetaObject::invokeMethod(this, [this, callback] { answer(callback); }, Qt::QueuedConnection);
}

void FakeEventStore::releaseAnswers()
{
    // The list is emptied first, so a callback that asks again while answers are held joins a new
    // list instead of this loop. These callbacks run directly, before the method returns.
    const QList<AccessCallback> held = std::exchange(m_held, {});
    for (const AccessCallback &callback : held)
        answer(callback);
}

void FakeEventStore::answer(const AccessCallback &callback)
{
    // Other kinds of answer leave the status as it was.
    if (nextAnswer.kind == AccessAnswer::Kind::Granted)
        status = Authorization::FullAccess;
    else if (nextAnswer.kind == AccessAnswer::Kind::Refused)
        status = Authorization::Denied;
    callback(nextAnswer);
}

EventStore::EventsRead FakeEventStore::events(const QStringList &calendarIdentifiers, TimePoint start,
                                              TimePoint end) const
{
    EventsRead result;
    for (const Event &e : stored)
        if (calendarIdentifiers.contains(e.calendarIdentifier) && e.start < end && e.end > start)
            result.events.append(e);
    // Stable, so events with equal starts keep the order in which they were added.
    std::stable_sort(result.events.begin(), result.events.end(),
                     [](const Event &a, const Event &b) { return a.start < b.start; });
    return result;
}

std::optional<EventStore::Calendar> FakeEventStore::defaultCalendarForNewEvents() const
{
    for (const Calendar &c : calendars)
        if (c.identifier == defaultCalendarID)
            return c;
    return std::nullopt;
}

bool FakeEventStore::save(const NewEvent &event, QString *errorDescription)
{
    // A scripted error returns before anything is recorded.
    if (!saveError.isEmpty()) {
        if (errorDescription)
            *errorDescription = saveError;
        return false;
    }
    saved.append(event);
    Event &e = addEvent(event.calendarIdentifier, event.start, event.end);
    e.title = event.title;
    e.notes = event.notes;
    return true;
}
