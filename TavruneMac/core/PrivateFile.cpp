/*
 * Replaces a file's content through a temporary file and reports failure as a sentence. The order
 * is fixed: create, restrict, write, sync, close, rename, sync the folder. Once the temporary
 * exists, an error up to the rename goes through one cleanup path that removes it; after the
 * rename an error is at most logged.
 */
#include "core/PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(privateFileLog, "tavrune.privatefile")

PrivateFile::Observer g_observer;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void observe(PrivateFile::Step step, const QString &path, int fdOrError)
{
    if (g_observer)
        g_observer(step, path, fdOrError);
}

// 0 or the errno of the folder's fsync.
int syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            result = errno;
            break;
        }
    }
    ::close(fd);
    return result;
}

}   // namespace

std::optional<QString> PrivateFile::write(const QString &path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray target = QFile::encodeName(path);
    // For "/a/drafts.enc" the template is "/a/.drafts.enc.XXXXXX". Being in the same folder keeps
    // the rename within one file system, and mkostemp overwrites the X's in place, so the array
    // then holds the real name.
    QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));

    // mkostemp makes the file 0600 less the umask; fchmod makes it 0600 exactly, before
    // any content is in it.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("Could not write %1: %2").arg(path, systemError(errno));
    // Saves errno first, because close and unlink may change it before the message is built.
    const auto fail = [&](const char *what) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.constData());
        return QStringLiteral("Could not %1 %2: %3").arg(QLatin1String(what), path, systemError(error));
    };
    if (::fchmod(fd, 0600) != 0)
        return fail("protect");

    const char *data = bytes.data();
    qsizetype left = bytes.size();
    // A write may take fewer bytes than asked: if 4 of 10 are taken, data moves on by 4 and left
    // becomes 6.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written <= 0) {
            if (written < 0 && errno == EINTR)
                continue;
            // A zero return sets no errno, so one is supplied for the message.
            if (written == 0)
                errno = EIO;
            return fail("write");
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0)
        return fail("write");
    observe(Step::beforeRename, QFile::decodeName(temporary), fd);
    const int closing = ::close(fd);
    // Cleared before the check so that fail does not close the descriptor twice; its number could
    // already belong to another file.
    fd = -1;
    if (closing != 0)
        return fail("write");
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail("write");

    const int synced = syncFolder(QFile::encodeName(folder));
    observe(Step::folderSynced, folder, synced);
    // A file system that cannot sync folders says so with EINVAL; there is nothing to add.
    if (synced != 0 && synced != EINVAL)
        qCWarning(privateFileLog, "%s was written, but its folder could not be synced: %s", target.constData(),
                  std::strerror(synced));
    return std::nullopt;
}

void PrivateFile::setObserverForTesting(Observer observer) { g_observer = std::move(observer); }
