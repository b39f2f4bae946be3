// Runs the real application the way a user would: its own session bus with an unlocked
// keyring, a home folder holding a Messages database, the offscreen platform. The
// application must leave an "inbox.enc" that the keyring's storage key opens.
#include "core/InboxSnapshot.h"
#include "core/SecureStore.h"
#include "support/MessagesDatabaseBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

bool haveTools()
{
    for (const char *tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

} // namespace

TEST(ApplicationRun, WritesAnInboxThatTheKeyringKeyOpens)
{
    if (!haveTools())
        GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";
    const QString app = QStringLiteral(TAVRUNE_BUILD_DIR "/tavrune");
    ASSERT_TRUE(QFile::exists(app)) << "build the tavrune target first";

    QTemporaryDir root;
    const QString home = root.path() + "/home";
    const QString data = root.path() + "/data";
    QDir().mkpath(home + "/Library/Messages");
    QDir().mkpath(data);
    QDir().mkpath(root.path() + "/run");
    QFile::setPermissions(root.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        MessagesDatabaseBuilder db(home + "/Library/Messages/chat.db");
        const TimePoint now = ReferenceTime::now();
        const qint64 ana = db.addChat("chat-ana", "", {"+14155550101"});
        db.addMessage(ana, "m1", "Are we still on for dinner Friday?", now - 3600, false, "+14155550101");
        const qint64 ben = db.addChat("chat-ben", "Ben", {"ben@example.com"});
        db.addMessage(ben, "m2", "Thanks for the help!", now - 7200, false, "ben@example.com");
        db.addMessage(ben, "m3", "Any time", now - 7100, true, "");
    }

    // Inside one private session: an unlocked keyring, the application for a few
    // seconds, then the storage key read back (base64, as it is binary).
    const QString script = QStringLiteral(
        "printf test-password | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null\n"
        "timeout -s TERM 8 \"$APP\" >/dev/null 2>&1\n"
        "secret-tool lookup service local.wendlow.private account storage | base64 -w0\n");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("APP", app);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", root.path() + "/config");
    env.insert("XDG_CACHE_HOME", root.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", root.path() + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start("dbus-run-session", {"--", "bash", "-c", script});
    ASSERT_TRUE(run.waitForFinished(60000)) << "the run did not end";
    const QByteArray key = QByteArray::fromBase64(run.readAllStandardOutput().trimmed());
    ASSERT_EQ(key.size(), SecureStore::keySize) << run.readAllStandardError().toStdString();

    QFile sealed(data + "/Wendlow/inbox.enc");
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly)) << "no inbox.enc was written";
    const auto opened = SecureStore::open(key, sealed.readAll());
    ASSERT_TRUE(opened.ok()) << opened.error().description.toStdString();
    const auto snapshot = InboxSnapshot::fromJsonBytes(opened.value());
    ASSERT_TRUE(snapshot);
    QStringList ids;
    for (const Conversation &c : snapshot->conversations)
        ids << c.id;
    ids.sort();
    EXPECT_EQ(ids, QStringList({"chat-ana", "chat-ben"}));
    EXPECT_EQ(snapshot->source, "Mac Messages · last 6 months · up to 5,000 messages");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(sealed.fileName()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
