/*
 * Checks the systemd timer and service text that SystemdUnits builds, first as exact strings and
 * then with the systemd tools of the machine. The string comparisons need nothing but the code,
 * while the checks through systemd-analyze are left out when that program is not found. The last
 * test writes both units and a copied executable into a temporary folder and only has them
 * verified, so nothing is installed or started.
 */
#include "platform/SystemdUnits.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct Ran {
    int exitCode = -1;
    QString output;
};

Ran run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Standard error is merged in because the verify test takes any output as a complaint, and
    // would otherwise not see what is printed there.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    // A crashed process gives -1, which the tests cannot mistake for exit code 0.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Both sizes are in bytes of UTF-8, not in QString units, so text with non-ASCII characters
    // compares correctly.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}
}   // namespace

TEST(SystemdUnitsTest, TimerFiresDailyAtTheProfilesTimeInAZoneSystemdAccepts)
{
    // The whole unit is compared once here; the table below looks only at the lines around
    // OnCalendar.
    EXPECT_EQ(SystemdUnits::timerUnit(9, 30, QStringLiteral("Europe/Lisbon")),
              QStringLiteral("[Unit]\n"
                             "Description=Tavrune daily check-in\n"
                             "\n"
                             "[Timer]\n"
                             "OnCalendar=*-*-* 09:30:00 Europe/Lisbon\n"
                             "Persistent=false\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=timers.target\n"));

    // A refused zone gives the same expression as no zone at all, so the timer stays usable. Hours
    // and minutes are padded to two digits: 7 and 5 become 07:05:00.
    const struct {
        int hour, minute;
        std::optional<QString> zone;
        const char *expression;
    } cases[] = {
        {9, 30, QStringLiteral("Europe/Lisbon"), "*-*-* 09:30:00 Europe/Lisbon"},
        {21, 5, QStringLiteral("America/Argentina/Buenos_Aires"), "*-*-* 21:05:00 America/Argentina/Buenos_Aires"},
        {0, 0, QStringLiteral("UTC"), "*-*-* 00:00:00 UTC"},
        {7, 5, std::nullopt, "*-*-* 07:05:00"},
        // Not a zone systemd knows: the device's zone reads the time.
        {9, 0, QStringLiteral("Mars/Olympus_Mons"), "*-*-* 09:00:00"},
        {9, 0, QStringLiteral(""), "*-*-* 09:00:00"},
        {9, 0, QStringLiteral("zone.tab"), "*-*-* 09:00:00"},   // a file of the database, not a zone
        {9, 0, QStringLiteral("Europe"), "*-*-* 09:00:00"},   // a folder
        // Outside text never changes what the unit does.
        {9, 0, QStringLiteral("Europe/Lisbon\nExecStartPre=/bin/sh"), "*-*-* 09:00:00"},
        {9, 0, QStringLiteral("../../../etc/localtime"), "*-*-* 09:00:00"},
        {9, 0, QStringLiteral("/etc/localtime"), "*-*-* 09:00:00"},
        {9, 0, QStringLiteral("Europe//Lisbon"), "*-*-* 09:00:00"},
        {9, 0, QStringLiteral("Europe/Lisbon "), "*-*-* 09:00:00"},
    };
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    for (const auto &c : cases) {
        const QString expression = QString::fromUtf8(c.expression);
        SCOPED_TRACE(expression.toStdString());
        EXPECT_EQ(SystemdUnits::calendarExpression(c.hour, c.minute, c.zone), expression);
        // The line breaks at both ends make the expression fill its line exactly. A leftover zone
        // after 09:00:00, or an extra line slipped in before Persistent, would break the match.
        EXPECT_TRUE(
            SystemdUnits::timerUnit(c.hour, c.minute, c.zone)
                .contains(QStringLiteral("\nOnCalendar=") + expression + QStringLiteral("\nPersistent=false\n")));
        // systemd must not only accept the expression but print it back unchanged, so the builder
        // has to write the normalized spelling itself, such as 07:05:00 and not 7:5.
        if (!analyze.isEmpty()) {
            const Ran ran = run(analyze, {QStringLiteral("calendar"), expression});
            EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
            EXPECT_TRUE(ran.output.contains(QStringLiteral("Normalized form: ") + expression + QLatin1Char('\n')))
                << ran.output.toStdString();
        }
    }
}

TEST(SystemdUnitsTest, ServiceRunsTheProgramByItsAbsolutePath)
{
    // Percent starts a specifier in unit files, so 100% has to come out as 100%%, while spaces are
    // covered by the quotes and a dollar passes unchanged. Relative and empty paths, quotes,
    // backslashes and control characters are refused outright instead of being escaped.
    const struct {
        const char *program;
        const char *execStart;   // null: refused
    } cases[] = {
        {"/usr/bin/tavrune", "ExecStart=\"/usr/bin/tavrune\" --daily-check-in\n"},
        {"/home/ana/My Apps/100%/tavrune", "ExecStart=\"/home/ana/My Apps/100%%/tavrune\" --daily-check-in\n"},
        {"/opt/$HOME/t\xc3\xa4vrune", "ExecStart=\"/opt/$HOME/t\xc3\xa4vrune\" --daily-check-in\n"},
        {"tavrune", nullptr},
        {"", nullptr},
        {"/opt/a\"b/tavrune", nullptr},
        {"/opt/a'b/tavrune", nullptr},
        {"/opt/a\\b/tavrune", nullptr},
        {"/opt/a\nExecStartPre=/bin/sh/tavrune", nullptr},
        {"/opt/a\tb/tavrune", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        const auto unit = SystemdUnits::serviceUnit(QString::fromUtf8(c.program), QStringLiteral("--daily-check-in"));
        if (!c.execStart) {
            EXPECT_FALSE(unit.has_value());
            continue;
        }
        // The unit is dereferenced next, so an empty result has to end the test here.
        ASSERT_TRUE(unit.has_value());
        EXPECT_EQ(*unit,
                  QStringLiteral("[Unit]\n"
                                 "Description=Tavrune daily check-in\n"
                                 "\n"
                                 "[Service]\n"
                                 "Type=simple\n")
                      + QString::fromUtf8(c.execStart));
    }
}

TEST(SystemdUnitsTest, SystemdReadsTheUnitsAsWritten)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QTemporaryDir dir;
    // A program whose path needs the quoting: a space, a specifier sign and a dollar.
    const QString folder = dir.filePath(QStringLiteral("My Apps/50% $off"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/tavrune");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));
    // The verify run also looks at the program named in ExecStart, so the copy has to be
    // executable.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));

    // The timer text has no Unit= line, so systemd pairs it with the service of the same base
    // name. Both files therefore need the names SystemdUnits gives them.
    const QString service = dir.filePath(SystemdUnits::serviceName);
    const QString timer = dir.filePath(SystemdUnits::timerName);
    // A refused path would make value() throw, so no empty service file can reach the verify run.
    ASSERT_TRUE(writeFile(service, SystemdUnits::serviceUnit(program, QStringLiteral("--daily-check-in")).value()));
    ASSERT_TRUE(writeFile(timer, SystemdUnits::timerUnit(9, 30, QStringLiteral("Europe/Lisbon"))));
    const Ran ran = run(analyze, {QStringLiteral("verify"), service, timer});
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    // Some problems are only printed as warnings, so exit code 0 is not enough and the output must
    // be empty too.
    EXPECT_TRUE(ran.output.trimmed().isEmpty()) << ran.output.toStdString();
}
