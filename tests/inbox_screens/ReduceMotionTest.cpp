/*
 * Checks how reduced motion is decided: a stored user override comes first, then the desktop's
 * animation setting, and motion stays on when neither is known. Parsing and deciding are tested as
 * plain functions, the stored value through QSettings, and the desktop query through a fake
 * gsettings placed on the PATH. Settings and PATH belong to the whole process, so the tests put
 * them back and call reload() afterwards.
 */
#include "inbox_screens/ReduceMotion.h"

#include <QSettings>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <thread>

namespace {
TEST(ReduceMotionTest, UserOverrideWinsOverTheDesktop)
{
    // The two inputs have opposite senses: userOverride true asks for less motion, while
    // desktopAnimations true asks for more. Hence {nullopt, false} reduces and {false, false} does
    // not.
    struct Case {
        std::optional<bool> userOverride, desktopAnimations;
        bool reduce;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, true, false}, {std::nullopt, false, true},
        {true, true, true},                  {false, false, false},       {true, std::nullopt, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReduceMotion::decide(c.userOverride, c.desktopAnimations), c.reduce);
}

TEST(ReduceMotionTest, ParsesDesktopAndDefaultValues)
{
    EXPECT_EQ(ReduceMotion::parseGsettings("true\n"), true);
    EXPECT_EQ(ReduceMotion::parseGsettings("false\n"), false);
    // An error message must not read as false, which would mean animations off and would reduce
    // motion on desktops lacking the schema.
    EXPECT_EQ(ReduceMotion::parseGsettings("No such schema “org.gnome.desktop.interface”\n"), std::nullopt);
    EXPECT_EQ(ReduceMotion::parseGsettings(""), std::nullopt);

    EXPECT_EQ(ReduceMotion::parseOverride(QVariant(true)), true);
    EXPECT_EQ(ReduceMotion::parseOverride(QVariant("false")), false); // as an ini file reads back
    EXPECT_EQ(ReduceMotion::parseOverride(QVariant()), std::nullopt);
    EXPECT_EQ(ReduceMotion::parseOverride(QVariant("sometimes")), std::nullopt);
}

TEST(ReduceMotionTest, StoredOverrideIsRead)
{
    for (bool stored : {true, false}) {
        QSettings().setValue(ReduceMotion::settingsKey, stored);
        ReduceMotion::reload();
        EXPECT_EQ(ReduceMotion::enabled(), stored);
    }
    // A key left behind would keep overriding the desktop's answer.
    QSettings().remove(ReduceMotion::settingsKey);
    ReduceMotion::reload();
}
}

// The desktop is asked on the thread pool: motion stays on until it answers, and nothing
// on the main thread waits for gsettings (here one that answers only when released).
TEST(ReduceMotionTest, TheDesktopIsAskedWithoutWaitingForIt)
{
    QTemporaryDir tools;
    const QString release = tools.filePath("release");
    QFile script(tools.filePath("gsettings"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The fake tool polls until the release file exists, then prints false: animations off, so
    // motion is to be reduced.
    script.write(
        QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\necho false\n").arg(release).toUtf8());
    // Closing flushes the script, and Linux refuses to execute a file still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The fake directory goes first so that it wins over a real gsettings; the old entries stay
    // because the script itself needs sleep.
    qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);
    QSettings().remove(ReduceMotion::settingsKey);
    ReduceMotion::reload();

    std::thread answer([release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QFile(release).open(QIODevice::WriteOnly);
    });
    // A call that blocked would return after the release at 300 ms and see true, so false proves
    // that it did not wait.
    EXPECT_FALSE(ReduceMotion::enabled()) << "the caller waited for the desktop";
    answer.join();
    // qWaitFor keeps processing events while it polls, so an answer delivered through the event
    // loop can arrive.
    EXPECT_TRUE(QTest::qWaitFor([] { return ReduceMotion::enabled(); }, 5000))
        << "the desktop's animations-off never counted";

    qputenv("PATH", path);
    // Lets running queries finish before the temporary directory with their script is deleted; the
    // reload then asks with the restored PATH.
    QThreadPool::globalInstance()->waitForDone(5000);
    ReduceMotion::reload();
}
