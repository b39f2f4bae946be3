#pragma once

#include "platform/EventStore.h"

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTimer;

// The calendars are the iCalendar (.ics) files of one folder, one calendar per file,
// read and written with libical. Recurring events are expanded into their occurrences.
// Saving inserts the new event into the file's own text and replaces the file
// atomically, so every existing component stays exactly as it was.
//
// Every file is parsed once, on the thread pool, and kept until it changes on disk (the
// folder is watched, and every call compares each file's size, times and inode), so
// the calls on the main thread only look up what is already parsed. A call waits at
// most one frame for a read in progress. A file that does not parse cleanly, or is too
// large, stays listed as a calendar that cannot be read, its read error a sentence
// naming it; reading its events fails with that sentence, and it is never written.
//
// Access is the user's own consent, kept in the user defaults: not determined until
// asked, then authorized or denied. A calendars folder that cannot be read reads as denied.
class ICalendarEventStore final : public EventStore {
    Q_OBJECT
public:
    // The user-defaults key of the consent; its values are "authorized" and "denied".
    static inline const QString consentKey = QStringLiteral("calendarAccess");
    // The calendar offered for new events while the folder holds no calendar at all;
    // its file is created by the first save.
    static inline const QString newCalendarFileName = QStringLiteral("Personal.ics");
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;
    // libical's parsing time grows with the square of a line's length.
    static constexpr qint64 maxLineBytes = 256 * 1024;
    static constexpr int maxCalendarFiles = 200;
    // The longest a call on the main thread waits for a file being read.
    static constexpr int frameMs = 16;

    // Asks the user; calls answer exactly once with the decision.
    using ConsentPrompt = std::function<void(std::function<void(bool granted)> answer)>;

    // The user default naming the folder.
    static inline const QString folderKey = QStringLiteral("calendarsFolder");
    // The user default "calendarsFolder", else $XDG_DATA_HOME/calendars, or the older
    // $XDG_DATA_HOME/Wendlow/Calendars while only that one exists.
    static QString defaultFolder();

    explicit ICalendarEventStore(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~ICalendarEventStore() override;

    // Without a prompt, the user's own request to connect counts as the consent.
    void setConsentPrompt(ConsentPrompt prompt) { m_prompt = std::move(prompt); }
    const QString &folder() const { return m_folder; }

    // Waits up to `timeoutMs` until every calendar file has been read as it is now;
    // false when some still is. For tools and tests, not for the main thread.
    bool waitUntilRead(int timeoutMs) const;

    Authorization authorizationStatus() const override;
    void requestFullAccess(AccessCallback answer) override;
    QList<Calendar> eventCalendars() const override;
    EventsRead events(const QStringList &calendarIdentifiers, TimePoint start, TimePoint end) const override;
    std::optional<Calendar> defaultCalendarForNewEvents() const override;
    bool save(const NewEvent &event, QString *errorDescription) override;

private:
    struct Cache;

    void finishConsent(bool granted, const AccessCallback &answer);
    bool folderUnreadable() const;
    // Lists the folder, starts reading what changed, and takes over finished reads,
    // waiting at most `waitMs` for one in progress.
    void settle(int waitMs) const;
    void adoptFinishedRead() const;
    void watch() const;

    QString m_folder;
    ConsentPrompt m_prompt;
    std::unique_ptr<Cache> m_cache;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_rescan = nullptr;
};
