/*
 * Keeps the callback of a sign-out or deletion until the matching finish call, which updates the
 * session first and then reports the result.
 */
#include "support/FakeSettingsCloud.h"

void FakeSettingsCloud::signOut(Done done)
{
    ++signOutCalls;
    m_signOut = std::move(done);
}

void FakeSettingsCloud::deleteAccount(Done done)
{
    ++deleteCalls;
    m_delete = std::move(done);
}

void FakeSettingsCloud::setSignedIn(bool on, std::optional<QString> email)
{
    signedIn = on;
    address = std::move(email);
    emit changed();
}

void FakeSettingsCloud::finishSignOut(std::optional<QString> failure, bool sessionStays)
{
    if (!sessionStays)
        setSignedIn(false, std::nullopt);
    // Cleared before the call, so a second finish reports nothing and the callback may start
    // another sign-out.
    if (auto done = std::exchange(m_signOut, nullptr))
        done(failure);
}

void FakeSettingsCloud::finishDelete(std::optional<QString> failure, bool sessionStays)
{
    if (!sessionStays)
        setSignedIn(false, std::nullopt);
    if (auto done = std::exchange(m_delete, nullptr))
        done(failure);
}
