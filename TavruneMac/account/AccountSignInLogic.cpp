/*
 * Runs the sign-in state for one sheet and talks to the cloud on its behalf. Each request goes
 * through perform, which raises the busy flag, hands the action a finish callback and lowers the
 * flag when that callback runs. Password and code sign-in share finishSignIn, which fetches the
 * profile before handing it over and asking the sheet to close. Every state change is announced
 * through changed, so a listener can simply reread the getters.
 */
#include "account/AccountSignInLogic.h"

AccountSignInLogic::AccountSignInLogic(SignedIn onSignedIn, ProfileCloud &cloud, QObject *parent)
    : QObject(parent), m_onSignedIn(std::move(onSignedIn)), m_cloud(cloud)
{
}

void AccountSignInLogic::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit changed();
}

void AccountSignInLogic::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit changed();
}

void AccountSignInLogic::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit changed();
}

void AccountSignInLogic::setUsePassword(bool usePassword)
{
    // Refused while busy, so a running request can't have its fields and notice cleared underneath
    // it.
    if (usePassword == m_usePassword || m_busy)
        return;
    m_usePassword = usePassword;
    m_notice.clear();
    m_password.clear();
    m_code.clear();
    emit changed();
}

void AccountSignInLogic::perform(Action action)
{
    m_busy = true;
    m_notice.clear();
    emit changed();
    // The action must call finish on every path, or the busy flag stays up. A success leaves
    // m_notice alone, so text set by the action survives.
    action([this](std::optional<ProfileCloud::Failure> failure) {
        if (failure)
            m_notice = failure->description();
        m_busy = false;
        emit changed();
    });
}

void AccountSignInLogic::signInWithPassword()
{
    if (!canSignIn())
        return;
    // The fields are copied into the action, so later edits don't alter this request.
    perform([this, email = m_email, password = m_password](ProfileCloud::Done finish) {
        m_cloud.signIn(email, password, this, [this, finish](std::optional<ProfileCloud::Failure> failure) {
            if (failure)
                finish(failure);
            else
                finishSignIn(finish);
        });
    });
}

void AccountSignInLogic::sendCode()
{
    if (!canSendCode())
        return;
    perform([this, email = m_email.trimmed()](ProfileCloud::Done finish) {
        m_cloud.sendEmailCode(email, this, [this, finish](std::optional<ProfileCloud::Failure> failure) {
            // Set before finish, whose changed signal then shows the notice and the idle state
            // together.
            if (!failure)
                m_notice = codeSentText;
            finish(failure);
        });
    });
}

void AccountSignInLogic::verifyCode()
{
    if (!canVerify())
        return;
    perform([this, email = m_email.trimmed(), code = m_code.trimmed()](ProfileCloud::Done finish) {
        m_cloud.verifyEmailCode(email, code, this, [this, finish](std::optional<ProfileCloud::Failure> failure) {
            if (failure)
                finish(failure);
            else
                finishSignIn(finish);
        });
    });
}

void AccountSignInLogic::finishSignIn(ProfileCloud::Done finish)
{
    m_cloud.fetchProfile(this, [this, finish](ProfileCloud::Result<std::optional<OnboardingProfile>> fetched) {
        if (!fetched) {
            finish(fetched.failure());   // still signed in; nothing handed over
            return;
        }
        // A successful fetch may still hold no profile; then the local one is used.
        OnboardingProfile profile = fetched.value().value_or(m_localProfile);
        // The account's own address wins over a stored or typed one.
        profile.email = m_cloud.email().value_or(m_email);
        m_password.clear();
        if (m_onSignedIn)
            m_onSignedIn(profile);
        emit dismissRequested();
        // Runs last, so busy holds through the handover and the close request. This object must
        // outlive both, because finish still writes to it.
        finish(std::nullopt);
    });
}

void AccountSignInLogic::cancel()
{
    if (!canCancel())
        return;
    m_password.clear();
    emit changed();
    emit dismissRequested();
}
