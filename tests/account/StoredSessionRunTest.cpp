// Runs the real application with a cloud session already in the desktop keyring: at
// start the client must ask the keyring for it (the keyring has to be installed before
// the client is made), so a relaunch begins signed in.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool haveTools()
{
    for (const char *tool : {"dbus-run-session", "dbus-monitor", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

}   // namespace

TEST(StoredSessionRun, TheApplicationReadsTheStoredSessionAtStart)
{
    if (!haveTools())
        GTEST_SKIP() << "needs dbus-run-session, dbus-monitor, gnome-keyring-daemon and secret-tool";
    const QString app = QStringLiteral(TAVRUNE_BUILD_DIR "/tavrune");
    ASSERT_TRUE(QFile::exists(app)) << "build the tavrune target first";

    QTemporaryDir root;
    for (const char *folder : {"/home", "/data", "/config", "/cache", "/run"})
        QDir().mkpath(root.path() + QLatin1String(folder));
    QFile::setPermissions(root.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Inside one private session: an unlocked keyring holding a session, the keyring's
    // method calls recorded while the application runs for a few seconds.
    const QString script = QStringLiteral(
        "printf test-password | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null\n"
        "printf '%s' '{\"access_token\":\"A1\",\"refresh_token\":\"R1\",\"user\":{\"id\":\"U1\"}}' |"
        " secret-tool store --label=session service local.wendlow.private account supabase-session\n"
        "dbus-monitor --session \"type='method_call',member='SearchItems'\" > \"$ROOT/calls.txt\" 2>/dev/null &\n"
        "monitor=$!\n"
        "sleep 0.5\n"
        "timeout -s TERM 6 \"$APP\" >/dev/null 2>&1\n"
        "kill $monitor\n"
        "secret-tool lookup service local.wendlow.private account supabase-session\n");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("APP", app);
    env.insert("ROOT", root.path());
    env.insert("HOME", root.path() + "/home");
    env.insert("XDG_DATA_HOME", root.path() + "/data");
    env.insert("XDG_CONFIG_HOME", root.path() + "/config");
    env.insert("XDG_CACHE_HOME", root.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", root.path() + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start("dbus-run-session", {"--", "bash", "-c", script});
    ASSERT_TRUE(run.waitForFinished(60000)) << "the run did not end";
    // Reading at start leaves the item in place.
    EXPECT_TRUE(run.readAllStandardOutput().contains("\"refresh_token\":\"R1\""));

    QFile calls(root.path() + "/calls.txt");
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_TRUE(calls.readAll().contains("\"supabase-session\"")) << "the stored session was never read";
}
