#pragma once

#include "core/Clock.h"
#include "core/SchedulingPreferences.h"
#include "core/TimeSlot.h"
#include "platform/EventStore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// The one gateway to the user's calendars: access, the calendars whose events count as
// busy, the scheduling preferences, busy times, free-time proposals and their re-checks,
// and the events the app adds for agreed times. Main thread only.
class CalendarService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<EventStore::Calendar> calendars READ calendars NOTIFY calendarsChanged)
    Q_PROPERTY(QSet<QString> selectedIDs READ selectedIDs WRITE setSelectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(bool authorized READ authorized NOTIFY authorizedChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(SchedulingPreferences preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(std::optional<TimePoint> lastChecked READ lastChecked NOTIFY lastCheckedChanged)

public:
    enum class CalendarError { access, noCalendars, stale, conflict, readOnly, duplicate };
    Q_ENUM(CalendarError)
    static QString description(CalendarError error);

    // A failed call: one of the service's own errors, or the event store's save error
    // (no case, the store's sentence).
    struct Failure {
        std::optional<CalendarError> error;
        QString description;

        Failure(CalendarError e) : error(e), description(CalendarService::description(e)) {}
        static Failure store(QString sentence);
        bool operator==(CalendarError e) const { return error == e; }

    private:
        Failure() = default;
    };

    struct SlotsResult {   // the slots, or why there are none
        QList<TimeSlot> timeSlots;
        std::optional<Failure> failure;
        bool ok() const { return !failure; }
    };

    // The user-defaults key of the calendar choices.
    static inline const QString settingsKey = QStringLiteral("calendarPreferences");
    static inline const QString refusedSentence = QStringLiteral(
        "Calendar access was not granted. Use Open Calendar permission settings below and allow full access for Tavrune.");

    explicit CalendarService(EventStore &store, Clock &clock = Clock::system(), QObject *parent = nullptr);

    const QList<EventStore::Calendar> &calendars() const { return m_calendars; }
    const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(const QSet<QString> &ids);   // saves the settings
    bool authorized() const { return m_authorized; }
    bool connecting() const { return m_connecting; }
    const std::optional<QString> &error() const { return m_error; }
    const SchedulingPreferences &preferences() const { return m_preferences; }
    void setPreferences(const SchedulingPreferences &preferences);   // saves the settings
    std::optional<TimePoint> lastChecked() const { return m_lastChecked; }
    bool hasSelection() const { return m_hasSelection; }

    // Asks for full access; a call while a request runs does nothing. The outcome shows
    // in authorized, calendars, selectedIDs and error; connecting is cleared at the end.
    // (Qualify QObject::connect inside this class: this name hides it.)
    void connect();

    // The busy intervals of the selected calendars overlapping [start, end).
    SlotsResult busyIntervals(TimePoint start, TimePoint end);
    // Up to 3 free slots in the coming week, with `reserved` treated as busy.
    SlotsResult findFreeTimes(const QList<TimeSlot> &reserved = {});
    // None when every slot is still in the future and free.
    std::optional<Failure> verify(const QList<TimeSlot> &proposed);
    // Re-checks the slot, then adds it to the default calendar for new events.
    std::optional<Failure> addEvent(const TimeSlot &slot, const QString &title, const QString &conversationID);
    // Whether the default calendar already holds the event addEvent would create for this
    // slot and conversation (false when that cannot be read).
    bool isAdded(const TimeSlot &slot, const QString &conversationID) const;

    // "wendlow:" + conversation id + ":" + start in seconds since 1970 (as decimalText).
    static QString eventMarker(const QString &conversationID, TimePoint start);
    // The shortest decimal text that reads back as the same double, always with a
    // fractional part: 1700000000 is "1700000000.0".
    static QString decimalText(double value);

signals:
    void calendarsChanged();
    void selectedIDsChanged();
    void authorizedChanged();
    void connectingChanged();
    void errorChanged();
    void preferencesChanged();
    void lastCheckedChanged();

private:
    void finishConnect(const EventStore::AccessAnswer &answer);
    void loadSettings();
    void save();
    void applyFirstSelection();
    void setCalendars(const QList<EventStore::Calendar> &calendars);
    void setAuthorized(bool authorized);
    void setConnecting(bool connecting);
    void setError(const std::optional<QString> &error);
    // `duplicate` when `calendarID` holds an event in the slot with the conversation's
    // marker, the store's error when it cannot say, none otherwise.
    std::optional<Failure> alreadyAdded(const QString &calendarID, const TimeSlot &slot,
                                        const QString &conversationID) const;

    EventStore &m_store;
    Clock &m_clock;
    QList<EventStore::Calendar> m_calendars;
    QSet<QString> m_selectedIDs;
    bool m_authorized = false;
    bool m_connecting = false;
    std::optional<QString> m_error;
    SchedulingPreferences m_preferences;
    std::optional<TimePoint> m_lastChecked;
    bool m_hasSelection = false;
};
