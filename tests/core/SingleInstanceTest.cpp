// One Tavrune per user: the name on the session bus hands a later launch's request to the
// running one through org.freedesktop.Application, and the lock file keeps a second writer out when there is no bus to
// ask.
#include "core/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

// A Tavrune running on the session bus, and what it was asked.
class RunningSingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus";
        running = std::make_unique<SingleInstance>(folder.filePath("tavrune.lock"), QDBusConnection::sessionBus(),
                                                   testService());
        ASSERT_EQ(running->claim(QString(), {}), SingleInstance::Outcome::primary);
        asked = std::make_unique<QSignalSpy>(running.get(), &SingleInstance::activationRequested);
        checkIns = std::make_unique<QSignalSpy>(running.get(), &SingleInstance::checkInRequested);
    }

    QTemporaryDir folder;
    std::unique_ptr<SingleInstance> running;
    std::unique_ptr<QSignalSpy> asked;
    std::unique_ptr<QSignalSpy> checkIns;
};

}   // namespace

TEST_F(RunningSingleInstance, ALaterLaunchHandsItsRequestAndStartupIdentityToTheRunningOne)
{

    // The later launch is another process: another connection to the bus. Its startup
    // identity travels as org.freedesktop.Application's platform data.
    const QVariantMap x11{{"desktop-startup-id", "launcher-42_TIME1234"}};
    const QVariantMap wayland{{"activation-token", "token-7"}};
    struct Case {
        const char *what;
        QString action;
        QVariantMap platformData;
    } cases[] = {{"plain launch", "", {}},
                 {"launch with --demo from an X11 launcher", "demo", x11},
                 {"plain launch from a Wayland launcher", "", wayland}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("tavrune-later-%1").arg(n++);
        qputenv("DESKTOP_STARTUP_ID", "launcher-42_TIME1234");
        qputenv("XDG_ACTIVATION_TOKEN", "token-7");
        {
            SingleInstance later(folder.filePath("tavrune.lock"),
                                 QDBusConnection::connectToBus(QDBusConnection::SessionBus, name), testService());
            EXPECT_EQ(later.claim(c.action, c.platformData), SingleInstance::Outcome::handedOver);
        }
        QDBusConnection::disconnectFromBus(name);
        EXPECT_FALSE(qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID")) << "the later launch would spend it too";
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
        ASSERT_EQ(asked->size(), 1);
        const QList<QVariant> request = asked->takeFirst();
        EXPECT_EQ(request.at(0).toString(), c.action);
        EXPECT_EQ(request.at(1).toMap(), c.platformData);
    }
}

// What a desktop launcher calls on a DBusActivatable application.
TEST_F(RunningSingleInstance, AnswersTheDesktopsApplicationInterface)
{
    const QString name = QStringLiteral("tavrune-desktop");
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    // The running one answers on this thread: wait for the reply with the event loop.
    const auto call = [&](const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(testService(), SingleInstance::objectPath,
                                                              "org.freedesktop.Application", method);
        message.setArguments(arguments);
        return desktop.call(message, QDBus::BlockWithGui, 5000);
    };
    const QVariantMap data{{"desktop-startup-id", "open_TIME5"}};

    const QDBusMessage opened = call("Open", {QStringList{"file:///tmp/x"}, data});
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    ASSERT_EQ(asked->size(), 1);
    EXPECT_EQ(asked->at(0).at(0).toString(), "") << "Tavrune opens no files: it shows its window";
    EXPECT_EQ(asked->takeFirst().at(1).toMap(), data);

    const QDBusMessage unknown = call("ActivateAction", {"quit-everything", QVariantList(), data});
    EXPECT_EQ(unknown.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(unknown.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_TRUE(asked->isEmpty());

    // The daily check-in's run leaves the reminder to the running Tavrune, and the window as it is.
    const QDBusMessage checkIn = call("ActivateAction", {SingleInstance::checkInAction, QVariantList(), QVariantMap()});
    EXPECT_EQ(checkIn.type(), QDBusMessage::ReplyMessage) << checkIn.errorMessage().toStdString();
    EXPECT_EQ(checkIns->size(), 1);
    EXPECT_TRUE(asked->isEmpty());
    QDBusConnection::disconnectFromBus(name);
}

TEST(SingleInstance, WithoutABusTheLockFileRefusesASecondWriter)
{
    QTemporaryDir folder;
    const QString lock = folder.filePath("tavrune.lock");
    auto first = std::make_unique<SingleInstance>(lock, noBus(), testService());
    ASSERT_EQ(first->claim(QString(), {}), SingleInstance::Outcome::primary);

    SingleInstance second(lock, noBus(), testService());
    EXPECT_EQ(second.claim("demo", {}), SingleInstance::Outcome::refused);
    EXPECT_EQ(second.message(), SingleInstance::runningText);

    // Once the first is gone, the next launch runs.
    first.reset();
    SingleInstance third(lock, noBus(), testService());
    EXPECT_EQ(third.claim(QString(), {}), SingleInstance::Outcome::primary);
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
    EXPECT_EQ(next.claim(QString(), {}), SingleInstance::Outcome::primary);
}

TEST(SingleInstance, AFolderThatCannotHoldTheLockIsReported)
{
    SingleInstance nowhere(QStringLiteral("/proc/tavrune-no-such-folder/tavrune.lock"), noBus(), testService());
    EXPECT_EQ(nowhere.claim(QString(), {}), SingleInstance::Outcome::refused);
    EXPECT_EQ(nowhere.message(), SingleInstance::lockFailedText);
}
