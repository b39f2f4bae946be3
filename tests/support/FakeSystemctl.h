#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for systemctl: a script that records each call's arguments, answers
// is-system-running with the manager's state, and fails the commands it is told to.
class FakeSystemctl {
public:
    FakeSystemctl();

    QString program() const;
    // "running" or "offline" (no manager).
    void setManager(const QString &state);
    // The command (enable, restart, ...) exits 1 from now on.
    void fail(const QString &command);
    // Every call so far, its arguments joined by spaces ("--user enable tavrune-checkin.timer").
    QStringList calls() const;
    void clearCalls();

private:
    QTemporaryDir m_dir;
};
