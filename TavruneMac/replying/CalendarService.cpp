/*
 * Finds free times, checks proposed ones and adds events through a calendar store, and keeps the
 * user's calendar choice and scheduling preferences in the application settings. Availability is
 * read through busyIntervals(), which checks access, narrows the calendars to the chosen ones and
 * returns either time slots or a failure. findFreeTimes() hands those slots to the scheduler,
 * while verify() tests given slots against them, and addEvent() passes through verify() before it
 * writes. An added event carries a marker in its notes, by which a later call recognises the same
 * plan.
 */
#include "replying/CalendarService.h"

#include "core/StrictJson.h"
#include "replying/Scheduler.h"

#include <QJsonArray>
#include <QPointer>
#include <QSettings>

#include <charconv>
#include <cmath>

namespace {

// This is 24 × 3600 seconds of elapsed time, not a calendar day, which can be an hour longer or
// shorter when the clocks change.
constexpr double day = 86400.0;

// A new preference field has to be added here too, or setPreferences() would store a change to it
// without announcing it.
bool samePreferences(const SchedulingPreferences &a, const SchedulingPreferences &b)
{
    return a.startHour == b.startHour && a.endHour == b.endHour && a.durationMinutes == b.durationMinutes
           && a.bufferMinutes == b.bufferMinutes && a.weekdays == b.weekdays;
}

// The persistent form of the user's calendar choices.
struct Settings {
    QSet<QString> selectedIDs;
    SchedulingPreferences preferences;
    bool hasSelection = false;

    QJsonObject toJson() const
    {
        // A set has no fixed order, so the same choice may be written in a different sequence each
        // time. Reading puts the IDs back into a set, where order and repeats make no difference.
        QJsonArray ids;
        for (const QString &id : selectedIDs)
            ids.append(id);
        return QJsonObject{{"selectedIDs", ids}, {"preferences", preferences.toJson()}, {"hasSelection", hasSelection}};
    }

    // Every key is required with its exact type; anything else rejects the whole record.
    static std::optional<Settings> fromJson(const QByteArray &bytes)
    {
        const auto object = StrictJson::parseObject(bytes);
        if (!object)
            return std::nullopt;
        StrictJsonReader r(*object, QStringLiteral("calendar preferences"));
        Settings s;
        const QJsonArray ids = r.array("selectedIDs");
        const QJsonObject preferences = r.object("preferences");
        s.hasSelection = r.boolean("hasSelection");
        // The reads above run on even if one of them fails, so this single check covers all three
        // keys.
        if (!r.ok())
            return std::nullopt;
        for (const QJsonValue &id : ids) {
            if (!id.isString())
                return std::nullopt;
            s.selectedIDs.insert(id.toString());
        }
        const auto parsed = SchedulingPreferences::fromJson(preferences);
        if (!parsed)
            return std::nullopt;
        s.preferences = *parsed;
        return s;
    }
};

} // namespace

// The switch has no default, so a compiler can warn when a new error has no sentence. The empty
// return is reached only by a value outside the listed cases.
QString CalendarService::description(CalendarError error)
{
    switch (error) {
    case CalendarError::access:
        return QStringLiteral("Connect Calendar before proposing times.");
    case CalendarError::noCalendars:
        return QStringLiteral("Select at least one calendar to check availability.");
    case CalendarError::stale:
        return QStringLiteral("These options are in the past. Find fresh times.");
    case CalendarError::conflict:
        return QStringLiteral("Your calendar changed. Find fresh times before using this proposal.");
    case CalendarError::readOnly:
        return QStringLiteral("No writable default calendar is available.");
    case CalendarError::duplicate:
        return QStringLiteral("This plan is already on your calendar.");
    }
    return {};
}

// Wraps a failure that the store describes in its own words, and puts a general sentence in place
// of an empty one so the user never sees a blank error.
CalendarService::Failure CalendarService::Failure::store(QString sentence)
{
    Failure f;
    f.description = sentence.isEmpty() ? QStringLiteral("The event could not be saved.") : std::move(sentence);
    return f;
}

