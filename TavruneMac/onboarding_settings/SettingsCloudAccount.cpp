/*
 * Provides the fallback account for settings without a cloud client.
 */
#include "onboarding_settings/SettingsCloudAccount.h"

namespace {
class UnconfiguredCloudAccount final : public SettingsCloudAccount {
public:
    bool isConfigured() const override { return false; }
    bool isSignedIn() const override { return false; }
    std::optional<QString> email() const override { return std::nullopt; }
    // The callback runs before signOut returns, so a caller must set its busy state before
    // calling.
    void signOut(Done done) override { done(notConfigured); }
    void deleteAccount(Done done) override { done(notConfigured); }
};
} // namespace

std::unique_ptr<SettingsCloudAccount> SettingsCloudAccount::unconfigured()
{
    return std::make_unique<UnconfiguredCloudAccount>();
}
