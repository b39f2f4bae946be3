// Calendar files come from anywhere: every byte string must either read as events or
// fail its reads, and a save must never touch a file whose reads fail.
#include "platform/ICalendarEventStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir *home = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The store reads on the thread pool and watches its folder: both want an application.
    static int argc = 1;
    static char name[] = "ICalendarEventStore_fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    home = new QTemporaryDir;
    // Never the real user's defaults.
    qputenv("XDG_CONFIG_HOME", (home->path() + "/config").toUtf8());
    QSettings("Wendlow", "Tavrune").setValue(ICalendarEventStore::consentKey, "authorized");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = home->path() + "/Calendars";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(folder + "/input.ics");
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(bytes);
    }
    ICalendarEventStore store(folder);
    if (!store.waitUntilRead(60000))
        std::abort();
    // 2025-01-01 to 2027-01-01 (seconds since 2001)
    const bool readable = store.events({"input.ics"}, 757382400.0, 820454400.0).ok();
    QString error;
    const bool saved = store.save({"input.ics", "Meet", 788918400.0, 788920200.0, "wendlow:x:1.0"}, &error);
    if (!readable) {
        QFile f(folder + "/input.ics");
        if (saved || !f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
            std::abort();   // a skipped file was written
    }
    return 0;
}