CalendarService::CalendarService(EventStore &store, Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock)
{
    // The stored choices are all taken over before anything is written back.
    loadSettings();
    // Access granted earlier is picked up without asking again. The members are set directly
    // because nothing can be connected to the signals during construction.
    if (m_store.authorizationStatus() == EventStore::Authorization::FullAccess) {
        m_authorized = true;
        m_calendars = m_store.eventCalendars();
        applyFirstSelection();
    }
    // The files behind the calendars are read in the background and may change at any
    // time; titles and readability follow them once access has been seen.
    QObject::connect(&m_store, &EventStore::changed, this, [this] {
        if (m_authorized)
            setCalendars(m_store.eventCalendars());
    });
}

// The stored record is taken over whole or not at all. If it is absent or rejected, the members
// keep their initial values.
void CalendarService::loadSettings()
{
    QSettings defaults(QStringLiteral("Wendlow"), QStringLiteral("Tavrune"));
    const QVariant stored = defaults.value(settingsKey);
    if (!stored.isValid())
        return;
    const auto settings = Settings::fromJson(stored.toByteArray());
    if (!settings)
        return;
    m_selectedIDs = settings->selectedIDs;
    m_preferences = settings->preferences;
    m_hasSelection = settings->hasSelection;
}

// The three values are written as one record, so a save before loadSettings() would replace the
// stored choices with initial values.
void CalendarService::save()
{
    const Settings settings{m_selectedIDs, m_preferences, m_hasSelection};
    QSettings defaults(QStringLiteral("Wendlow"), QStringLiteral("Tavrune"));
    defaults.setValue(settingsKey, StrictJson::compact(settings.toJson()));
}

// The first time full access is seen without a selection, every calendar counts as
// busy; after that the user's selection stays, even an empty one.
void CalendarService::applyFirstSelection()
{
    if (m_hasSelection)
        return;
    // The flag must be set before setSelectedIDs(), which saves it. Otherwise the stored record
    // would say that no selection was made, and the next start would select every calendar again.
    m_hasSelection = true;
    QSet<QString> all;
    for (const EventStore::Calendar &c : m_calendars)
        all.insert(c.identifier);
    setSelectedIDs(all);
}

void CalendarService::setSelectedIDs(const QSet<QString> &ids)
{
    const bool changed = ids != m_selectedIDs;
    m_selectedIDs = ids;
    // Saved even when the set is unchanged: a first selection from an empty calendar list equals
    // the empty set, yet m_hasSelection still has to be stored.
    save();
    if (changed)
        emit selectedIDsChanged();
}

void CalendarService::setPreferences(const SchedulingPreferences &preferences)
{
    const bool changed = !samePreferences(preferences, m_preferences);
    m_preferences = preferences;
    save();
    if (changed)
        emit preferencesChanged();
}

// The selected IDs are not trimmed to the new list. A calendar that disappears is skipped by
// busyIntervals(), and if it comes back it is still selected.
void CalendarService::setCalendars(const QList<EventStore::Calendar> &calendars)
{
    if (calendars == m_calendars)
        return;
    m_calendars = calendars;
    emit calendarsChanged();
}

void CalendarService::setAuthorized(bool authorized)
{
    if (authorized == m_authorized)
        return;
    m_authorized = authorized;
    emit authorizedChanged();
}

void CalendarService::setConnecting(bool connecting)
{
    if (connecting == m_connecting)
        return;
    m_connecting = connecting;
    emit connectingChanged();
}

void CalendarService::setError(const std::optional<QString> &error)
{
    // Repeating the same sentence announces nothing, and an empty optional clears the error.
    if (error == m_error)
        return;
    m_error = error;
    emit errorChanged();
}

