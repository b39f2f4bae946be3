// The sign-in sheet's decisions over a scripted cloud: enabled controls, switching ways,
// the three actions with their busy flag and notice, and the profile handed over.
#include "CloudTestSupport.h"

#include "account/AccountSignInLogic.h"

#include <QSignalSpy>

namespace {

using Reply = CloudTransport::Reply;

// The tests work in steps: start an action, settle() so that its request reaches the scripted
// transport, answer the request by its path, then settle() again so that the sheet takes in the
// reply. Whatever the sheet hands over is collected in handedOver.
class AccountSignInLogicTest : public CloudTest {
protected:
    AccountSignInLogic &sheet()
    {
        // Built on first use, so a test can still change the cloud configuration beforehand. Later
        // calls return the same sheet.
        if (!m_sheet)
            m_sheet = std::make_unique<AccountSignInLogic>(
                [this](const OnboardingProfile &p) { handedOver.append(p); }, client());
        return *m_sheet;
    }
    QList<OnboardingProfile> handedOver;

private:
    // Declared after handedOver and therefore destroyed before it, as the sheet's callback appends
    // to that list.
    std::unique_ptr<AccountSignInLogic> m_sheet;
};

TEST_F(AccountSignInLogicTest, ControlsFollowTheFieldsAndTheBusyFlag)
{
    AccountSignInLogic &s = sheet();
    EXPECT_TRUE(s.usePassword());
    EXPECT_TRUE(s.email().isEmpty() && s.password().isEmpty() && s.code().isEmpty() && s.notice().isEmpty());

    // Signing in needs an address and a password, sending a code only an address, verifying only a
    // code. Blanks count as filled in: three spaces as the address enable the first two. The
    // password way stays chosen throughout, so canSendCode and canVerify do not depend on the way.
    struct Case {
        QString email, password, code;
        bool signIn, sendCode, verify;
    } cases[] = {
        {"", "", "", false, false, false},
        {"a@b.co", "", "", false, true, false},
        {"", "pw", "", false, false, false},
        {"   ", "pw", "", true, true, false},
        {"", "", "123", false, false, true},
    };
    for (const Case &c : cases) {
        s.setEmail(c.email);
        s.setPassword(c.password);
        s.setCode(c.code);
        EXPECT_EQ(s.canSignIn(), c.signIn) << c.email.toStdString() << "/" << c.password.toStdString();
        EXPECT_EQ(s.canSendCode(), c.sendCode) << c.email.toStdString();
        EXPECT_EQ(s.canVerify(), c.verify) << c.code.toStdString();
    }

    s.setEmail("  a@b.co ");
    s.setPassword(" pw ");
    s.signInWithPassword();
    EXPECT_TRUE(s.busy());
    // Checked before settle(): the flag is up as soon as the action starts, and it blocks even
    // cancelling and switching.
    EXPECT_FALSE(s.canSignIn() || s.canSendCode() || s.canVerify() || s.canCancel() || s.canSwitchWay());
    settle();
    // Sent as typed: the client itself trims the address of a password sign-in.
    EXPECT_EQ(transport->last().json()["password"], " pw ");
    transport->answer("auth/v1/token", Reply::http(400));
    settle();
    EXPECT_FALSE(s.busy());
    EXPECT_EQ(s.notice(), ProfileCloud::refusedText);
    EXPECT_EQ(s.password(), " pw ");   // kept after a failed attempt
    s.cancel();
    EXPECT_TRUE(s.password().isEmpty());
}

TEST_F(AccountSignInLogicTest, SwitchingWaysEmptiesEverythingButTheAddress)
{
    AccountSignInLogic &s = sheet();
    s.setEmail("a@b.co");
    s.setPassword("pw");
    // Empties the password typed above but keeps the address, which the code request then carries.
    s.setUsePassword(false);
    s.sendCode();
    settle();
    EXPECT_EQ(transport->last().json()["email"], "a@b.co");
    transport->answer("auth/v1/otp", Reply::http(200));
    settle();
    EXPECT_EQ(s.notice(), AccountSignInLogic::codeSentText);
    s.setCode("42");
    s.setUsePassword(true);
    EXPECT_EQ(s.email(), "a@b.co");
    EXPECT_TRUE(s.password().isEmpty() && s.code().isEmpty() && s.notice().isEmpty());
}

TEST_F(AccountSignInLogicTest, ANewActionEmptiesTheNoticeFirst)
{
    AccountSignInLogic &s = sheet();
    s.setUsePassword(false);
    s.setEmail(" a@b.co\n");
    s.sendCode();
    settle();
    transport->answer("auth/v1/otp", Reply::http(200));
    settle();
    s.setCode(" 123456 ");
    s.verifyCode();
    // sendCode left codeSentText here. Looking before settle() shows that verifyCode itself clears
    // it, not the reply.
    EXPECT_TRUE(s.notice().isEmpty());
    settle();
    // Unlike the password, the address and the code are trimmed before they are sent. Comparing
    // the whole object also rules out extra fields.
    EXPECT_EQ(transport->last().json(), QJsonObject({{"email", "a@b.co"}, {"token", "123456"}, {"type", "email"}}));
}

// The account's address wins over both the typed one and the local profile's; without one, the
// typed text is used as it stands, leading space included. A stored row beats the local profile:
// Ada replaces Grace, and the step becomes 4 instead of 2. Even a row marked as completed is
// handed over with completed false.
TEST_F(AccountSignInLogicTest, ACompletedSignInHandsOverTheProfileWithTheAccountsAddress)
{
    struct Case {
        const char *name;
        QByteArray rows;
        std::optional<QString> accountEmail;
        QString expectedEmail;
        QString firstName;
        qint64 step;
        QString localName = {};   // the presenter's profile, when it gives one
    } cases[] = {
        {"no stored profile", "[]", QString("acct@x.co"), "acct@x.co", "", 0},
        {"stored profile", R"([{"first_name":"Ada","onboarding_completed":true}])", QString("acct@x.co"), "acct@x.co",
         "Ada", 4, "Grace"},
        {"account without address", "[]", std::nullopt, " typed@x.co", "", 0},
        // A first sign-in keeps what was typed on this device.
        {"no stored profile, local names", "[]", QString("acct@x.co"), "acct@x.co", "Grace", 2, "Grace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        handedOver.clear();
        // A new sheet for each case: with a shared one, the local profile set in the second case
        // would reach the third, which expects an empty first name.
        AccountSignInLogic s([this](const OnboardingProfile &p) { handedOver.append(p); }, client());
        if (!c.localName.isEmpty()) {
            OnboardingProfile local;
            local.firstName = c.localName;
            local.email = "old@x.co";
            local.step = 2;
            s.setLocalProfile(local);
        }
        QSignalSpy dismissed(&s, &AccountSignInLogic::dismissRequested);
        s.setEmail(" typed@x.co");
        s.setPassword("pw");
        s.signInWithPassword();
        settle();
        // The profile is asked for only after the session arrives, so the two requests are
        // answered in turn with a settle() between them.
        transport->answer("auth/v1/token", Reply::http(200, sessionJson("R", "A", nowUnix() + 3600, "U", c.accountEmail)));
        settle();
        transport->answer("rest/v1/profiles", Reply::http(200, c.rows));
        settle();
        // An assertion that stops the test, since the lines below index the first entry.
        ASSERT_EQ(handedOver.size(), 1);
        EXPECT_EQ(handedOver[0].email, c.expectedEmail);
        EXPECT_EQ(handedOver[0].firstName, c.firstName);
        EXPECT_EQ(handedOver[0].step, c.step);
        EXPECT_FALSE(handedOver[0].completed);
        EXPECT_EQ(dismissed.count(), 1);
        EXPECT_TRUE(s.password().isEmpty());
        EXPECT_FALSE(s.busy());
    }
}

// The session is accepted and only the profile request fails. The sheet then reports the
// transport's own message, hands nothing over and does not ask to be dismissed. The password stays
// for another attempt, and the client keeps its session.
TEST_F(AccountSignInLogicTest, AFailedProfileFetchKeepsTheSheetOpenAndTheAccountSignedIn)
{
    AccountSignInLogic &s = sheet();
    QSignalSpy dismissed(&s, &AccountSignInLogic::dismissRequested);
    s.setEmail("a@b.co");
    s.setPassword("pw");
    s.signInWithPassword();
    settle();
    transport->answer("auth/v1/token", Reply::http(200, sessionJson("R", "A", nowUnix() + 3600)));
    settle();
    transport->answer("rest/v1/profiles", Reply::failed("The network connection was lost."));
    settle();
    EXPECT_EQ(s.notice(), "The network connection was lost.");
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_TRUE(client().isSignedIn());
    EXPECT_EQ(s.password(), "pw");
}

TEST_F(AccountSignInLogicTest, WithoutConfigurationTheNoticeSaysSo)
{
    // Set before the first call of sheet(), which fetches the client. No reply is scripted: the
    // action ends by itself with the notice.
    ProfileCloud::setConfigurationOverride(QJsonObject());
    AccountSignInLogic &s = sheet();
    s.setEmail("a@b.co");
    s.setPassword("pw");
    s.signInWithPassword();
    settle();
    EXPECT_EQ(s.notice(), ProfileCloud::notConfiguredText);
    EXPECT_FALSE(s.busy());
}

} // namespace
