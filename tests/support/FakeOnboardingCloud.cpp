/*
 * Logs each request at once and passes its reply to answer(), which runs it immediately or, while
 * hold is set, keeps it for release(). A reply reads the error and profile fields only when it
 * runs, so a test can still change the outcome of a held request.
 */
#include "support/FakeOnboardingCloud.h"

void FakeOnboardingCloud::answer(std::function<void()> fn)
{
    if (hold)
        m_held.append(std::move(fn));
    else
        fn();
}

void FakeOnboardingCloud::release()
{
    // Swapped out first, so a request made from a callback while hold is still set waits for the
    // next release().
    const auto held = std::exchange(m_held, {});
    for (const auto &fn : held)
        fn();
}

void FakeOnboardingCloud::signIn(const QString &email)
{
    signedIn = true;
    accountEmail = email;
    emit changed();
}

void FakeOnboardingCloud::saveProfile(const OnboardingProfile &profile, Done done)
{
    calls << QStringLiteral("save");
    answer([this, profile, done] {
        if (!saveError)
            saved.append(profile);
        done(saveError);
    });
}

void FakeOnboardingCloud::sendEmailCode(const QString &email, Done done)
{
    calls << QStringLiteral("sendCode:") + email;
    answer([this, done] { done(sendError); });
}

void FakeOnboardingCloud::verifyEmailCode(const QString &email, const QString &code, Done done)
{
    calls << QStringLiteral("verify:%1:%2").arg(email, code);
    answer([this, email, done] {
        // The sign-in is published before done runs, so the callback already sees the new session.
        if (!verifyError)
            signIn(email.trimmed());
        done(verifyError);
    });
}

void FakeOnboardingCloud::fetchProfile(FetchDone done)
{
    calls << QStringLiteral("fetch");
    answer([this, done] {
        if (fetchError)
            done(std::nullopt, fetchError);
        else
            done(storedProfile, std::nullopt);
    });
}
