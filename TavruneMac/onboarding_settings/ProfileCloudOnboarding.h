#pragma once

#include "onboarding_settings/OnboardingCloud.h"

class ProfileCloud;

// The onboarding's view of the application's cloud client: each call goes to the client,
// each failure reaches the onboarding as its own sentence.
class ProfileCloudOnboarding final : public OnboardingCloud {
    Q_OBJECT
public:
    // The client must outlive the adapter.
    explicit ProfileCloudOnboarding(ProfileCloud &cloud, QObject *parent = nullptr);

    bool isConfigured() const override;
    bool isSignedIn() const override;
    std::optional<QString> email() const override;
    bool placesEnabled() const override;

    void saveProfile(const OnboardingProfile &profile, Done done) override;
    void sendEmailCode(const QString &email, Done done) override;
    void verifyEmailCode(const QString &email, const QString &code, Done done) override;
    void fetchProfile(FetchDone done) override;

private:
    ProfileCloud &m_cloud;
};
