#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Local notifications: permission, one request that repeats at a time of day, and removal
// of pending requests and of notifications already shown, by identifier.
class Notifications {
public:
    // A time of day that repeats; the zone is read at each firing. Without a zone the
    // hour and minute are read in the device's own zone.
    struct DailyTrigger {
        qint64 hour = 0;
        qint64 minute = 0;
        std::optional<QString> timeZone;   // an identifier of the time-zone database
        bool repeats = true;

        bool operator==(const DailyTrigger &) const = default;
    };

    struct Request {
        QString identifier;   // a new request replaces a pending one with the same identifier
        QString title;
        QString body;
        bool defaultSound = true;
        DailyTrigger trigger;

        bool operator==(const Request &) const = default;
    };

    enum Option { Alert = 1, Sound = 2, Badge = 4 };

    // The answer to a permission request: yes, no, or an error with its description.
    struct AuthorizationAnswer {
        enum class Kind { Granted, Refused, Failed };
        Kind kind = Kind::Refused;
        QString errorDescription;
    };

    using AuthorizationCallback = std::function<void(const AuthorizationAnswer &)>;
    // Empty on success, else the failure's description.
    using AddCallback = std::function<void(const std::optional<QString> &error)>;

    virtual ~Notifications() = default;

    // Each answer runs exactly once, later, on the main thread.
    virtual void requestAuthorization(int options, AuthorizationCallback answer) = 0;
    virtual void add(const Request &request, AddCallback done) = 0;
    virtual void removePending(const QStringList &identifiers) = 0;
    virtual void removeDelivered(const QStringList &identifiers) = 0;
};
