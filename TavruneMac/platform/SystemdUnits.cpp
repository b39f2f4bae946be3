/*
 * Builds the unit texts as plain strings and leaves writing them to the caller. The timer's
 * schedule comes from calendarExpression, which passes the zone through calendarZone first. Bad
 * input ends in two ways: a refused zone is dropped and the timer keeps its time without one,
 * while a refused program path gives no service text at all.
 */
#include "platform/SystemdUnits.h"

#include <QFile>

namespace SystemdUnits {

namespace {
const QString zoneFolder = QStringLiteral("/usr/share/zoneinfo/");

bool zoneCharactersValid(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/'))
        || name.contains(QStringLiteral("//")) || name.size() > 255)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // The dot is not accepted, so a name holding ".." cannot lead out of the zone folder.
        // Letters outside ASCII fail too.
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-'
            || u == '_' || u == '+' || u == '/';
        if (!ok)
            return false;
    }
    return true;
}

// A tz file begins with "TZif"; a folder or another file named like a zone is not one.
bool isZoneFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(4) == "TZif";
}
}   // namespace

std::optional<QString> calendarZone(const std::optional<QString> &identifier)
{
    if (!identifier)
        return std::nullopt;
    // Accepted before the file lookup, so UTC works even where no zone database is installed.
    if (*identifier == QStringLiteral("UTC"))
        return identifier;
    // The characters are checked first, so an unchecked name never becomes part of a path.
    if (!zoneCharactersValid(*identifier) || !isZoneFile(zoneFolder + *identifier))
        return std::nullopt;
    return identifier;
}

QString calendarExpression(int hour, int minute, const std::optional<QString> &zone)
{
    // Hour 7 and minute 5 give "*-*-* 07:05:00". The range is not checked here, so the caller must
    // pass a real time of day.
    QString expression =
        QStringLiteral("*-*-* %1:%2:00").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    if (const auto accepted = calendarZone(zone))
        expression += QLatin1Char(' ') + *accepted;
    return expression;
}

QString timerUnit(int hour, int minute, const std::optional<QString> &zone)
{
    return QStringLiteral("[Unit]\n"
                          "Description=Tavrune daily check-in\n"
                          "\n"
                          "[Timer]\n"
                          "OnCalendar=%1\n"
                          "Persistent=false\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(calendarExpression(hour, minute, zone));
}

std::optional<QString> serviceUnit(const QString &program, const QString &argument)
{
    if (!program.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QChar c : program) {
        // systemd refuses these in the name of the program it runs.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"') || c == QLatin1Char('\'')
            || c == QLatin1Char('\\'))
            return std::nullopt;
    }
    // Quoted for spaces; "%" starts a specifier. "$" is taken as it stands in the program's name.
    QString quoted = program;
    // "/opt/50%/app" becomes "/opt/50%%/app".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Both values go in through one arg call, so a "%2" inside the path is not taken for a
    // placeholder. The argument is written as it stands, without quoting.
    return QStringLiteral("[Unit]\n"
                          "Description=Tavrune daily check-in\n"
                          "\n"
                          "[Service]\n"
                          "Type=simple\n"
                          "ExecStart=\"%1\" %2\n")
        .arg(quoted, argument);
}

}   // namespace SystemdUnits
