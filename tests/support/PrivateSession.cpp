/*
 * Runs a shell script in a temporary folder tree with a session bus of its own. The constructor
 * makes the folders, and run() points the environment at them before starting bash under
 * dbus-run-session. The folders last as long as the object, so a later run() finds the files an
 * earlier script left.
 */
#include "support/PrivateSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

PrivateSession::PrivateSession()
{
    QDir().mkpath(home() + QStringLiteral("/Library/Messages"));
    for (const char *folder : {"/data", "/config", "/cache", "/run"})
        QDir().mkpath(root() + QLatin1String(folder));
    // An XDG runtime folder must be open to its owner only.
    QFile::setPermissions(root() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool PrivateSession::haveTools(const QStringList &extra)
{
    QStringList tools{QStringLiteral("dbus-run-session"), QStringLiteral("gnome-keyring-daemon"),
                      QStringLiteral("secret-tool")};
    tools += extra;
    for (const QString &tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

QString PrivateSession::application() { return QStringLiteral(TAVRUNE_BUILD_DIR "/tavrune"); }

QByteArray PrivateSession::run(const QString &script, QString *errors, const QProcessEnvironment &extra) const
{
    QProcess run;
    run.setWorkingDirectory(root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops the outer session's bus address, so the script can't reach that bus by inheriting it.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("APP"), application());
    env.insert(QStringLiteral("ROOT"), root());
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root() + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Inserted last, so the caller's values win over those above.
    env.insert(extra);
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("dbus-run-session"),
              {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), script});
    // errors is written on both paths and must not be null. After a timeout the output so far is
    // returned, and QProcess kills the process when it is destroyed.
    if (!run.waitForFinished(90000))
        *errors = QStringLiteral("the run did not end");
    else
        *errors = QString::fromUtf8(run.readAllStandardError());
    return run.readAllStandardOutput();
}
