#pragma once

#include "onboarding_settings/OnboardingCloud.h"

#include <QStringList>

// A configurable cloud account for the setup's tests: what it is, who is signed in, and
// what each request answers; every call is recorded. Answers come back at once.
class FakeOnboardingCloud final : public OnboardingCloud {
    Q_OBJECT
public:
    bool configured = true;
    bool places = false;
    bool signedIn = false;
    std::optional<QString> accountEmail;

    std::optional<QString> saveError;
    std::optional<QString> sendError;
    std::optional<QString> verifyError;
    std::optional<QString> fetchError;
    std::optional<OnboardingProfile> storedProfile;
    // Held answers wait for release() (a request still on its way).
    bool hold = false;

    QStringList calls;
    QList<OnboardingProfile> saved;

    bool isConfigured() const override { return configured; }
    bool isSignedIn() const override { return signedIn; }
    std::optional<QString> email() const override { return accountEmail; }
    bool placesEnabled() const override { return places; }

    void saveProfile(const OnboardingProfile &profile, Done done) override;
    void sendEmailCode(const QString &email, Done done) override;
    void verifyEmailCode(const QString &email, const QString &code, Done done) override;
    void fetchProfile(FetchDone done) override;

    void release();
    void signIn(const QString &email);   // publishes the change

private:
    void answer(std::function<void()> fn);
    QList<std::function<void()>> m_held;
};
