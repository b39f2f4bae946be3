/*
 * Lets a test play both the user and the server of the cloud client without network or waiting.
 * CloudTest builds one client on first use from its transport and clock; a test starts a call,
 * settles so the request reaches the transport, answers it, and settles again so the reply reaches
 * an outcome object. The client reads the keychain when it starts, so a session must be stored
 * before the first client() call. Outcomes hand out callbacks that point back at themselves and
 * must stay in place until those have run.
 */
#pragma once

// Shared ground of the cloud tests: a sandboxed keychain, a configured deployment, a
// scripted transport and a virtual clock, with helpers for sessions and outcomes.
#include "account/ProfileCloud.h"
#include "core/ReferenceTime.h"
#include "support/FakeCloudTransport.h"
#include "support/ProfileCloudTestHook.h"
#include "support/QtPrinters.h"
#include "support/SecureStoreSandbox.h"
#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

// GoogleTest finds this by argument-dependent lookup and prints the message in failed checks
// instead of raw bytes.
inline void PrintTo(const ProfileCloud::Failure &failure, std::ostream *out)
{
    *out << "Failure(" << failure.message.toStdString() << ")";
}

// What a callback received, once it has run.
struct Outcome {
    bool done = false;
    std::optional<ProfileCloud::Failure> failure;

    ProfileCloud::Done callback()
    {
        return [this](std::optional<ProfileCloud::Failure> f) {
            EXPECT_FALSE(done) << "callback ran twice";
            done = true;
            failure = f;
        };
    }
    // Empty before the callback has run as well as after success, so it does not replace a check
    // of done.
    QString text() const { return failure ? failure->message : QString(); }
};

template <typename T>
struct ValueOutcome {
    bool done = false;
    std::optional<ProfileCloud::Result<T>> result;

    ProfileCloud::Then<T> callback()
    {
        return [this](ProfileCloud::Result<T> r) {
            EXPECT_FALSE(done) << "callback ran twice";
            done = true;
            result = std::move(r);
        };
    }
    bool ok() const { return result && result->ok(); }
    QString text() const { return result && !result->ok() ? result->failure().message : QString(); }
};

class CloudTest : public ::testing::Test {
protected:
    static QByteArray sessionJson(const QString &refresh, const QString &access, std::optional<double> expiresAt,
                                  const QString &user = QStringLiteral("U1"),
                                  std::optional<QString> email = QStringLiteral("ada@example.com"))
    {
        ProfileCloud::Session s{access, refresh, expiresAt, {user, email}};
        return s.toJsonBytes();
    }

    // Follows the virtual clock, so advancing the clock also ages sessions.
    double nowUnix() const { return ReferenceTime::toUnix(clock.now()); }

    // Stores a session in the keychain, then starts the client (which reads it).
    ProfileCloud &signedInClient(std::optional<double> expiresIn = 3600.0,
                                 std::optional<QString> email = QStringLiteral("ada@example.com"))
    {
        // A null expiresIn gives a session that carries no expiry at all, not one that has
        // expired.
        const std::optional<double> expiresAt = expiresIn ? std::optional<double>(nowUnix() + *expiresIn) : std::nullopt;
        sandbox.keychain().put(ProfileCloud::sessionAccount, sessionJson("R1", "A1", expiresAt, "U1", email));
        return client();
    }

    ProfileCloud &client()
    {
        if (!m_cloud)
            m_cloud = std::make_unique<ProfileCloud>(transport, clock);
        return *m_cloud;
    }

    std::optional<ProfileCloud::Session> storedSession()
    {
        const auto item = sandbox.keychain().item(ProfileCloud::sessionAccount);
        return item ? ProfileCloud::Session::fromJsonBytes(*item) : std::nullopt;
    }

    // Runs the queued deliveries.
    static void settle()
    {
        // One delivery may queue the next, so a single pass could stop halfway; the count keeps
        // the loop bounded.
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }

    SecureStoreSandbox sandbox;
    ScopedCloudConfiguration configuration{ScopedCloudConfiguration::configured()};
    std::shared_ptr<FakeCloudTransport> transport = std::make_shared<FakeCloudTransport>();
    VirtualClock clock;

private:
    // Declared last and therefore destroyed first, while the clock, configuration and keychain
    // sandbox it works with still exist.
    std::unique_ptr<ProfileCloud> m_cloud;
};
