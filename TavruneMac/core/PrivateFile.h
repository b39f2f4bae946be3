#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Writes a file that only its owner may read, so that it survives a power cut: the
// bytes go to a temporary file beside it that is 0600 from the start (whatever the
// umask), are synced, and the temporary is renamed over the file; then the folder is
// synced, so that the rename itself is on disk. The file never exists under its name
// with other content or other permissions, and a failure before the rename leaves the
// old file as it was and no temporary behind.
//
// A folder that cannot be synced after the rename does not fail the write: the new
// content is in place and every later read sees it, a retry could do no better, and the
// next write into the folder syncs it again. It is logged.
class PrivateFile {
public:
    PrivateFile() = delete;

    // None when written, else why not (naming the path).
    static std::optional<QString> write(const QString &path, QByteArrayView bytes);

    // Test seam: called with the open, synced temporary just before the rename, and with
    // the folder and the result of its fsync (0 or an errno) after it. Set it while no
    // write runs; an empty function removes it.
    enum class Step { beforeRename, folderSynced };
    using Observer = std::function<void(Step step, const QString &path, int fdOrError)>;
    static void setObserverForTesting(Observer observer);
};
