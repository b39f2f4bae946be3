#include "core/SecureStore.h"
#include "platform/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A real gnome-keyring-daemon (secrets only) on the test's session bus, with its keyring
// files in a throw-away home and its login keyring created and unlocked from stdin.
class KeyringDaemon {
public:
    ~KeyringDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(QString *why)
    {
        const QString root = m_dir.path();
        for (const char *sub : {"home", "data", "config", "cache", "run"})
            QDir().mkpath(root + '/' + sub);
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("XDG_CACHE_HOME", root + "/cache");
        env.insert("XDG_RUNTIME_DIR", root + "/run");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start("gnome-keyring-daemon", {"--foreground", "--replace", "--unlock", "--components=secrets"});
        if (!m_process.waitForStarted(10000)) {
            *why = "gnome-keyring-daemon did not start: " + m_process.errorString();
            return false;
        }
        // The daemon reads the password up to end of file.
        m_process.write("test-keyring-password");
        m_process.waitForBytesWritten(5000);
        m_process.closeWriteChannel();

        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            if (bus && bus->isServiceRegistered("org.freedesktop.secrets").value())
                return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        *why = "the keyring never appeared on the session bus: " + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

bool lockDefaultCollection(QString *why)
{
    QDBusInterface secrets("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> alias = secrets.call("ReadAlias", QStringLiteral("default"));
    if (!alias.isValid() || alias.value().path() == "/") {
        *why = "no default collection: " + alias.error().message();
        return false;
    }
    const QDBusMessage locked = secrets.call("Lock", QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    if (locked.type() == QDBusMessage::ErrorMessage) {
        *why = "lock failed: " + locked.errorMessage();
        return false;
    }
    return true;
}

TEST(SecretServiceKeychain, StoresReadsUpdatesAndDeletesByAccountInARealKeyring)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run inside dbus-run-session)";
    KeyringDaemon daemon;
    QString why;
    ASSERT_TRUE(daemon.start(&why)) << why.toStdString();

    using Status = Keychain::Status;
    SecretServiceKeychain keychain;
    const QString service = "local.wendlow.private";
    QByteArray first(32, '\0');
    for (int i = 0; i < first.size(); ++i)
        first[i] = char(255 - i * 7);   // binary, with zero and high bytes
    const QByteArray second = QByteArray(32, '\x5a');

    EXPECT_EQ(keychain.read(service, "storage").status, Status::notFound);
    // An update of a missing item adds nothing.
    EXPECT_EQ(keychain.update(service, "storage", first), Status::notFound);
    EXPECT_EQ(keychain.read(service, "storage").status, Status::notFound);

    ASSERT_EQ(keychain.add(service, "storage", first), Status::ok);
    ASSERT_EQ(keychain.add(service, "pairing", second), Status::ok);
    Keychain::ReadResult read = keychain.read(service, "storage");
    ASSERT_EQ(read.status, Status::ok);
    EXPECT_EQ(read.value.toHex(), first.toHex());

    ASSERT_EQ(keychain.update(service, "storage", "updated"), Status::ok);
    EXPECT_EQ(keychain.read(service, "storage").value, QByteArray("updated"));
    EXPECT_EQ(keychain.read(service, "pairing").value, second);
    EXPECT_EQ(keychain.read("another.service", "storage").status, Status::notFound);

    EXPECT_EQ(keychain.remove(service, "storage"), Status::ok);
    EXPECT_EQ(keychain.read(service, "storage").status, Status::notFound);
    EXPECT_EQ(keychain.remove(service, "storage"), Status::notFound);
    EXPECT_EQ(keychain.read(service, "pairing").value, second);
    // The quiet read sees the same items while the keyring is unlocked.
    EXPECT_EQ(keychain.readQuietly(service, "pairing").value.toHex(), second.toHex());
    EXPECT_EQ(keychain.readQuietly(service, "storage").status, Status::notFound);

    // The store on top of it: one key, made once and then read back.
    Keychain *previous = SecureStore::keychain();
    SecureStore::setKeychain(&keychain);
    const auto made = SecureStore::symmetricKey("storage");
    const auto again = SecureStore::symmetricKey("storage");
    SecureStore::setKeychain(previous);
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(made.value().size(), 32);
    EXPECT_EQ(again.value(), made.value());

    // A locked keyring that cannot be unlocked (no one to answer the prompt) is a
    // failed read, never "not found": the key in it must not be replaced. With a display
    // the unlock prompt would open and wait for a person.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    ASSERT_TRUE(lockDefaultCollection(&why)) << why.toStdString();
    EXPECT_EQ(keychain.read(service, "pairing").status, Status::failed);
    // Quietly: failed for the locked item, and no "not found" for an absent one either,
    // since a new item could not be stored without unlocking.
    EXPECT_EQ(keychain.readQuietly(service, "pairing").status, Status::failed);
    EXPECT_EQ(keychain.readQuietly(service, "storage").status, Status::failed);
    SecureStore::setKeychain(&keychain);
    const auto whileLocked = SecureStore::symmetricKey("pairing");
    SecureStore::setKeychain(previous);
    ASSERT_FALSE(whileLocked.ok());
    EXPECT_EQ(whileLocked.error(), SecureStore::StoreError::keychain());
}

}   // namespace
