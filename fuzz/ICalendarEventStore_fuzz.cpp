// Calendar files come from anywhere: every byte string must either read as events or
// be skipped, and a save must never touch a file that was skipped.
#include "platform/ICalendarEventStore.h"

#include <QByteArray>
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
    const auto calendars = store.eventCalendars();
    // 2025-01-01 to 2027-01-01 (seconds since 2001)
    store.events({"input.ics"}, 757382400.0, 820454400.0);
    QString error;
    const bool saved = store.save({"input.ics", "Meet", 788918400.0, 788920200.0, "wendlow:x:1.0"}, &error);
    if (calendars.isEmpty() || calendars.first().identifier != "input.ics") {
        QFile f(folder + "/input.ics");
        if (saved || !f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
            std::abort();   // a skipped file was written
    }
    return 0;
}
