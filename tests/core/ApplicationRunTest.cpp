// Runs the real application the way a user would: its own session bus with an unlocked
// keyring, a home folder holding a Messages database, the offscreen platform. The
// application must leave an "inbox.enc" that the keyring's storage key opens.
#include "core/InboxSnapshot.h"
#include "core/SecureStore.h"
#include "core/SingleInstance.h"
#include "support/MessagesDatabaseBuilder.h"
#include "support/PrivateSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRect>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}   // namespace

TEST(ApplicationRun, AKeyringLockedAtLaunchKeepsTheSavedInboxAndOpensItOnceUnlocked)
{
    if (!PrivateSession::haveTools())
        GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";
    ASSERT_TRUE(QFile::exists(TAVRUNE_BUILD_DIR "/tavrune")) << "build the tavrune target first";
    PrivateSession session;
    const TimePoint now = ReferenceTime::now();
    {
        MessagesDatabaseBuilder db(session.home() + "/Library/Messages/chat.db");
        const qint64 ana = db.addChat("chat-ana", "", {"+14155550101"});
        db.addMessage(ana, "m1", "Are we still on for dinner Friday?", now - 3600, false, "+14155550101");
    }
    const QString start =
        "printf test-password | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null\n";
    // Unlocking without a prompt: the daemon restarted with the password.
    const QString unlock =
        "printf test-password | gnome-keyring-daemon --replace --unlock --components=secrets --daemonize >/dev/null\n";
    const QString keyOut = "secret-tool lookup service local.wendlow.private account storage | base64 -w0\n";
    QString errors;

    // A first run leaves an inbox; the user then marks the conversation handled.
    const QByteArray key = QByteArray::fromBase64(
        session.run(start + "timeout -s TERM 6 \"$APP\" >/dev/null 2>&1\n" + keyOut, &errors).trimmed());
    ASSERT_EQ(key.size(), SecureStore::keySize) << errors.toStdString();
    const QString inboxPath = session.data() + "/Wendlow/inbox.enc";
    auto first = InboxSnapshot::fromJsonBytes(SecureStore::open(key, readAll(inboxPath)).value());
    ASSERT_TRUE(first);
    first->dispositions = {Disposition("chat-ana", first->conversations.value(0).revision(), AttentionState::Handled,
                                       std::nullopt, now - 60)};
    const QByteArray marked = SecureStore::seal(key, first->toJsonBytes()).value();
    {
        QFile file(inboxPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(marked);
    }

    // The next launch finds the keyring locked (nobody can answer its prompt here); it is
    // unlocked a few seconds later, while the application runs and refreshes.
    const QString script = start
        + "COL=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets "
          "/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default | "
          "tr -d ' ')\n"
          "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
          "org.freedesktop.Secret.Service.Lock array:objpath:$COL >/dev/null\n"
          "\"$APP\" >/dev/null 2>&1 &\n"
          "sleep 5\n"
          "cp \"$XDG_DATA_HOME/Wendlow/inbox.enc\" \"$XDG_DATA_HOME/while-locked\"\n"
        + unlock + "sleep 7\nkill %1\nwait\n";
    session.run(script, &errors);
    EXPECT_EQ(readAll(session.data() + "/while-locked"), marked)
        << "nothing is written while locked" << errors.toStdString();
    const QByteArray after = readAll(inboxPath);
    EXPECT_NE(after, marked) << "the inbox is loaded and saved again once unlocked";
    const auto opened = SecureStore::open(key, after);
    ASSERT_TRUE(opened.ok()) << "the key was kept";
    const auto snapshot = InboxSnapshot::fromJsonBytes(opened.value());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->dispositions.size(), 1) << errors.toStdString();
    EXPECT_EQ(snapshot->dispositions[0].state, AttentionState::Handled);
    EXPECT_EQ(snapshot->conversations.size(), 1);
    EXPECT_FALSE(QFile::exists(inboxPath + ".damaged"));
}

