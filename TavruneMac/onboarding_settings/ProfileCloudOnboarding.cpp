/*
 * Adapts the account cloud to the interface the onboarding steps use, passing each request
 * straight on and reducing the cloud's failures to plain description text. A change of session in
 * the cloud is re-emitted as the adapter's own change signal.
 */
#include "onboarding_settings/ProfileCloudOnboarding.h"

#include "account/ProfileCloud.h"

namespace {
// Maps a failure to its description and success to nullopt, so an empty optional reaching `done`
// means the call worked.
ProfileCloud::Done forward(OnboardingCloud::Done done)
{
    return [done = std::move(done)](std::optional<ProfileCloud::Failure> failure) {
        done(failure ? std::optional<QString>(failure->description()) : std::nullopt);
    };
}
} // namespace

ProfileCloudOnboarding::ProfileCloudOnboarding(ProfileCloud &cloud, QObject *parent)
    : OnboardingCloud(parent), m_cloud(cloud)
{
    // Signal to signal: without it, listeners of this object would not hear of a sign-in or
    // sign-out.
    connect(&m_cloud, &ProfileCloud::sessionChanged, this, &OnboardingCloud::changed);
}

bool ProfileCloudOnboarding::isConfigured() const { return ProfileCloud::isConfigured(); }
bool ProfileCloudOnboarding::isSignedIn() const { return m_cloud.isSignedIn(); }
std::optional<QString> ProfileCloudOnboarding::email() const { return m_cloud.email(); }
bool ProfileCloudOnboarding::placesEnabled() const { return ProfileCloud::placesEnabled(); }

void ProfileCloudOnboarding::saveProfile(const OnboardingProfile &profile, Done done)
{
    m_cloud.saveProfile(profile, this, forward(std::move(done)));
}

void ProfileCloudOnboarding::sendEmailCode(const QString &email, Done done)
{
    m_cloud.sendEmailCode(email, this, forward(std::move(done)));
}

void ProfileCloudOnboarding::verifyEmailCode(const QString &email, const QString &code, Done done)
{
    m_cloud.verifyEmailCode(email, code, this, forward(std::move(done)));
}

void ProfileCloudOnboarding::fetchProfile(FetchDone done)
{
    // Two empty optionals mean the fetch succeeded but found no profile, so callers must test the
    // error, not the profile, to detect failure.
    m_cloud.fetchProfile(this, [done = std::move(done)](ProfileCloud::Result<std::optional<OnboardingProfile>> result) {
        if (result)
            done(result.value(), std::nullopt);
        else
            done(std::nullopt, result.failure().description());
    });
}
