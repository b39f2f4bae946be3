// Runs the real application with a cloud session already in the desktop keyring: at
// start the client must ask the keyring for it (the keyring has to be installed before
// the client is made), so a relaunch begins signed in.
#include "support/PrivateSession.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(StoredSessionRun, TheApplicationReadsTheStoredSessionAtStart)
{
    if (!PrivateSession::haveTools({"dbus-monitor"}))
        GTEST_SKIP() << "needs dbus-run-session, dbus-monitor, gnome-keyring-daemon and secret-tool";
    ASSERT_TRUE(QFile::exists(PrivateSession::application())) << "build the tavrune target first";
    PrivateSession session;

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
    QString errors;
    const QByteArray out = session.run(script, &errors);
    // Reading at start leaves the item in place.
    EXPECT_TRUE(out.contains("\"refresh_token\":\"R1\"")) << errors.toStdString();

    QFile calls(session.root() + "/calls.txt");
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_TRUE(calls.readAll().contains("\"supabase-session\"")) << "the stored session was never read";
}