TEST(ApplicationRun, WritesAnInboxThatTheKeyringKeyOpens)
{
    if (!PrivateSession::haveTools())
        GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";
    ASSERT_TRUE(QFile::exists(PrivateSession::application())) << "build the tavrune target first";
    PrivateSession session;
    {
        MessagesDatabaseBuilder db(session.home() + "/Library/Messages/chat.db");
        const TimePoint now = ReferenceTime::now();
        const qint64 ana = db.addChat("chat-ana", "", {"+14155550101"});
        db.addMessage(ana, "m1", "Are we still on for dinner Friday?", now - 3600, false, "+14155550101");
        const qint64 ben = db.addChat("chat-ben", "Ben", {"ben@example.com"});
        db.addMessage(ben, "m2", "Thanks for the help!", now - 7200, false, "ben@example.com");
        db.addMessage(ben, "m3", "Any time", now - 7100, true, "");
    }

    // Inside one private session: an unlocked keyring, the application for a few
    // seconds, then the storage key read back (base64, as it is binary).
    QString errors;
    const QByteArray out =
        session.run("printf test-password | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null\n"
                    "timeout -s TERM 8 \"$APP\" >/dev/null 2>&1\n"
                    "secret-tool lookup service local.wendlow.private account storage | base64 -w0\n",
                    &errors);
    const QByteArray key = QByteArray::fromBase64(out.trimmed());
    ASSERT_EQ(key.size(), SecureStore::keySize) << errors.toStdString();

    QFile sealed(session.data() + "/Wendlow/inbox.enc");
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

// A second launch while one runs: it asks the running one to show itself and leaves at
// once; without a session bus the lock file refuses it with a message.
TEST(ApplicationRun, ASecondLaunchLeavesTheFirstOneRunning)
{
    if (!PrivateSession::haveTools())
        GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool";
    ASSERT_TRUE(QFile::exists(PrivateSession::application())) << "build the tavrune target first";

    struct Case {
        const char *what;
        bool bus;
        int secondExit;
    } cases[] = {{"on the session bus", true, 0}, {"without a session bus", false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PrivateSession session;
        // The first instance is up once its lock file exists; the second is timed in ms.
        const QString script = QStringLiteral(
            "printf test-password | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null\n"
            "[ \"$NOBUS\" = 1 ] && unset DBUS_SESSION_BUS_ADDRESS\n"
            "\"$APP\" --demo >/dev/null 2>&1 & first=$!\n"
            "for i in $(seq 100); do [ -e \"$XDG_DATA_HOME/Wendlow/tavrune.lock\" ] && break; sleep 0.1; done\n"
            "sleep 0.5\n"
            "start=$(date +%s%N); \"$APP\" 2>second.err; rc=$?; end=$(date +%s%N)\n"
            "echo \"$rc $(( (end - start) / 1000000 ))\"\n"
            "kill -0 $first && echo alive\n"
            "kill $first; wait $first\n"
            "cat second.err >&2\n");
        QProcessEnvironment bus;
        bus.insert("NOBUS", c.bus ? "0" : "1");
        QString errors;
        const QByteArray out = session.run(script, &errors, bus);
        const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << errors.toStdString();
        const QStringList second = lines[0].split(' ');
        EXPECT_EQ(second.value(0).toInt(), c.secondExit) << errors.toStdString();
        EXPECT_LT(second.value(1).toInt(), 2000) << "the second launch took too long";
        EXPECT_EQ(lines[1], "alive") << "the first instance did not survive";
        if (!c.bus)
            EXPECT_TRUE(errors.contains("Tavrune is already running.")) << errors.toStdString();
    }
}

// `cmake --install` with a prefix of its own: the program, a desktop entry that the
// desktop's validator accepts and whose Exec is that program, and the icon it names.
TEST(ApplicationRun, InstallsAsADesktopApplication)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        GTEST_SKIP() << "needs desktop-file-validate (desktop-file-utils)";
    QTemporaryDir prefix;
    QProcess install;
    install.start("cmake", {"--install", TAVRUNE_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString entry = prefix.filePath("share/applications/local.wendlow.Tavrune.desktop");
    QProcess validate;
    validate.start(validator, {entry});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                      << validate.readAllStandardError().toStdString();

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("\nExec=" + prefix.filePath("bin/tavrune") + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=local.wendlow.Tavrune\n"));
    EXPECT_TRUE(text.contains("\nStartupWMClass=Tavrune\n"));
    EXPECT_TRUE(QFileInfo(prefix.filePath("bin/tavrune")).isExecutable());
    EXPECT_TRUE(QFile::exists(prefix.filePath("share/icons/hicolor/scalable/apps/local.wendlow.Tavrune.svg")));
}

// On an X11 desktop of 1280 x 720: the window opens wholly on the screen, frame included,
// with and without a window manager (which may clamp and place it on its own); a start refused for
// its lock file shows a window that Return closes; minimised, the window comes back at a
// second launch.
TEST(ApplicationRun, OnAnX11Desktop)
{
    if (!PrivateSession::haveTools({"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"}))
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool and x11-utils";
    ASSERT_TRUE(QFile::exists(PrivateSession::application())) << "build the tavrune target first";
    PrivateSession session;
    const QString script = QStringLiteral(R"sh(
printf test-password | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>display 2>/dev/null & xvfb=$!
for i in $(seq 100); do [ -s display ] && break; sleep 0.1; done
export DISPLAY=:$(cat display) QT_QPA_PLATFORM=xcb
window() { for i in $(seq 100); do w=$(xdotool search --onlyvisible --name '^Tavrune$' | head -1); [ -n "$w" ] && break; sleep 0.1; done; echo $w; }
geometry() { xwininfo -id $1 | awk '/upper-left X/{x=$4} /upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }
extents() { xprop -id $1 _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,; }

"$APP" --demo >/dev/null 2>&1 & app=$!
w=$(window); sleep 1; echo "bare $(geometry $w) 0 0 0 0"
kill $app; wait $app

openbox >/dev/null 2>&1 & wm=$!
for i in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && break; sleep 0.1; done
XDG_DATA_HOME=/proc/tavrune-nowhere "$APP" 2>refused.err & refused=$!
w=$(window); echo "refusal ${w:-none}"
xdotool windowactivate --sync $w key Return; wait $refused; echo "refused $?"

"$APP" --demo >/dev/null 2>&1 & app=$!
w=$(window); sleep 1; echo "framed $(geometry $w) $(extents $w)"
xdotool windowminimize --sync $w; sleep 0.5; echo "minimised $(xprop -id $w _NET_WM_STATE)"
DESKTOP_STARTUP_ID=launcher_TIME0 "$APP" --demo; echo "second $?"
sleep 1; echo "restored $(xprop -id $w _NET_WM_STATE)"
xprop -root _NET_ACTIVE_WINDOW | grep -q "$(printf '0x%x' $w)" && echo "active"
kill $app; wait $app; kill $wm $xvfb
cat refused.err >&2
)sh");
    QString errors;
    const QString out = QString::fromUtf8(session.run(script, &errors));
    const std::string shown = out.toStdString() + errors.toStdString();
    QMap<QString, QString> lines;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        lines.insert(line.section(' ', 0, 0), line.section(' ', 1));

    // x y width height, then the frame's left right top bottom.
    for (const char *key : {"bare", "framed"}) {
        SCOPED_TRACE(key);
        QList<int> v;
        for (const QString &n : lines.value(key).split(' '))
            v << n.toInt();
        ASSERT_EQ(v.size(), 8) << shown;
        const QRect outer(v[0] - v[4], v[1] - v[6], v[2] + v[4] + v[5], v[3] + v[6] + v[7]);
        EXPECT_TRUE(QRect(0, 0, 1280, 720).contains(outer)) << "the window lies off the screen: " << shown;
        EXPECT_EQ(v[2], 760) << shown;
        // A window manager places the window by its own policy.
        if (QByteArray(key) == "bare")
            EXPECT_EQ(outer.center(), QRect(0, 0, 1280, 720).center()) << shown;
    }

    EXPECT_NE(lines.value("refusal"), "none") << "no message window: " << shown;
    EXPECT_EQ(lines.value("refused"), "1") << shown;
    EXPECT_TRUE(errors.contains(SingleInstance::lockFailedText)) << shown;

    EXPECT_TRUE(lines.value("minimised").contains("_NET_WM_STATE_HIDDEN")) << shown;
    EXPECT_EQ(lines.value("second"), "0") << shown;
    EXPECT_FALSE(lines.value("restored").contains("_NET_WM_STATE_HIDDEN")) << shown;
    EXPECT_TRUE(lines.contains("active")) << shown;
}
