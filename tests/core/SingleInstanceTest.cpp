// One Tavrune per user: the name on the session bus hands a later launch's request to the
// running one, and the lock file keeps a second writer out when there is no bus to ask.
#include "core/SingleInstance.h"

#include <QDBusConnection>
#include <QFile>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A name of this test's own, so that a Tavrune running on the same bus is not disturbed.
QString testService()
{
    return QStringLiteral("local.wendlow.TavruneTest.p%1").arg(QCoreApplication::applicationPid());
}

QDBusConnection noBus() { return QDBusConnection(QStringLiteral("tavrune-no-bus")); }

}   // namespace

TEST(SingleInstance, ALaterLaunchHandsItsRequestToTheRunningOne)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    QTemporaryDir folder;
    SingleInstance running(folder.filePath("tavrune.lock"), QDBusConnection::sessionBus(), testService());
    ASSERT_EQ(running.claim(false), SingleInstance::Outcome::primary);
    QSignalSpy shown(&running, &SingleInstance::showRequested);

    // The later launch is another process: another connection to the bus.
    struct Case {
        const char *what;
        bool demo;
    } cases[] = {{"plain launch", false}, {"launch with --demo", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("tavrune-later-%1").arg(int(c.demo));
        {
            SingleInstance later(folder.filePath("tavrune.lock"),
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, name), testService());
            EXPECT_EQ(later.claim(c.demo), SingleInstance::Outcome::handedOver);
        }
        QDBusConnection::disconnectFromBus(name);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.takeFirst().at(0).toBool(), c.demo);
    }
}

TEST(SingleInstance, WithoutABusTheLockFileRefusesASecondWriter)
{
    QTemporaryDir folder;
    const QString lock = folder.filePath("tavrune.lock");
    auto first = std::make_unique<SingleInstance>(lock, noBus(), testService());
    ASSERT_EQ(first->claim(false), SingleInstance::Outcome::primary);

    SingleInstance second(lock, noBus(), testService());
    EXPECT_EQ(second.claim(true), SingleInstance::Outcome::refused);
    EXPECT_EQ(second.message(), SingleInstance::runningText);

    // Once the first is gone, the next launch runs.
    first.reset();
    SingleInstance third(lock, noBus(), testService());
    EXPECT_EQ(third.claim(false), SingleInstance::Outcome::primary);
}

TEST(SingleInstance, ALockLeftByAProcessThatDiedDoesNotKeepTavruneOut)
{
    QTemporaryDir folder;
    const QString lock = folder.filePath("tavrune.lock");
    // A crashed run's lock: its process id is gone.
    QFile file(lock);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("2147483646\ntavrune\n") + QHostInfo::localHostName().toUtf8() + "\n");
    file.close();

    SingleInstance next(lock, noBus(), testService());
    EXPECT_EQ(next.claim(false), SingleInstance::Outcome::primary);
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsReported)
{
    SingleInstance nowhere(QStringLiteral("/proc/tavrune-no-such-folder/tavrune.lock"), noBus(), testService());
    EXPECT_EQ(nowhere.claim(false), SingleInstance::Outcome::refused);
    EXPECT_EQ(nowhere.message(), SingleInstance::lockFailedText);
}
