#pragma once

#include "core/ReferenceTime.h"

#include <QObject>
#include <functional>

// The one source of time for services: wall time, a monotonic clock and one-shot
// timers. Tests use a virtual clock, so no test waits for a real poll or delay.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;         // wall time
    virtual qint64 monotonicMs() const = 0;    // never goes back
    // Runs fn once on context's thread after delayMs, unless cancelled or context is gone.
    virtual TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
    // Blocks the calling (background) thread; a virtual clock just advances.
    virtual void sleepMs(qint64 ms) = 0;

    // The process-wide real clock.
    static Clock &system();
};

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    TimePoint now() const override;
    qint64 monotonicMs() const override;
    TimerId schedule(qint64 delayMs, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void sleepMs(qint64 ms) override;

private:
    struct Private;
    Private *d;
};
