/*
 * Writes a shell script into a temporary directory and steers it through files beside it: one
 * holds the manager's state, an empty one per command makes that command fail, and a log collects
 * the arguments. The script looks at them on each run, so a change applies from the next call.
 */
#include "support/FakeSystemctl.h"

#include <QFile>

FakeSystemctl::FakeSystemctl()
{
    const QString dir = m_dir.path();
    QFile script(program());
    script.open(QIODevice::WriteOnly);
    // The command is read from $2, after a scope flag: "--user enable x.timer" fails if
    // fail-enable exists. The is-system-running branch exits first, so fail() has no effect on it;
    // without a state file it prints offline and exits 1.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "dir='%1'\n"
                                "echo \"$*\" >> \"$dir/calls\"\n"
                                "if [ \"$2\" = is-system-running ]; then\n"
                                "  state=$(cat \"$dir/state\" 2>/dev/null || echo offline)\n"
                                "  echo \"$state\"\n"
                                "  [ \"$state\" = running ] || exit 1\n"
                                "  exit 0\n"
                                "fi\n"
                                "if [ -e \"$dir/fail-$2\" ]; then echo \"Failed to $2\" >&2; exit 1; fi\n"
                                "exit 0\n")
                     .arg(dir)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString FakeSystemctl::program() const { return m_dir.filePath(QStringLiteral("systemctl")); }

void FakeSystemctl::setManager(const QString &state)
{
    QFile file(m_dir.filePath(QStringLiteral("state")));
    file.open(QIODevice::WriteOnly);
    file.write(state.toUtf8() + '\n');
}

void FakeSystemctl::fail(const QString &command)
{
    QFile file(m_dir.filePath(QStringLiteral("fail-") + command));
    file.open(QIODevice::WriteOnly);
}

QStringList FakeSystemctl::calls() const
{
    QFile file(m_dir.filePath(QStringLiteral("calls")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FakeSystemctl::clearCalls() { QFile::remove(m_dir.filePath(QStringLiteral("calls"))); }
