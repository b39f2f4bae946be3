#pragma once

#include "onboarding_settings/SettingsCloudAccount.h"

// A cloud account for the settings window whose session is set by the test and whose
// sign-out and deletion wait until the test finishes them.
class FakeSettingsCloud final : public SettingsCloudAccount {
public:
    bool configured = false;
    bool signedIn = false;
    std::optional<QString> address;
    int signOutCalls = 0;
    int deleteCalls = 0;

    bool isConfigured() const override { return configured; }
    bool isSignedIn() const override { return signedIn; }
    std::optional<QString> email() const override { return address; }
    void signOut(Done done) override;
    void deleteAccount(Done done) override;

    void setSignedIn(bool on, std::optional<QString> email);
    // Completes the waiting call. As the real client does, the session is forgotten whatever
    // the service said, unless `sessionStays` (it could not be forgotten).
    void finishSignOut(std::optional<QString> failure, bool sessionStays = false);
    void finishDelete(std::optional<QString> failure, bool sessionStays = false);

private:
    Done m_signOut;
    Done m_delete;
};
