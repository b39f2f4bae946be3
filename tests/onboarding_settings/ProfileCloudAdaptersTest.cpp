// The onboarding and settings adapters over the cloud client: the state they report,
// failures carried as the client's own sentences, and the session change passed on.
#include "account/CloudTestSupport.h"
#include "onboarding_settings/ProfileCloudOnboarding.h"
#include "onboarding_settings/ProfileCloudSettingsAccount.h"

#include <QSignalSpy>

namespace {

using Reply = CloudTransport::Reply;

// Adds nothing to CloudTest; the derived name groups these tests in a suite of their own while
// they share its signed-in client, its fake transport and settle().
class ProfileCloudAdaptersTest : public CloudTest {};

TEST_F(ProfileCloudAdaptersTest, OnboardingForwardsTheStateAndTheRequests)
{
    // The client is signed in before the adapter is built, so the getters below must read the
    // client's present state; no change signal has reached the adapter yet.
    ProfileCloudOnboarding onboarding(signedInClient());
    EXPECT_TRUE(onboarding.isConfigured());
    EXPECT_TRUE(onboarding.placesEnabled());
    EXPECT_TRUE(onboarding.isSignedIn());
    EXPECT_EQ(onboarding.email(), QString("ada@example.com"));

    // A fetched row arrives as a profile; a broken reply as the reader's sentence.
    std::optional<OnboardingProfile> fetched;
    // Starts out filled, so the nullopt expected below proves that the callback ran. Had it never
    // run, "not run" would still be here and the comparison would fail.
    std::optional<QString> fetchError = QStringLiteral("not run");
    onboarding.fetchProfile([&](const std::optional<OnboardingProfile> &p, const std::optional<QString> &e) {
        fetched = p;
        fetchError = e;
    });
    settle();
    transport->answer("rest/v1/profiles", Reply::http(200, R"([{"first_name":"Ada"}])"));
    settle();
    EXPECT_EQ(fetchError, std::nullopt);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->firstName, "Ada");

    // The same variables are used again on purpose: fetched still holds Ada from the first call,
    // so finding it empty afterwards shows that the failed fetch passed on no profile.
    onboarding.fetchProfile([&](const std::optional<OnboardingProfile> &p, const std::optional<QString> &e) {
        fetched = p;
        fetchError = e;
    });
    settle();
    // The status is 200 but the body is not JSON, so the failure has to come from reading the
    // reply and not from the HTTP code.
    transport->answer("rest/v1/profiles", Reply::http(200, "<html>"));
    settle();
    EXPECT_FALSE(fetched.has_value());
    EXPECT_TRUE(fetchError.has_value() && !fetchError->isEmpty());

    // Each request goes to its endpoint; the client's failure text passes through unchanged.
    struct Case {
        const char *name;
        std::function<void(OnboardingCloud::Done)> run;
        QString path;
        Reply reply;
        // The text the callback must receive, with nullopt for success. A transport failure keeps
        // its own words, "Network unreachable", while a bare 403 becomes refusedText.
        std::optional<QString> error;
    } cases[] = {
        {"code sent", [&](auto d) { onboarding.sendEmailCode("ada@example.com", d); }, "auth/v1/otp",
         Reply::http(200), std::nullopt},
        {"code offline", [&](auto d) { onboarding.sendEmailCode("ada@example.com", d); }, "auth/v1/otp",
         Reply::failed("Network unreachable"), QString("Network unreachable")},
        {"verify refused", [&](auto d) { onboarding.verifyEmailCode("ada@example.com", "1", d); }, "auth/v1/verify",
         Reply::http(403), ProfileCloud::refusedText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool done = false;
        std::optional<QString> error;
        c.run([&](const std::optional<QString> &e) {
            // A request reports its end once. A second call would find done already true and fail
            // here.
            EXPECT_FALSE(done);
            done = true;
            error = e;
        });
        settle();
        transport->answer(c.path, c.reply);
        settle();
        EXPECT_TRUE(done);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(ProfileCloudAdaptersTest, BothAdaptersSayChangedWhenTheSessionEnds)
{
    ProfileCloud &cloud = signedInClient();
    ProfileCloudOnboarding onboarding(cloud);
    ProfileCloudSettingsAccount settings(cloud);
    // Both spies are attached after the sign-in, so the counts of 1 at the end cover just the loss
    // of the session. Each adapter has to pass on the client's one change without repeating it.
    QSignalSpy onboardingChanges(&onboarding, &OnboardingCloud::changed);
    QSignalSpy settingsChanges(&settings, &SettingsCloudAccount::changed);
    EXPECT_TRUE(settings.isConfigured());
    EXPECT_TRUE(settings.isSignedIn());
    EXPECT_EQ(settings.email(), QString("ada@example.com"));

    // A refused deletion reports the client's sentence; the session is gone all the same.
    std::optional<QString> deletion = QStringLiteral("not run");
    settings.deleteAccount([&](std::optional<QString> failure) { deletion = failure; });
    settle();
    transport->answer("functions/v1/delete-account", Reply::http(403));
    settle();
    EXPECT_EQ(deletion, ProfileCloud::refusedText);
    EXPECT_FALSE(settings.isSignedIn());
    EXPECT_FALSE(onboarding.isSignedIn());
    EXPECT_EQ(settings.email(), std::nullopt);
    EXPECT_EQ(settingsChanges.count(), 1);
    EXPECT_EQ(onboardingChanges.count(), 1);
}

TEST_F(ProfileCloudAdaptersTest, AnUnconfiguredBuildSaysSoAndSendsNothing)
{
    // The empty override has to be in place before the adapters are asked anything. The client is
    // still built as a signed-in one, so a stored session alone does not make the adapter count as
    // configured.
    ProfileCloud::setConfigurationOverride(QJsonObject());
    ProfileCloudOnboarding onboarding(signedInClient());
    ProfileCloudSettingsAccount settings(client());
    EXPECT_FALSE(onboarding.isConfigured());
    EXPECT_FALSE(onboarding.placesEnabled());
    EXPECT_FALSE(settings.isConfigured());

    std::optional<QString> code, signOut;
    // Both calls must still complete their callback, with the interface's notConfigured text; a
    // caller waiting for the answer would otherwise stay busy. The empty sent list shows that the
    // refusal happens before the transport is reached.
    onboarding.sendEmailCode("ada@example.com", [&](const std::optional<QString> &e) { code = e; });
    settings.signOut([&](std::optional<QString> e) { signOut = e; });
    settle();
    EXPECT_EQ(code, OnboardingCloud::notConfigured);
    EXPECT_EQ(signOut, SettingsCloudAccount::notConfigured);
    EXPECT_TRUE(transport->sent.isEmpty());
}

} // namespace