// The answer arrives through a callback, so a second call while one is pending is ignored. This
// member hides QObject::connect inside the class, which is why the constructor spells out the
// qualified name.
void CalendarService::connect()
{
    if (m_connecting)
        return;
    // Set before the request, so that a store answering at once still leaves the flag false at the
    // end.
    setConnecting(true);
    // The service may be destroyed before the answer comes, and the guarded pointer then turns the
    // callback into a no-op.
    QPointer<CalendarService> self(this);
    m_store.requestFullAccess([self](const EventStore::AccessAnswer &answer) {
        if (self)
            self->finishConnect(answer);
    });
}

// A failed request leaves authorization and calendars as they were and only reports the error,
// whereas a refusal also withdraws the authorization.
void CalendarService::finishConnect(const EventStore::AccessAnswer &answer)
{
    switch (answer.kind) {
    case EventStore::AccessAnswer::Kind::Failed:
        setError(answer.errorDescription);
        break;
    case EventStore::AccessAnswer::Kind::Granted:
        setAuthorized(true);
        // The list has to be filled before applyFirstSelection(), which selects whatever calendars
        // it finds there.
        setCalendars(m_store.eventCalendars());
        applyFirstSelection();
        setError(std::nullopt);
        break;
    case EventStore::AccessAnswer::Kind::Refused:
        setAuthorized(false);
        setError(refusedSentence);
        break;
    }
    // Cleared last, so a listener waiting for the connection to end finds the outcome already in
    // place.
    setConnecting(false);
}

CalendarService::SlotsResult CalendarService::busyIntervals(TimePoint start, TimePoint end)
{
    // The status is asked for on each read, because the user can withdraw access while the program
    // runs.
    if (m_store.authorizationStatus() != EventStore::Authorization::FullAccess) {
        setAuthorized(false);
        return {{}, Failure(CalendarError::access)};
    }
    // Only IDs that are both selected and still listed are queried. If none is left, the result is
    // a failure and not an empty list, which would look like a completely free calendar.
    QStringList chosen;
    for (const EventStore::Calendar &c : m_calendars)
        if (m_selectedIDs.contains(c.identifier))
            chosen.append(c.identifier);
    if (chosen.isEmpty())
        return {{}, Failure(CalendarError::noCalendars)};
    // A chosen calendar that cannot be read fails the read: its events would
    // otherwise pass for free time.
    const EventStore::EventsRead read = m_store.events(chosen, start, end);
    if (!read.ok())
        return {{}, Failure::store(read.error)};
    // Updated only after a successful read, so a failed one does not make old results look recent.
    m_lastChecked = m_clock.now();
    emit lastCheckedChanged();
    SlotsResult result;
    // Events marked as free and cancelled ones do not block time.
    for (const EventStore::Event &e : read.events)
        if (!e.availabilityFree && !e.cancelled)
            result.timeSlots.append(TimeSlot(e.start, e.end));
    return result;
}

CalendarService::SlotsResult CalendarService::findFreeTimes(const QList<TimeSlot> &reserved)
{
    const TimePoint now = m_clock.now();
    // The read goes a day past the 7 given to the scheduler and starts a day before now, so events
    // that cross either edge are included.
    SlotsResult busy = busyIntervals(now - day, now + 8 * day);
    if (!busy.ok())
        return busy;
    // Reserved slots join the busy ones, so the scheduler treats them just like calendar events.
    busy.timeSlots.append(reserved);
    return {Scheduler::freeSlots(now, 7, busy.timeSlots, m_preferences, Scheduler::defaultTimeZone(), 3), std::nullopt};
}

