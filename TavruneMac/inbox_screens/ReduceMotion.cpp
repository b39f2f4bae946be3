/*
 * Answers at once from cached values while the slow desktop question runs on the thread pool. The
 * first enabled() call reads the user default and, if that is unset, queues one question; later
 * calls pick up the answer once it has arrived. The worker shares only the two atomics with the
 * main thread, while the other statics belong to the main thread alone. A reload starts a new
 * generation and clears the cached answer, so the next call without an override asks again.
 */
#include "inbox_screens/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace {
std::optional<bool> userOverride;
bool overrideRead = false;
// The desktop's answer, asked on the thread pool (a D-Bus call and a process can each take
// up to a second): -1 while unknown, then 0 or 1. Motion stays on until it is known.
std::atomic<int> desktopAnswer{-1};
std::atomic<int> generation{0};   // a reload drops the answer of an earlier question
bool asked = false;

void askDesktop()
{
    if (asked)
        return;
    // Set before the answer comes and left set if none does, so a silent desktop is not asked
    // again until a reload.
    asked = true;
    (void)QtConcurrent::run([question = generation.load()] {
        const std::optional<bool> animations = ReduceMotion::desktopAnimations();
        // The number was captured when the question was queued. If it was 1 and a reload has made
        // it 2, this answer is dropped.
        if (animations && generation.load() == question)
            desktopAnswer = int(*animations);
    });
}

std::optional<bool> fromPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // Waits half a second at most; a timeout comes back as an error reply, and gsettings then gets
    // its turn.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Read answers a variant holding the value, itself a variant on older portals.
    QVariant value = reply.arguments().constFirst();
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<bool> fromGsettings()
{
    QProcess process;
    process.start(QStringLiteral("gsettings"),
                  {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")});
    // Also false when the program cannot be started. Killing and waiting briefly lets a hanging
    // process end before its object is destroyed.
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(200);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return ReduceMotion::parseGsettings(QString::fromUtf8(process.readAllStandardOutput()));
}
}

bool ReduceMotion::decide(std::optional<bool> userOverride, std::optional<bool> desktopAnimations)
{
    if (userOverride)
        return *userOverride;
    if (desktopAnimations)
        return !*desktopAnimations;
    return false;
}

// Accepts text as well as a Boolean, because some settings formats hand back strings. " True "
// gives true, while 1 counts as unset.
std::optional<bool> ReduceMotion::parseOverride(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<bool> ReduceMotion::parseGsettings(const QString &output)
{
    const QString text = output.trimmed();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<bool> ReduceMotion::desktopAnimations()
{
    if (auto value = fromPortal())
        return value;
    return fromGsettings();
}

bool ReduceMotion::enabled()
{
    if (!overrideRead)
        reload();
    // The desktop is asked only when the user has not decided.
    if (!userOverride)
        askDesktop();
    // A stored 1 means animations are on, the opposite of what this method returns. Without an
    // override, 1 gives false, 0 gives true and -1 gives false.
    const int desktop = desktopAnswer.load();
    return decide(userOverride, desktop < 0 ? std::nullopt : std::optional<bool>(desktop == 1));
}

void ReduceMotion::reload()
{
    userOverride = parseOverride(QSettings().value(settingsKey));
    overrideRead = true;
    ++generation;
    desktopAnswer = -1;
    asked = false;
}
