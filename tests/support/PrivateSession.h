#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The real application run the way a user would, inside one private session bus: a shell
// script under dbus-run-session, with its own home, data, config, cache and runtime
// folders (the keyring's files live in the home folder, so a later session of the same
// object finds the same keyring) and the offscreen platform. The script finds the
// application in $APP and the session's root folder in $ROOT, which is also its working
// folder.
class PrivateSession {
public:
    PrivateSession();

    // Whether dbus-run-session, gnome-keyring-daemon, secret-tool and the `extra` tools are there.
    static bool haveTools(const QStringList &extra = {});
    static QString application();

    QString root() const { return m_root.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString data() const { return root() + QStringLiteral("/data"); }

    // Runs the script and answers its standard output; `errors` gets its standard error,
    // or says that it did not end within 90 seconds.
    QByteArray run(const QString &script, QString *errors, const QProcessEnvironment &extra = {}) const;

private:
    QTemporaryDir m_root;
};
