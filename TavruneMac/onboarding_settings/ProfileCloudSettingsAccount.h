#pragma once

#include "onboarding_settings/SettingsCloudAccount.h"

class ProfileCloud;

// The settings window's view of the application's cloud client: each call goes to the
// client, each failure reaches the window as its own sentence.
class ProfileCloudSettingsAccount final : public SettingsCloudAccount {
    Q_OBJECT
public:
    // The client must outlive the adapter.
    explicit ProfileCloudSettingsAccount(ProfileCloud &cloud, QObject *parent = nullptr);

    bool isConfigured() const override;
    bool isSignedIn() const override;
    std::optional<QString> email() const override;
    void signOut(Done done) override;
    void deleteAccount(Done done) override;

private:
    ProfileCloud &m_cloud;
};