// Returns nothing when all slots can be used, and otherwise the first failure found. An empty list
// counts as stale.
std::optional<CalendarService::Failure> CalendarService::verify(const QList<TimeSlot> &proposed)
{
    if (proposed.isEmpty())
        return Failure(CalendarError::stale);
    // The earliest start and latest end over all slots allow one calendar read to cover the whole
    // list.
    TimePoint earliest = proposed.first().start;
    TimePoint latest = proposed.first().end;
    for (const TimeSlot &s : proposed) {
        earliest = qMin(earliest, s.start);
        latest = qMax(latest, s.end);
    }
    // A slot that starts exactly now is already too late, and one such slot fails the whole list.
    if (!(earliest > m_clock.now()))
        return Failure(CalendarError::stale);
    // The extra day on each side brings in events that lie outside the slots but within the buffer
    // around them.
    const SlotsResult busy = busyIntervals(earliest - day, latest + day);
    if (!busy.ok())
        return busy.failure;
    // Each slot is compared with the calendar only, so overlaps between the proposed slots
    // themselves are not noticed.
    for (const TimeSlot &s : proposed)
        if (!Scheduler::isFree(s, busy.timeSlots, m_preferences.bufferMinutes))
            return Failure(CalendarError::conflict);
    return std::nullopt;
}

std::optional<CalendarService::Failure> CalendarService::addEvent(const TimeSlot &slot, const QString &title,
                                                                  const QString &conversationID)
{
    // The slot is checked again right before writing, because the calendar may have changed since
    // the time was proposed.
    if (auto failure = verify({slot}))
        return failure;
    const auto calendar = m_store.defaultCalendarForNewEvents();
    if (!calendar || !calendar->allowsContentModifications)
        return Failure(CalendarError::readOnly);
    if (auto failure = alreadyAdded(calendar->identifier, slot, conversationID))
        return failure;
    EventStore::NewEvent event;
    event.calendarIdentifier = calendar->identifier;
    event.title = title;
    event.start = slot.start;
    event.end = slot.end;
    // alreadyAdded() looks for exactly this text, so both must build it from the same conversation
    // ID and start.
    event.notes = eventMarker(conversationID, slot.start);
    QString storeError;
    if (!m_store.save(event, &storeError))
        return Failure::store(storeError);
    return std::nullopt;
}

// False also covers the cases where the answer cannot be known: no access, no default calendar or
// a failed read. Only the current default calendar is searched.
bool CalendarService::isAdded(const TimeSlot &slot, const QString &conversationID) const
{
    if (m_store.authorizationStatus() != EventStore::Authorization::FullAccess)
        return false;
    const auto calendar = m_store.defaultCalendarForNewEvents();
    if (!calendar)
        return false;
    const auto failure = alreadyAdded(calendar->identifier, slot, conversationID);
    return failure && *failure == CalendarError::duplicate;
}

// Reads just the slot's own time span in one calendar and compares notes, so a changed title does
// not hide an event added earlier.
std::optional<CalendarService::Failure> CalendarService::alreadyAdded(const QString &calendarID, const TimeSlot &slot,
                                                                      const QString &conversationID) const
{
    const QString marker = eventMarker(conversationID, slot.start);
    const EventStore::EventsRead existing = m_store.events({calendarID}, slot.start, slot.end);
    if (!existing.ok())
        return Failure::store(existing.error);
    for (const EventStore::Event &e : existing.events)
        if (e.notes && *e.notes == marker)
            return Failure(CalendarError::duplicate);   // events without notes are passed over
    return std::nullopt;
}

// The marker is stored in the user's calendar, so a change of format would leave earlier events
// unrecognised. For conversation abc and a start of 1700000000 seconds it ends in
// abc:1700000000.0.
QString CalendarService::eventMarker(const QString &conversationID, TimePoint start)
{
    return QStringLiteral("wendlow:") + conversationID + u':' + decimalText(ReferenceTime::toUnix(start));
}

QString CalendarService::decimalText(double value)
{
    // The largest double has 309 digits before the point in fixed notation, so 400 characters
    // leave room to spare.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return QString::number(value);
    QString text = QString::fromLatin1(buffer, end - buffer);
    // A whole number comes out without a point, so 1700000000 becomes 1700000000.0, while
    // 1700000000.5 stays as it is. Infinity and NaN are words here and get no suffix.
    if (std::isfinite(value) && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}
