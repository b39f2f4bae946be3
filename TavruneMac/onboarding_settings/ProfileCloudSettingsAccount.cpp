/*
 * Passes the settings window's account requests on to the cloud client and reduces each failure to
 * its description.
 */
#include "onboarding_settings/ProfileCloudSettingsAccount.h"

#include "account/ProfileCloud.h"

namespace {
// An empty failure stays empty, so the receiver tells success from failure by the optional alone.
ProfileCloud::Done forward(SettingsCloudAccount::Done done)
{
    return [done = std::move(done)](std::optional<ProfileCloud::Failure> failure) {
        done(failure ? std::optional<QString>(failure->description()) : std::nullopt);
    };
}
} // namespace

ProfileCloudSettingsAccount::ProfileCloudSettingsAccount(ProfileCloud &cloud, QObject *parent)
    : SettingsCloudAccount(parent), m_cloud(cloud)
{
    // Signal to signal: a session change in the client goes straight out as changed().
    connect(&m_cloud, &ProfileCloud::sessionChanged, this, &SettingsCloudAccount::changed);
}

bool ProfileCloudSettingsAccount::isConfigured() const { return ProfileCloud::isConfigured(); }
bool ProfileCloudSettingsAccount::isSignedIn() const { return m_cloud.isSignedIn(); }
std::optional<QString> ProfileCloudSettingsAccount::email() const { return m_cloud.email(); }

void ProfileCloudSettingsAccount::signOut(Done done)
{
    m_cloud.signOut(this, forward(std::move(done)));
}

void ProfileCloudSettingsAccount::deleteAccount(Done done)
{
    m_cloud.deleteAccount(this, forward(std::move(done)));
}
