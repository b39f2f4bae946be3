#pragma once

#include "account/OnboardingProfile.h"

#include <QObject>
#include <functional>
#include <optional>

// What the onboarding uses of the optional cloud account. This base behaves as a build
// without cloud configuration: nothing is configured, nobody is signed in, and every
// request fails with the not-configured sentence. The cloud client's adapter overrides it.
class OnboardingCloud : public QObject {
    Q_OBJECT
public:
    static inline const QString notConfigured = QStringLiteral("Cloud profiles are not configured in this build.");

    // Empty on success, else the user-facing description of the failure.
    using Done = std::function<void(const std::optional<QString> &error)>;
    // The stored profile (none when the account has none), or the failure.
    using FetchDone = std::function<void(const std::optional<OnboardingProfile> &profile,
                                         const std::optional<QString> &error)>;

    explicit OnboardingCloud(QObject *parent = nullptr) : QObject(parent) {}
    ~OnboardingCloud() override = default;

    virtual bool isConfigured() const { return false; }
    virtual bool isSignedIn() const { return false; }
    virtual std::optional<QString> email() const { return std::nullopt; }
    virtual bool placesEnabled() const { return false; }

    // Each answer runs exactly once, on the main thread (possibly before the call returns).
    virtual void saveProfile(const OnboardingProfile &, Done done) { done(notConfigured); }
    virtual void sendEmailCode(const QString &, Done done) { done(notConfigured); }
    virtual void verifyEmailCode(const QString &, const QString &, Done done) { done(notConfigured); }
    virtual void fetchProfile(FetchDone done) { done(std::nullopt, notConfigured); }

signals:
    // The configuration, the sign-in state or the account's e-mail changed.
    void changed();
};
