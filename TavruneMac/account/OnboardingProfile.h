#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The user's profile and routine, stored whole in "profile.enc".
struct OnboardingProfile {
    enum class Focus { Plans, Timely, Forgotten };

    QString firstName;
    QString lastName;
    std::optional<QString> googlePlaceID;
    QString email;
    QString city;
    QString region;
    QString country;
    QString timeZone;          // IANA identifier; the device's zone by default
    Focus focus = Focus::Forgotten;
    QString rhythm = QStringLiteral("Morning");
    qint64 reminderHour = 9;
    qint64 reminderMinute = 0;
    bool haptics = true;
    qint64 step = 0;
    bool completed = false;

    OnboardingProfile();   // reads the device's current time zone

    bool operator==(const OnboardingProfile &other) const = default;

    QString fullName() const;
    bool hasValidIdentity() const;
    bool hasValidLocation() const;

    static QList<Focus> allFocuses() { return {Focus::Plans, Focus::Timely, Focus::Forgotten}; }
    static QString rawValue(Focus focus);
    static std::optional<Focus> focusFromRawValue(const QString &raw);
    static QString title(Focus focus);
    static QString defaultTab(Focus focus);

    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // Missing or null keys keep their defaults; a wrong type or unknown focus fails.
    static std::optional<OnboardingProfile> fromJson(const QJsonObject &object, QString *error = nullptr);
    static std::optional<OnboardingProfile> fromJsonBytes(const QByteArray &bytes, QString *error = nullptr);
};
